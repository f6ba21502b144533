/*
 * Starts and ends one database transaction through the client that the Database holds. The object
 * enrolls itself in that database's list and counts as active while its handle is nonzero. Commit
 * and rollback first close the results of the statements bound to it, then clear the handle; the
 * retaining forms keep both the handle and the open results.
 */
#include "db/transaction.h"

#include <algorithm>

#include "db/statement.h"

namespace fb {

Transaction::Transaction(Database& db) : db_(db) { db_.transactions_.push_back(this); }

// An exception leaving a destructor would end the program, so a failed commit is swallowed. The
// list entry and the default pointer are then removed, or the database would keep a dangling
// pointer; it must outlive this object.
Transaction::~Transaction() {
  if (Active()) {
    try {
      Commit();
    } catch (...) {
    }
  }
  auto& v = db_.transactions_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  if (db_.default_transaction_ == this) db_.default_transaction_ = nullptr;
}

const std::string& Transaction::Tpb() {
  static const std::string tpb{static_cast<char>(isc_tpb_version3), static_cast<char>(isc_tpb_read_committed),
                               static_cast<char>(isc_tpb_rec_version), static_cast<char>(isc_tpb_nowait)};
  return tpb;
}

const std::string& Transaction::ReadOnlySnapshotTpb() {
  static const std::string tpb{static_cast<char>(isc_tpb_version3), static_cast<char>(isc_tpb_concurrency),
                               static_cast<char>(isc_tpb_read), static_cast<char>(isc_tpb_nowait)};
  return tpb;
}

void Transaction::Start() { StartWith(read_only_snapshot_ ? ReadOnlySnapshotTpb() : Tpb()); }

// Builds on the read-committed block even when the read-only snapshot is set. Table "ABC" adds the
// lock-write byte, the length 3, the three letters and the protected byte. The length has one
// byte, hence the limit of 255.
void Transaction::StartReserving(const std::vector<std::string>& tables) {
  std::string tpb = Tpb();
  for (const std::string& table : tables) {
    if (table.empty() || table.size() > 255) throw Error("Table name not fit for a reservation: " + table);
    tpb += static_cast<char>(isc_tpb_lock_write);
    tpb += static_cast<char>(table.size());
    tpb += table;
    tpb += static_cast<char>(isc_tpb_protected);
  }
  StartWith(tpb);
}

void Transaction::StartWith(const std::string& tpb) {
  if (!db_.Connected()) throw Error("Database not connected");
  if (Active()) throw Error("Transaction is active");
  // The multiple-database start takes one entry per database.
  struct {
    isc_db_handle* db;
    long tpb_length;
    const char* tpb;
  } teb{db_.handle(), 0, nullptr};
  teb.tpb_length = static_cast<long>(tpb.size());
  teb.tpb = tpb.data();
  // The client fills a local handle, so a start whose Check throws leaves handle_ at 0 and the
  // transaction inactive.
  isc_tr_handle h = 0;
  db_.client_.Check(db_.client_.start_multiple, &h, static_cast<short>(1), static_cast<void*>(&teb));
  handle_ = h;
}

void Transaction::RequireActive(const char* what) {
  if (!Active()) throw Error(std::string("Transaction is not active (") + what + ")");
}

void Transaction::Commit() {
  RequireActive("commit");
  // Results are closed while their transaction still exists. If a Close throws, the commit is not
  // sent and the transaction stays active.
  for (auto* s : db_.statements_)
    if (&s->tr_ == this) s->Close();
  db_.client_.Check(db_.client_.commit_transaction, &handle_);
  handle_ = 0;
}

void Transaction::Rollback() {
  RequireActive("rollback");
  for (auto* s : db_.statements_)
    if (&s->tr_ == this) s->Close();
  db_.client_.Check(db_.client_.rollback_transaction, &handle_);
  handle_ = 0;
}

void Transaction::CommitRetaining() {
  RequireActive("commit retaining");
  // The handle stays valid and Active() stays true, so work goes on without another Start.
  db_.client_.Check(db_.client_.commit_retaining, &handle_);
}

void Transaction::RollbackRetaining() {
  RequireActive("rollback retaining");
  db_.client_.Check(db_.client_.rollback_retaining, &handle_);
}

}  // namespace fb
