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

// The file's text as UTF-8; false when it cannot be read. A byte-order mark
// says UTF-8 whatever follows; only a file without one may be in the
// system's code page.
bool FileText(const std::string& path, std::string& content) {
  if (!platform::ReadFile(path, content)) return false;
  if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
    content.erase(0, 3);
  else
    content = platform::TextFileToUtf8(content);
  return true;
}

// Calls `line` with each line that is not blank, trimmed of blanks, until it
// answers false. CR LF, LF and a lone CR all end a line; a C string ends at
// its first NUL, and so does a line here.
template <typename LineFn>
void EachLine(const std::string& content, LineFn line) {
  size_t pos = 0;
  while (pos <= content.size()) {
    size_t end = content.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = content.size();
    std::string text = content.substr(pos, end - pos);
    pos = end + 1;
    if (end < content.size() && content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n') ++pos;
    if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    const std::string t = TrimBlanks(text);
    if (!t.empty() && !line(t)) return;
  }
}

// A section header's name: "[ Name ]" gives "Name"; without its "]", the
// rest of the line.
std::string SectionName(const std::string& header) {
  const size_t close = header.find(']');
  return TrimBlanks(header.substr(1, close == std::string::npos ? std::string::npos : close - 1));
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
  if (!FileText(path_, content)) return default_value;

  bool in_section = false;
  section_seen = false;
  std::string value = default_value;
  EachLine(content, [&](const std::string& t) {
    if (t[0] == '[') {
      if (in_section) return false;  // the first section of that name is the one read
      in_section = EqualNoCase(SectionName(t), section);
      section_seen = section_seen || in_section;
      return true;
    }
    if (!in_section) return true;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return true;
    if (keys) {
      if (t[0] != ';' && t[0] != '#') keys->push_back(TrimBlanks(t.substr(0, eq)));
      return true;
    }
    if (!EqualNoCase(TrimBlanks(t.substr(0, eq)), key)) return true;
    value = TrimBlanks(t.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (value.size() > kMaxValue) {
      // Not in the middle of a letter: the cut text stays UTF-8.
      size_t cut = kMaxValue;
      while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
      value.resize(cut);
    }
    return false;
  });
  return value;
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

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> sections;
  std::string content;
  if (!FileText(path_, content)) return sections;
  EachLine(content, [&](const std::string& t) {
    if (t[0] == '[') sections.push_back(SectionName(t));
    return true;
  });
  return sections;
}

bool IniFile::IsUtf16() const {
  std::string content;
  if (!platform::ReadFile(path_, content)) return false;
  return content.compare(0, 2, "\xFF\xFE") == 0 || content.compare(0, 2, "\xFE\xFF") == 0;
}

}  // namespace eczlib
