#pragma once
// What the Windows tests share: folders and files named in UTF-8 (Turkish
// letters included), and programs run as children with a UTF-16 command line.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace winsupport {

// The path of a UTF-8 name, for the standard library's wide functions.
std::filesystem::path U(const std::string& utf8);

// A fresh folder under the system's temporary folder whose own name holds
// Turkish letters; removed afterwards. folder() ends with a backslash.
class TurkishTempDir {
 public:
  TurkishTempDir();
  ~TurkishTempDir();
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// Creates the folders of a UTF-8 path.
void MakeFolders(const std::string& utf8);
// Writes a file with exactly these bytes.
void WriteBytes(const std::string& utf8_path, const std::string& bytes);
// Copies a file; the target's folders are made.
void Copy(const std::string& from, const std::string& to);

// One command line argument quoted as CommandLineToArgvW reads it back.
std::wstring QuoteArgument(const std::wstring& arg);

struct Result {
  unsigned long status = 0;
  std::string out, err;
};

// Variables to set (a value) or remove (nothing) in the child's environment.
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs a program and collects what it writes on standard output and error,
// each line ending in "\n" (a text-mode stream ends lines with CR LF).
Result Run(const std::string& program, const std::vector<std::string>& args, const Env& env = {});

// Runs a program in this process's console and waits for it.
unsigned long RunInConsole(const std::string& program, const std::vector<std::string>& args);

}  // namespace winsupport
