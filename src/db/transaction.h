#pragma once
#include <string>

#include "db/database.h"

namespace fb {

// A read-committed, record-version, no-wait transaction whose default action
// at disconnect is commit.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();  // commits an active transaction, as its default action
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Start();
  void Commit();
  void Rollback();
  void CommitRetaining();
  void RollbackRetaining();
  bool Active() const { return handle_ != 0; }

  Database& database() { return db_; }
  isc_tr_handle* handle() { return &handle_; }

  static const std::string& Tpb();
  // For a database the program only reads: from the next start on, one
  // read-only snapshot (concurrency, no wait) instead of read committed, so
  // that everything read in the transaction sees the same rows, whatever
  // others commit meanwhile.
  void SetReadOnlySnapshot() { read_only_snapshot_ = true; }
  static const std::string& ReadOnlySnapshotTpb();

 private:
  void RequireActive(const char* what);
  Database& db_;
  isc_tr_handle handle_ = 0;
  bool read_only_snapshot_ = false;
};

}  // namespace fb
