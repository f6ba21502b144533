#include "transfer/connections.h"

#include "db/platform.h"

namespace transfer {

Connections::Connections(fb::Client& client, const eczlib::Settings& settings)
    : IBDB(client), IBTR(IBDB), IBDBDATA(client), IBTRDATA(IBDBDATA), client_(client) {
  IBDB.SetParams(eczlib::ConnectParamsFrom(settings));
  IBDBDATA.SetParams(eczlib::ConnectParamsFrom(settings));
  IBDBDATA.SetProviders(platform::SourceFileProviders());
  IBDB.SetDefaultTransaction(&IBTR);
  IBDBDATA.SetDefaultTransaction(&IBTRDATA);
  // The source is only read, and read more than once (before the purge,
  // then by the stages and their read-aheads): one snapshot for the whole
  // run, so that every reading sees the same rows.
  IBTRDATA.SetReadOnlySnapshot();
}

void Connections::Commit(TargetState under_way, TargetState done) {
  const TargetState before = state_.load();
  {
    // From here no cancellation reaches the connection: the commit's own
    // answer is what the run reports.
    std::lock_guard<std::mutex> lock(cancel_mutex_);
    state_ = under_way;
  }
  try {
    IBTR.CommitRetaining();
  } catch (...) {
    // Refused (or cancelled before it began): a rollback that succeeds shows
    // the transaction was still there, so nothing of it was committed. A
    // cancellation that reached the server before the commit fails the first
    // call after it, hence a second try.
    bool rolled_back = false;
    for (int attempt = 0; attempt < 2 && !rolled_back; ++attempt) {
      try {
        IBTR.RollbackRetaining();
        rolled_back = true;
      } catch (...) {
      }
    }
    state_ = rolled_back ? before : TargetState::kUnknown;
    throw;
  }
  state_ = done;
}

bool Connections::CancelCalls() {
  std::lock_guard<std::mutex> lock(cancel_mutex_);
  const TargetState state = state_.load();
  if (state != TargetState::kUnchanged && state != TargetState::kPartial) return false;
  client_.CancelOperation(IBDB.handle());
  client_.CancelOperation(IBDBDATA.handle());
  return true;
}

void Connections::RollBackAfterStop() {
  if (!IBTR.Active()) return;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      IBTR.RollbackRetaining();
      break;
    } catch (const std::exception&) {
      // Tried again; a connection that is gone has discarded the transaction.
    }
  }
}

void Connections::ReserveForRun(const std::vector<std::string>& tables) {
  if (IBTR.Active()) IBTR.Commit();
  try {
    IBTR.StartReserving(tables);
  } catch (const fb::Error&) {
    // A transaction the server will not start at all ends the run with its
    // own error; otherwise the reservation's is thrown.
    IBTR.Start();
    throw;
  }
}

void Connections::ReleaseAfterRun() noexcept {
  if (IBTR.Active()) {
    // A cancel that reached the server between two calls fails the first
    // call after it: tried once more.
    for (int attempt = 0; attempt < 2 && IBTR.Active(); ++attempt) {
      try {
        IBTR.Rollback();
      } catch (const std::exception&) {
      }
    }
    if (IBTR.Active()) return;  // the connection is gone
  }
  try {
    IBTR.Start();
  } catch (const std::exception&) {
    // The next use of the target meets what is wrong with it.
  }
}

}  // namespace transfer
