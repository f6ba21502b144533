/*
 * Cuts the text into statements once, at construction; Run sends them in order, each executed
 * directly without a separate prepare.
 */
#include "db/script.h"

#include "db/database.h"
#include "db/sqltext.h"
#include "db/transaction.h"

namespace fb {

Script::Script(Database& db, Transaction& tr, std::string text, char terminator)
    : db_(db), tr_(tr), statements_(SplitScript(text, terminator)) {}

void Script::Run() {
  if (!tr_.Active()) tr_.Start();
  Client& c = db_.client();
  for (const auto& sql : statements_) {
    // The null XSQLDA passes no parameter values.
    c.Check(c.dsql_execute_immediate, db_.handle(), tr_.handle(), static_cast<unsigned short>(sql.size()),
            sql.c_str(), kDialect, static_cast<const XSQLDA*>(nullptr));
  }
}

}  // namespace fb
