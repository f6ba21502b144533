#pragma once
#include <string>
#include <vector>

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
  // Starts with `tables` reserved for protected write, none of them waited
  // for: until this transaction ends (its commit- and rollback-retaining keep
  // the reservation) no other transaction may write them or reserve them,
  // while others may still read them. Where another transaction writes one
  // of them or holds such a reservation, the start fails at once with the
  // server's lock conflict (fb::IsLockConflict).
  void StartReserving(const std::vector<std::string>& tables);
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
  void StartWith(const std::string& tpb);
  Database& db_;
  isc_tr_handle handle_ = 0;
  bool read_only_snapshot_ = false;
};

}  // namespace fb
