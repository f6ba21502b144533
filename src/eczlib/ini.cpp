#include "eczlib/ini.h"

#include "db/platform.h"

namespace eczlib {

namespace {

constexpr size_t kMaxValue = 2047;

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& default_value) const {
  bool section_seen = false;
  return Read(section, key, default_value, section_seen);
}

std::string IniFile::Read(const std::string& section, const std::string& key, const std::string& default_value,
                          bool& section_seen, std::vector<std::string>* keys) const {
  std::string content;
  if (!platform::ReadFile(path_, content)) return default_value;
  // A byte-order mark says UTF-8 whatever follows; only a file without one
  // may be in the system's code page.
  if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
    content.erase(0, 3);
  else
    content = platform::TextFileToUtf8(content);

  bool in_section = false;
  section_seen = false;
  size_t pos = 0;
  while (pos <= content.size()) {
    size_t end = content.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(pos, end - pos);
    // CR LF, LF and a lone CR all end a line.
    pos = end + 1;
    if (end < content.size() && content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n') ++pos;

    // A C string ends at its first NUL; so does a line of the file here.
    if (size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
    std::string t = TrimBlanks(line);
    if (t.empty()) continue;
    if (t[0] == '[') {
      if (in_section) break;  // the first section of that name is the one read
      size_t close = t.find(']');
      std::string name = TrimBlanks(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      in_section = EqualNoCase(name, section);
      section_seen = section_seen || in_section;
      continue;
    }
    if (!in_section) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (keys) {
      if (t[0] != ';' && t[0] != '#') keys->push_back(TrimBlanks(t.substr(0, eq)));
      continue;
    }
    if (!EqualNoCase(TrimBlanks(t.substr(0, eq)), key)) continue;
    std::string value = TrimBlanks(t.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (value.size() > kMaxValue) {
      // Not in the middle of a letter: the cut text stays UTF-8.
      size_t cut = kMaxValue;
      while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
      value.resize(cut);
    }
    return value;
  }
  return default_value;
}

bool IniFile::HasSection(const std::string& section) const {
  bool seen = false;
  Read(section, "", "", seen);
  return seen;
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
  std::vector<std::string> keys;
  bool seen = false;
  Read(section, "", "", seen, &keys);
  return keys;
}

bool IniFile::IsUtf16() const {
  std::string content;
  if (!platform::ReadFile(path_, content)) return false;
  return content.compare(0, 2, "\xFF\xFE") == 0 || content.compare(0, 2, "\xFE\xFF") == 0;
}

}  // namespace eczlib
