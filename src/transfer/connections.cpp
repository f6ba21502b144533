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

void Connections::SetConnectParams(const fb::ConnectParams& params) {
  IBDB.SetParams(params);
  IBDBDATA.SetParams(params);
}

void Connections::ConnectTarget(eczlib::MessageBoxes& boxes, const std::string& server_name,
                                const std::string& server_type, const std::string& folder,
                                const std::string& file_name, const eczlib::FailureText& failure_text) {
  eczlib::ConnectDatabase(IBDB, boxes, server_name, server_type, folder, file_name, failure_text);
}

void Connections::AttachSource(const std::string& path) {
  // Read only, in a read-only snapshot: the commit ends nothing of a run.
  IBDBDATA.CommitAndDisconnect();
  IBDBDATA.SetName(path);
  IBDBDATA.Connect();
  IBTRDATA.Start();
}

void Connections::CommitAndDisconnect() {
  IBDBDATA.CommitAndDisconnect();
  IBDB.CommitAndDisconnect();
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
    // the transaction was still there, so nothing of it was committed.
    state_ = RollBackTwice(true) ? before : TargetState::kUnknown;
    throw;
  }
  state_ = done;
}

void Connections::CommitRow() {
  {
    // As Commit: a cancellation asked for before this point has reached the
    // server and fails the commit before it begins (nothing committed); none
    // asked for after it reaches the commit.
    std::lock_guard<std::mutex> lock(cancel_mutex_);
    row_committing_ = true;
  }
  try {
    IBTR.CommitRetaining();
  } catch (...) {
    row_committing_ = false;
    throw;
  }
  row_committing_ = false;
}

void Connections::UndoRow() { IBTR.RollbackRetaining(); }

void Connections::RollBack() { IBTR.RollbackRetaining(); }

bool Connections::CancelCalls() {
  std::lock_guard<std::mutex> lock(cancel_mutex_);
  const TargetState state = state_.load();
  if (state != TargetState::kUnchanged && state != TargetState::kPartial) return false;
  if (row_committing_) return false;
  client_.CancelOperation(IBDB.handle());
  client_.CancelOperation(IBDBDATA.handle());
  return true;
}

bool Connections::RollBackTwice(bool retaining) noexcept {
  for (int attempt = 0; attempt < 2 && IBTR.Active(); ++attempt) {
    try {
      if (retaining)
        IBTR.RollbackRetaining();
      else
        IBTR.Rollback();
      return true;
    } catch (...) {
      // Tried again; a connection that is gone has discarded the transaction.
    }
  }
  return false;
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
  // Where both rollbacks failed and IBTR is still active, the connection is
  // gone: nothing to start again.
  if (IBTR.Active() && !RollBackTwice(false) && IBTR.Active()) return;
  try {
    IBTR.Start();
  } catch (const std::exception&) {
    // The next use of the target meets what is wrong with it.
  }
}

}  // namespace transfer
