#pragma once
// A database's statement for one-off questions (the target's QASK, the
// source's QASKDATA), besides its lookups and writes: whether a value fits a
// compared column (a lookup that failed on a value is "nothing found" only
// then), the target's column types and triggers for the run plan, a
// registration's savepoint, a text checked before the purge, the item a
// failed read reached. Every question sets its text through here, so no part
// finds the statement holding another's text; they share one statement
// because that is what each question cost when they were first measured (a
// statement is prepared again only when its text changes; one statement per
// question would cost a handle and, in later runs, other prepares).
#include <string>

#include "db/statement.h"
#include "transfer/side.h"

namespace transfer {

class OneOffQuestions {
 public:
  explicit OneOffQuestions(const Side& side) : statement_(side.Statement()) {}

  // The statement with `text` set, its parameters null, for a question read
  // by the caller (which closes what it opens).
  fb::Statement& Ask(const std::string& text);

  // Whether `value` can be cast to the column that `fits_text` (a
  // catalogue::kFits text with the one parameter `param`) names; any failure
  // but the value's own escapes.
  bool Fits(const char* fits_text, const char* param, const std::string& value);

  // Opens `query`, whose one text parameter `param` holds `value`, bound as
  // the compared column's type; false, with the query closed, when the value
  // cannot be held by that column: then no row can carry it. That is decided
  // by the value alone (Fits, no row read), and asked only when the lookup
  // failed in a way a value can cause. Any other failure, including a found
  // row that cannot be read, escapes. A singleton for a query that as a rule
  // returns at most one row.
  bool OpenLookup(fb::Statement& query, const char* fits_text, const char* param, const std::string& value,
                  bool singleton = false);

  // Runs `text` once (a savepoint's statements).
  void Exec(const char* text);

  // Prepares `text`, for what the server says of its tables and columns
  // before the purge.
  void Prepare(const char* text);

 private:
  fb::Statement statement_;
};

}  // namespace transfer
