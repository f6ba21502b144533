#pragma once
// The two databases of a run and their transactions, by the program's own
// names, and what the target holds of a run: its state, the commits that
// change it, the rollbacks that keep it, and the cancellation another thread
// may ask for. Apart from the rest of the engine because what a commit did
// decides what the operator is told (Engine::UnfinishedRunState), and because
// that state is the one thing another thread reads (a console's interruption
// watcher): every change of it is here.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "db/client.h"
#include "db/database.h"
#include "db/transaction.h"
#include "eczlib/settings.h"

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

  TargetState state() const { return state_.load(); }
  // A run's start: nothing of it committed yet.
  void ResetState() { state_ = TargetState::kUnchanged; }

  // Commits what IBTR holds, with `under_way` as the target's state until the
  // answer is in and `done` after it. A failed commit is rolled back: then
  // nothing of it is committed (the state goes back to what it was), unless
  // the rollback fails too, which leaves the state unknown.
  void Commit(TargetState under_way, TargetState done);

  // From another thread: cancels the database calls under way on both
  // connections, unless a commit is under way or done. False when nothing was
  // cancelled for that reason.
  bool CancelCalls();

  // After a stop (a window's callback threw): what IBTR holds since its last
  // commit is undone. A cancel that reached the server between two calls
  // fails the first call after it, so the rollback is tried once more; a
  // connection that is gone has discarded the transaction itself.
  void RollBackAfterStop();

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

  fb::Client& client() { return client_; }

  // The target (the pharmacy's ECZANE.FDB) and the source (DATA.FDB), each
  // with the transaction everything of a run goes through.
  fb::Database IBDB;
  fb::Transaction IBTR;
  fb::Database IBDBDATA;
  fb::Transaction IBTRDATA;

 private:
  fb::Client& client_;
  std::atomic<TargetState> state_{TargetState::kUnchanged};
  std::mutex cancel_mutex_;  // a cancellation against the start of a commit
};

}  // namespace transfer
