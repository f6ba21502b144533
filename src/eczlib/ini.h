#pragma once
// Reads values from an INI file the way the Windows profile functions do:
// section and key names ignore letter case, the value is the text after the
// first "=", trimmed of blanks, with one pair of enclosing quotes removed, and
// at most 2047 bytes long, never ending in a cut UTF-8 letter. CR LF and LF
// files read alike. On Windows a file in the ANSI code page reads as UTF-8
// (platform::TextFileToUtf8).
#include <string>
#include <vector>

namespace eczlib {

class IniFile {
 public:
  explicit IniFile(std::string path);
  // The value, or `default_value` when the file, section or key is missing.
  // A key present with an empty value gives the empty text.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& default_value) const;
  // Whether the file holds the section (by the same rules as ReadString).
  bool HasSection(const std::string& section) const;
  // The key names of the section, as written, in order; lines that start
  // with ";" or "#" are comments and name none.
  std::vector<std::string> Keys(const std::string& section) const;
  // The section names, as written (trimmed), in order, each as often as it
  // is written; a file that cannot be read has none.
  std::vector<std::string> Sections() const;
  // Whether the file starts with a UTF-16 byte-order mark: such a file has no
  // section this reader can find (as for the Windows profile functions).
  bool IsUtf16() const;
  const std::string& path() const { return path_; }

 private:
  std::string Read(const std::string& section, const std::string& key, const std::string& default_value,
                   bool& section_seen, std::vector<std::string>* keys = nullptr) const;
  std::string path_;
};

}  // namespace eczlib
