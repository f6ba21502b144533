#pragma once
// What must hold for any input to the EczConfig.ini reader and to the SQL
// text functions. Used by the libFuzzer targets beside this file and by the
// regular test that replays their corpus (tests/fault_parse_test.cpp).
// Each check returns the empty text when all holds, otherwise what broke.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

#include "db/sqltext.h"
#include "eczlib/ini.h"

namespace invariants {

// ------------------------------------------------------------------ EczConfig.ini

inline std::string Lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

inline std::string ScratchFile() {
  static const std::string path = [] {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::exists("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    return (dir / ("aktarim-ini-" + std::to_string(::getpid()) + ".ini")).string();
  }();
  return path;
}

inline void WriteScratch(const std::string& bytes) {
  std::FILE* f = std::fopen(ScratchFile().c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::string CheckIni(const std::string& input) {
  const std::string path = ScratchFile();
  eczlib::IniFile ini(path);

  // Whatever the file holds: a value is a single line of at most 2047 bytes.
  WriteScratch(input);
  const char* sections[] = {"ECZ_CONFIG", "ecz_config2", "", "A"};
  const char* keys[] = {"DataDir", "ServerName", "SERVERTIP", "", "x"};
  for (const char* s : sections)
    for (const char* k : keys) {
      std::string v = ini.ReadString(s, k, "<default>");
      if (v == "<default>") continue;
      if (v.size() > 2047) return "value longer than 2047 bytes";
      if (v.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return "value spans lines or holds a NUL";
    }

  // A sound section is found whatever stands before or after it, unless the
  // input itself holds a section of that name.
  const std::string section = "[ZzFuzz]\r\nKey = \"sound value\" \r\n";
  const bool named = Lower(input).find("zzfuzz") != std::string::npos;
  WriteScratch(section + input);
  if (ini.ReadString("ZZFUZZ", "key", "") != "sound value") return "a leading section was not read";
  WriteScratch("\xEF\xBB\xBF" + section + input);
  if (ini.ReadString("zzfuzz", "KEY", "") != "sound value") return "a section after a byte-order mark was not read";
  if (!named) {
    WriteScratch(input + "\n" + section);
    if (ini.ReadString("zzfuzz", "key", "") != "sound value") return "a section after the input was not read";
  }
  return {};
}

// ------------------------------------------------------------------ SQL text

// Marks every byte of `s` that lies inside quoted text or a comment, with the
// rules the SQL text functions state: '…' and "…" with doubled quotes,
// -- to the end of the line, /* … */; an unterminated one runs to the end.
inline std::string LiteralMask(const std::string& s) {
  std::string mask(s.size(), '0');
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    size_t end = i;
    if (s[i] == '\'' || s[i] == '"') {
      end = i + 1;
      for (;;) {
        if (end >= n) break;
        if (s[end] == s[i]) {
          if (end + 1 < n && s[end + 1] == s[i]) {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
    } else if (s.compare(i, 2, "--") == 0) {
      end = s.find('\n', i);
      if (end == std::string::npos) end = n;
    } else if (s.compare(i, 2, "/*") == 0) {
      end = s.find("*/", i + 2);
      end = end == std::string::npos ? n : end + 2;
    }
    if (end > i) {
      for (size_t k = i; k < end; ++k) mask[k] = '1';
      i = end;
    } else {
      ++i;
    }
  }
  return mask;
}

inline size_t CountOutside(const std::string& s, char c) {
  const std::string mask = LiteralMask(s);
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == c && mask[i] == '0') ++count;
  return count;
}

inline bool IsNameChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}

inline std::string CheckSqlText(const std::string& input) {
  const fb::TranslatedSql t = fb::TranslateParams(input);
  // Every marker became one '?', and nothing else did.
  if (CountOutside(t.sql, '?') != t.positions.size() + CountOutside(input, '?'))
    return "count of ? outside literals differs from the markers found";
  std::set<std::string> seen;
  for (const auto& name : t.names) {
    if (name.empty()) return "empty parameter name";
    for (unsigned char c : name) {
      if (c >= 'a' && c <= 'z') return "parameter name not in upper case: " + name;
      if (!IsNameChar(c)) return "parameter name with a character that ends a name: " + name;
    }
    if (!seen.insert(name).second) return "parameter name listed twice: " + name;
  }
  // Names are listed in order of first use, and every one is used.
  int next = 0;
  for (int p : t.positions) {
    if (p < 0 || p > next || p >= static_cast<int>(t.names.size())) return "marker position out of order or range";
    if (p == next) ++next;
  }
  if (next != static_cast<int>(t.names.size())) return "a parameter name that no marker uses";
  // Translating again finds no markers: every one was replaced.
  if (!fb::TranslateParams(t.sql).names.empty()) return "a marker survived the translation";

  const auto statements = fb::SplitScript(input, ';');
  if (statements.size() > CountOutside(input, ';') + 1) return "more statements than terminators";
  for (const auto& st : statements) {
    if (st.empty()) return "empty statement";
    if (static_cast<unsigned char>(st.front()) <= 32 || static_cast<unsigned char>(st.back()) <= 32)
      return "statement not trimmed";
    if (CountOutside(st, ';') != 0) return "terminator left inside a statement";
  }
  return {};
}

}  // namespace invariants
