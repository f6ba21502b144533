#pragma once
// The two databases of a run and their transactions, by the program's own
// names, and what the target holds of a run: its state, the commits that
// change it, the rollbacks that keep it, and the cancellation another thread
// may ask for. Every commit and rollback of the target's transaction is
// here, and nowhere else: the parts build their statements on a Side, which
// can do neither. Apart from the rest of the engine because what a commit
// did decides what the operator is told (Engine::UnfinishedRunState), and
// because that state is the one thing another thread reads (a console's
// interruption watcher): every change of it is here.
//
// Another thread may call state() and CancelCalls(), nothing else.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "db/client.h"
#include "db/database.h"
#include "db/transaction.h"
#include "eczlib/eczlib.h"
#include "eczlib/settings.h"
#include "transfer/side.h"

namespace transfer {

// What the target holds of the last run, as far as the program knows. Read
// by other threads (a console's interruption watcher), so kept atomic.
enum class TargetState {
  kUnchanged,        // nothing of the run committed
  kPurgeCommitting,  // row by row: the purge's commit under way, its answer not in yet
  kPartial,          // row by row: the purge committed, rows committed one by one
  kCommitting,       // one transaction: the closing commit under way, its answer not in yet
  kCommitted,        // one transaction: the closing commit succeeded
  kUnknown,          // a commit failed and the rollback after it too (the connection is gone)
};

class Connections {
 public:
  // Unattached: the target is named when it is opened, the source at a run.
  Connections(fb::Client& client, const eczlib::Settings& settings);

  // What statements, scripts and batches are built on: the target
  // (ECZANE.FDB, IBDB in IBTR) and the source (DATA.FDB, IBDBDATA in
  // IBTRDATA).
  Side target() { return Side(IBDB, IBTR); }
  Side source() { return Side(IBDBDATA, IBTRDATA); }
  // The same, to be read: whether attached, the names, the handles.
  const fb::Database& target_database() const { return IBDB; }
  const fb::Transaction& target_transaction() const { return IBTR; }
  const fb::Database& source_database() const { return IBDBDATA; }
  const fb::Transaction& source_transaction() const { return IBTRDATA; }

  // ------------------------------------------------------------ attachments
  // The parameters both databases are attached with; a change takes effect
  // at the next attachment.
  const fb::ConnectParams& connect_params() const { return IBDB.params(); }
  void SetConnectParams(const fb::ConnectParams& params);
  // The target as eczlib::ConnectDatabase opens it (its failure a box).
  void ConnectTarget(eczlib::MessageBoxes& boxes, const std::string& server_name, const std::string& server_type,
                     const std::string& folder, const std::string& file_name, const eczlib::FailureText& failure_text);
  // The source at a run's start: the file `path`, attached afresh, IBTRDATA
  // started. An error escapes.
  void AttachSource(const std::string& path);
  // Outside a run: commits what IBTR holds and detaches the target
  // (fb::Database::CommitAndDisconnect). Nothing of a run is left there by
  // then (ReleaseAfterRun rolled it back), so the commit is only the
  // program's plain ending.
  void CommitAndDisconnectTarget() { IBDB.CommitAndDisconnect(); }
  // The program's end: the same for the source, then the target.
  void CommitAndDisconnect();
  // Asks the target's server something trivial: the client's error when the
  // attachment no longer answers.
  void PingTarget() { IBDB.Ping(); }

  // ------------------------------------------------------------ the target's state
  TargetState state() const { return state_.load(); }
  // A run's start: nothing of it committed yet.
  void ResetState() { state_ = TargetState::kUnchanged; }

  // ------------------------------------------------------------ commits and rollbacks
  // Commits what IBTR holds (the purge; a run in one transaction), with
  // `under_way` as the target's state until the answer is in and `done`
  // after it. A failed commit is rolled back: then nothing of it is
  // committed (the state goes back to what it was), unless the rollback
  // fails too, which leaves the state unknown.
  void Commit(TargetState under_way, TargetState done);
  // Row by row, before and after each write: commits what IBTR holds (the
  // row's write; before it, an indication name registered for it), keeping
  // IBTR. The state stays kPartial, as it is before and after; as every
  // commit, not cancelled while its answer is not in (CancelCalls), so that
  // a row's write is committed exactly when its commit says so. A failure
  // escapes.
  void CommitRow();
  // Row by row: a refused write undone alone (what IBTR holds since the last
  // commit), keeping IBTR. A failure escapes.
  void UndoRow();
  // What IBTR holds since its last commit undone, keeping IBTR: a failed
  // purge, a check's run, a run in one transaction that did not complete.
  // A failure escapes.
  void RollBack();

  // From another thread: cancels the database calls under way on both
  // connections, unless a commit is under way (a run's, the purge's or a
  // row's) or done. False when nothing was cancelled for that reason. A
  // rollback may be cancelled: what it leaves the run's end rolls back again
  // (ReleaseAfterRun, tried twice).
  bool CancelCalls();

  // A run's start: IBTR (which holds nothing of a run between runs) is
  // committed and started again with `tables` reserved for protected write
  // (fb::Transaction::StartReserving). Where that fails (another holds
  // them), IBTR is started again as before, without them, and the
  // reservation's error is thrown; where even that start fails, its error.
  void ReserveForRun(const std::vector<std::string>& tables);
  // A run's end, however it ends: whatever IBTR still holds uncommitted is
  // rolled back (a run commits all it keeps: what is left is a row under way
  // or a rolled-back run's), then IBTR is started again without the
  // reservation. Nothing is thrown: a connection that is gone has discarded
  // the transaction and its reservation itself.
  void ReleaseAfterRun() noexcept;

 private:
  // Rolls IBTR back (`retaining`: to its last commit, IBTR kept), tried
  // twice: a cancel that reached the server between two calls fails the
  // first call after it. False when neither succeeded.
  bool RollBackTwice(bool retaining) noexcept;

  // The target (the pharmacy's ECZANE.FDB) and the source (DATA.FDB), each
  // with the transaction everything of a run goes through.
  fb::Database IBDB;
  fb::Transaction IBTR;
  fb::Database IBDBDATA;
  fb::Transaction IBTRDATA;

  fb::Client& client_;
  std::atomic<TargetState> state_{TargetState::kUnchanged};
  // A row's commit under way: its answer is awaited as a run's commit's is.
  std::atomic<bool> row_committing_{false};
  std::mutex cancel_mutex_;  // a cancellation against the start of a commit
};

}  // namespace transfer
