#pragma once
// Reads values from an INI file the way the Windows profile functions do:
// section and key names ignore letter case, the value is the text after the
// first "=", trimmed of blanks, with one pair of enclosing quotes removed, and
// at most 2047 bytes long, never ending in a cut UTF-8 letter. CR LF and LF
// files read alike. On Windows a file in the ANSI code page reads as UTF-8
// (platform::TextFileToUtf8).
#include <string>

namespace eczlib {

class IniFile {
 public:
  explicit IniFile(std::string path);
  // The value, or `default_value` when the file, section or key is missing.
  // A key present with an empty value gives the empty text.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& default_value) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace eczlib
