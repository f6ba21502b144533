#pragma once
#include <string>
#include <vector>

namespace fb {

class Database;
class Transaction;

// A script of statements separated by a terminator, run one after the other in
// a transaction (started first when it is not active). Nothing is committed by
// the script itself; on a failing statement it stops with that statement's
// error and leaves the work of the statements before it pending.
class Script {
 public:
  Script(Database& db, Transaction& tr, std::string text, char terminator = ';');
  void Run();
  const std::vector<std::string>& statements() const { return statements_; }

 private:
  Database& db_;
  Transaction& tr_;
  std::vector<std::string> statements_;
};

}  // namespace fb
