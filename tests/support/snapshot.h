#pragma once
// A database's tables as sorted rows, and a comparison that names the rows
// that differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace support {

// Table name -> its rows ("A|B|C", see Conn::Rows), sorted.
using Snapshot = std::map<std::string, std::vector<std::string>>;

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Compares two snapshots table by table and names the rows that differ, so
// that a failure shows what was lost or added rather than two whole dumps.
inline ::testing::AssertionResult SameContent(const Snapshot& actual, const Snapshot& expected) {
  std::string diff;
  auto tables = expected;
  for (const auto& [name, rows] : actual) tables[name];
  for (const auto& [name, unused] : tables) {
    (void)unused;
    const auto a = actual.count(name) ? actual.at(name) : std::vector<std::string>{};
    const auto e = expected.count(name) ? expected.at(name) : std::vector<std::string>{};
    std::vector<std::string> missing, extra;
    std::set_difference(e.begin(), e.end(), a.begin(), a.end(), std::back_inserter(missing));
    std::set_difference(a.begin(), a.end(), e.begin(), e.end(), std::back_inserter(extra));
    auto list = [&](const char* what, const std::vector<std::string>& rows) {
      if (rows.empty()) return;
      diff += "  " + name + ": " + std::to_string(rows.size()) + " row(s) " + what + "\n";
      for (size_t i = 0; i < rows.size() && i < 5; ++i) diff += "    " + rows[i].substr(0, 160) + "\n";
    };
    list("missing", missing);
    list("not expected", extra);
  }
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the target's content differs:\n" << diff;
}

}  // namespace support
