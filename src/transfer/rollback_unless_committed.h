#pragma once
// The guard of a run's one transaction: rolled back as its scope is left
// unless the run committed it (or rolled it back on purpose) by then. Apart
// from the stage code so that "a run in one transaction that does not
// complete leaves the target as it was" holds however the run is left: an
// error, a window's stop, a failed commit.
#include "transfer/connections.h"

namespace transfer {

// As SQLiteCpp's Transaction guards one: the destructor rolls back what was
// neither committed nor rolled back.
class RollbackUnlessCommitted {
 public:
  explicit RollbackUnlessCommitted(Connections& connections) : connections_(connections) {}
  ~RollbackUnlessCommitted();
  RollbackUnlessCommitted(const RollbackUnlessCommitted&) = delete;
  RollbackUnlessCommitted& operator=(const RollbackUnlessCommitted&) = delete;

  // Connections::Commit; a failed one is still rolled back once more as the
  // scope is left.
  void Commit(TargetState under_way, TargetState done);
  // Undoes the run on purpose (a check: Connections::RollBack); tried once
  // more as the scope is left when it fails.
  void Rollback();

 private:
  Connections& connections_;
  bool ended_ = false;
};

}  // namespace transfer
