#pragma once
// Lexical work on SQL texts that the client library leaves to us: named
// parameter markers and splitting a script at its terminator. Both skip quoted
// text ('…' and "…") and comments (-- to end of line, /* … */).
#include <string>
#include <vector>

namespace fb {

struct TranslatedSql {
  std::string sql;                  // the text with every :NAME turned into ?
  std::vector<std::string> names;   // distinct parameter names, in order of first use
  std::vector<int> positions;       // for each ? in order, its index into names
};

// Parameter names are matched without regard to letter case; a name used
// twice maps both markers to one parameter.
TranslatedSql TranslateParams(const std::string& sql);

// Splits a script at `terminator` into its statements, each trimmed; empty
// statements are dropped.
std::vector<std::string> SplitScript(const std::string& script, char terminator = ';');

}  // namespace fb
