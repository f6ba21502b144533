#include "platform.h"

#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#endif

namespace platform {

std::string ExecutablePath() {
#ifdef _WIN32
  char buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  return std::string(buf, n);
#else
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
#endif
}

std::string ExecutableFolder() {
  std::string p = ExecutablePath();
  auto pos = p.find_last_of(kPathSeparator);
  return pos == std::string::npos ? std::string() : p.substr(0, pos + 1);
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
#ifdef _WIN32
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
#else
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
#endif
}

std::string DefaultClientLibraries() {
#ifdef _WIN32
  return "gds32.dll;fbclient.dll";
#else
  return "libfbclient.so.2";
#endif
}

SharedLibrary::SharedLibrary(const std::string& name) : name_(name) {
#ifdef _WIN32
  handle_ = reinterpret_cast<void*>(LoadLibraryA(name.c_str()));
  if (!handle_)
    throw std::runtime_error("Veritabanı istemci kütüphanesi yüklenemedi: " + name + " (" +
                             std::system_category().message(static_cast<int>(GetLastError())) + ")");
#else
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    throw std::runtime_error("Veritabanı istemci kütüphanesi yüklenemedi: " + name +
                             (why ? std::string(" (") + why + ")" : std::string()));
  }
#endif
}

void* SharedLibrary::Symbol(const char* name) const {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

}  // namespace platform
