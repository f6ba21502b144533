/*
 * Scans SQL text from left to right, byte by byte, without parsing its grammar. Both public
 * functions first ask SkipLiteral at each position whether quoted text or a comment starts there,
 * and copy such a stretch whole, so a colon or terminator inside it has no effect. What remains is
 * either rewritten as positional markers or cut into statements.
 */
#include "db/sqltext.h"

#include <cctype>

namespace fb {

namespace {

bool IsNameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$'; }

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Length of the quoted text or comment starting at i, or 0 when none starts there.
size_t SkipLiteral(const std::string& s, size_t i) {
  const size_t n = s.size();
  char c = s[i];
  if (c == '\'' || c == '"') {
    size_t j = i + 1;
    while (j < n) {
      if (s[j] == c) {
        // A doubled quote stays inside the text: 'a''b' is one literal of length 6.
        if (j + 1 < n && s[j + 1] == c) { j += 2; continue; }  // doubled quote
        return j + 1 - i;
      }
      ++j;
    }
    return n - i;  // unterminated: the rest is quoted
  }
  if (c == '-' && i + 1 < n && s[i + 1] == '-') {
    size_t j = s.find('\n', i);
    // The newline is left out of the length; the caller copies it as ordinary text.
    return (j == std::string::npos ? n : j) - i;
  }
  if (c == '/' && i + 1 < n && s[i + 1] == '*') {
    size_t j = s.find("*/", i + 2);
    return (j == std::string::npos ? n : j + 2) - i;
  }
  return 0;
}

// The unsigned cast keeps bytes above 127, such as UTF-8 letters, from counting as blanks.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

}  // namespace

TranslatedSql TranslateParams(const std::string& sql) {
  TranslatedSql out;
  out.sql.reserve(sql.size());
  const size_t n = sql.size();
  // In an EXECUTE BLOCK only the input list holds parameters: from its AS on,
  // :NAME is one of the block's own variables, for the server to resolve.
  const bool block = Upper(Trim(sql)).rfind("EXECUTE BLOCK", 0) == 0;
  size_t i = 0;
  while (i < n) {
    if (size_t skip = SkipLiteral(sql, i)) {
      out.sql.append(sql, i, skip);
      i += skip;
      continue;
    }
    // Words are taken whole, so the AS inside BASE does not end the input list.
    if (block && IsNameChar(static_cast<unsigned char>(sql[i])) &&
        (i == 0 || !IsNameChar(static_cast<unsigned char>(sql[i - 1])))) {
      size_t j = i;
      while (j < n && IsNameChar(static_cast<unsigned char>(sql[j]))) ++j;
      if (Upper(sql.substr(i, j - i)) == "AS") {
        out.sql.append(sql, i, std::string::npos);
        break;
      }
      out.sql.append(sql, i, j - i);
      i = j;
      continue;
    }
    // A colon without a name character after it is copied as it is.
    if (sql[i] == ':' && i + 1 < n && IsNameChar(static_cast<unsigned char>(sql[i + 1]))) {
      size_t j = i + 1;
      while (j < n && IsNameChar(static_cast<unsigned char>(sql[j]))) ++j;
      std::string name = Upper(sql.substr(i + 1, j - i - 1));
      int index = -1;
      for (size_t k = 0; k < out.names.size(); ++k)
        if (out.names[k] == name) { index = static_cast<int>(k); break; }
      if (index < 0) {
        index = static_cast<int>(out.names.size());
        out.names.push_back(name);
      }
      // One entry per marker, repeats included: :a, :A, :b gives names A, B and positions 0, 0, 1.
      out.positions.push_back(index);
      out.sql += '?';
      i = j;
      continue;
    }
    out.sql += sql[i++];
  }
  return out;
}

std::vector<std::string> SplitScript(const std::string& script, char terminator) {
  std::vector<std::string> out;
  std::string current;
  const size_t n = script.size();
  size_t i = 0;
  auto flush = [&] {
    std::string t = Trim(current);
    if (!t.empty()) out.push_back(t);
    current.clear();
  };
  while (i < n) {
    if (size_t skip = SkipLiteral(script, i)) {
      current.append(script, i, skip);
      i += skip;
      continue;
    }
    if (script[i] == terminator) {
      flush();
      ++i;
      continue;
    }
    current += script[i++];
  }
  // The last statement needs no terminator.
  flush();
  return out;
}

}  // namespace fb
