#include "transfer/rollback_unless_committed.h"

namespace transfer {

RollbackUnlessCommitted::~RollbackUnlessCommitted() {
  if (ended_) return;
  try {
    connections_.RollBack();
  } catch (...) {
    // The connection is gone: the server discards the transaction itself.
  }
}

void RollbackUnlessCommitted::Commit(TargetState under_way, TargetState done) {
  connections_.Commit(under_way, done);
  ended_ = true;
}

void RollbackUnlessCommitted::Rollback() {
  connections_.RollBack();
  ended_ = true;
}

}  // namespace transfer
