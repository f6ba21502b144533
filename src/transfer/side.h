#pragma once
// One side of a run, the target or the source, as the parts see it: a
// database and the transaction everything of a run goes through there, on
// which statements and scripts are built. It neither commits, nor rolls
// back, nor detaches: what the target's transaction holds is decided by
// Connections alone (connections.h), so no part can end what another left
// open.
#include <string>
#include <utility>

#include "db/database.h"
#include "db/script.h"
#include "db/statement.h"
#include "db/transaction.h"

namespace transfer {

class Side {
 public:
  Side(fb::Database& db, fb::Transaction& tr) : db_(db), tr_(tr) {}

  // A statement (a script) on this side, in its transaction.
  fb::Statement Statement(const std::string& sql = {}) const { return fb::Statement(db_, tr_, sql); }
  fb::Script Script(std::string text) const { return fb::Script(db_, tr_, std::move(text)); }

 private:
  fb::Database& db_;
  fb::Transaction& tr_;
};

}  // namespace transfer
