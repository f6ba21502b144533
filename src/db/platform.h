#pragma once
// Everything that differs between Windows and POSIX systems: where the running
// executable lies, how a shared library is loaded, the path separator and the
// test for an existing file.
#include <string>

namespace platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Full path of the running executable.
std::string ExecutablePath();

// Folder of the running executable, up to and including its last separator.
std::string ExecutableFolder();

// True only for an existing file; a folder of that name does not count.
bool FileExists(const std::string& path);

// Client library names tried when no setting names one.
std::string DefaultClientLibraries();  // separated by ';'

// A loaded shared library; unloads nothing (the client library stays until exit,
// since the engine's own threads may still run inside it).
class SharedLibrary {
 public:
  // Throws std::runtime_error naming the library and the loader's reason.
  explicit SharedLibrary(const std::string& name);
  void* Symbol(const char* name) const;  // nullptr when missing
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  void* handle_ = nullptr;
};

}  // namespace platform
