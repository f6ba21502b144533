#include "db/platform.h"

#include <atomic>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <climits>
#endif

namespace platform {

#ifdef _WIN32

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string Utf8ToCodePage(const std::string& utf8, unsigned code_page) {
  if (code_page == CP_UTF8 || utf8.empty()) return utf8;
  const std::wstring w = Widen(utf8);
  // Without WC_NO_BEST_FIT_CHARS, "ı" would become "i" in code page 1252 and
  // the client would open a file of another name.
  const DWORD flags = WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(code_page, flags, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return utf8;  // an unknown code page: nothing better to give
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(code_page, flags, w.data(), static_cast<int>(w.size()), s.data(), n, "?", nullptr);
  return s;
}

std::string CodePageToUtf8(const std::string& bytes, unsigned code_page) {
  if (code_page == CP_UTF8 || bytes.empty()) return bytes;
  int n = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return bytes;
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return Narrow(w);
}

std::string SystemErrorText(unsigned long code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  return text.empty() ? "Windows hata kodu " + std::to_string(code) : Narrow(text);
}

#endif

std::string ExecutablePath() {
#ifdef _WIN32
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return Narrow(buf.substr(0, n));
    buf.resize(buf.size() * 2);  // cut short: a long path
  }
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
  DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
#else
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
#endif
}

bool ReadFile(const std::string& path, std::string& content) {
  content.clear();
#ifdef _WIN32
  std::FILE* f = _wfopen(Widen(path).c_str(), L"rb");
#else
  std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
  const bool ok = !std::ferror(f);  // a folder opens on POSIX, but does not read
  std::fclose(f);
  if (!ok) content.clear();
  return ok;
}

std::string TextFileToUtf8(const std::string& bytes) {
#ifdef _WIN32
  const bool utf8 = bytes.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                                         static_cast<int>(bytes.size()), nullptr, 0) > 0;
  return utf8 ? bytes : CodePageToUtf8(bytes, GetACP());
#else
  return bytes;
#endif
}

std::optional<std::string> EnvironmentVariable(const char* name) {
#ifdef _WIN32
  const std::wstring wname = Widen(name);
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  return Narrow(value);
#else
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
#endif
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc, (void)argv;
  std::vector<std::string> args;
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!w) return args;
  for (int i = 1; i < n; ++i) args.push_back(Narrow(w[i]));
  LocalFree(w);
  return args;
#else
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
#endif
}

#ifdef _WIN32
namespace {

UINT g_original_output_cp = 0;

void RestoreConsole() {
  // What is still buffered is UTF-8, and goes out before the code page changes back.
  std::fflush(stdout);
  std::fflush(stderr);
  if (g_original_output_cp) SetConsoleOutputCP(g_original_output_cp);
}

// A stream writing to a console: the console decodes its bytes as UTF-8 and
// interprets the escape sequences the progress line uses.
void PrepareConsoleStream(std::FILE* stream, DWORD which) {
  HANDLE h = GetStdHandle(which);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return;  // a file or a pipe: bytes pass as they are
  if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  // In text mode the C library may itself convert what goes to a console,
  // from the locale's code page, and spoil the UTF-8; in binary mode the
  // bytes reach the console unchanged (it still starts a new line at "\n").
  // The console cannot join a letter whose bytes come in separate writes, so
  // the stream is written whole lines at a time: the program flushes at the
  // end of each.
  _setmode(_fileno(stream), _O_BINARY);
  static char buffers[2][1 << 16];
  std::setvbuf(stream, buffers[which == STD_OUTPUT_HANDLE ? 0 : 1], _IOFBF, sizeof buffers[0]);
}

}  // namespace
#endif

void PrepareConsole() {
#ifdef _WIN32
  // The console is the user's (cmd.exe keeps it after the program ends), so
  // its code page is put back at exit.
  UINT cp = GetConsoleOutputCP();
  if (cp != 0 && cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    if (!g_original_output_cp) std::atexit(RestoreConsole);
    g_original_output_cp = cp;
  }
  PrepareConsoleStream(stdout, STD_OUTPUT_HANDLE);
  PrepareConsoleStream(stderr, STD_ERROR_HANDLE);
#endif
}

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  // A console that cannot take escape sequences would show them as text.
  DWORD mode = 0;
  HANDLE h = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#else
  return isatty(fileno(stream)) == 1;
#endif
}

int TerminalColumns(std::FILE* stream) {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE h = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
#else
  winsize ws{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
#endif
}

namespace {
void (*g_on_interrupt)(Interrupt) = nullptr;
}  // namespace

#ifdef _WIN32
namespace {

HANDLE g_handled = nullptr;
std::atomic<bool> g_session_ends{false};

// The console closed, or the session ends: told once, whichever way it came
// (a console program may hear of a logoff both as its console's event and
// as its hidden window's message).
void SessionEnds() {
  if (!g_session_ends.exchange(true) && g_on_interrupt) g_on_interrupt(Interrupt::kConsoleClosed);
  // Windows ends the program as soon as this returns (and after about five
  // seconds regardless): the run gets what time there is to roll back.
  if (g_handled) WaitForSingleObject(g_handled, 4500);
  RestoreConsole();
}

BOOL WINAPI ConsoleControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
      if (g_on_interrupt) g_on_interrupt(Interrupt::kCtrlC);
      return TRUE;
    case CTRL_BREAK_EVENT:
      if (g_on_interrupt) g_on_interrupt(Interrupt::kTerminate);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      SessionEnds();
      return TRUE;
    default:
      return FALSE;
  }
}

// The hidden window's messages: the session may end (agreed to at once: the
// run stops when it does end), and it ends.
LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wparam) SessionEnds();
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// A top-level window (a message-only window is not told of the session's
// end), never shown, whose thread does nothing but take its messages: it
// answers while the program's own threads are busy, a window program's
// included.
void WatchSessionEnd() {
  std::thread([] {
    WNDCLASSW type{};
    type.lpfnWndProc = SessionWindowProc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = kSessionWindowClass;
    if (!RegisterClassW(&type)) return;
    HWND window = CreateWindowExW(0, kSessionWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  type.hInstance, nullptr);
    if (!window) return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }).detach();
}

}  // namespace
#endif

void WatchInterrupts(void (*on_interrupt)(Interrupt), bool session_window) {
  g_on_interrupt = on_interrupt;
#ifdef _WIN32
  if (!g_handled) g_handled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(ConsoleControl, TRUE);
  if (session_window) WatchSessionEnd();
#else
  (void)session_window;
  // Blocked here, the signals stay blocked in every thread started later (the
  // client library's among them, whose own handler would otherwise shut the
  // connections down under the run), and one thread takes them in turn.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A closed output (a pipe whose reader has gone, as with "| head") must not
  // end a run part-way: writes to it fail instead, and the run goes on.
  signal(SIGPIPE, SIG_IGN);
  std::thread([set] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      if (g_on_interrupt) g_on_interrupt(signal == SIGINT ? Interrupt::kCtrlC : Interrupt::kTerminate);
    }
  }).detach();
#endif
}

void InterruptHandled() {
#ifdef _WIN32
  if (g_handled) SetEvent(g_handled);
#endif
}

bool RunWithin(std::function<void()> work, std::chrono::milliseconds limit) {
  struct State {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
  };
  auto state = std::make_shared<State>();
  std::thread([state, work = std::move(work)] {
    work();
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->done = true;
    }
    state->done_changed.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(state->mutex);
  return state->done_changed.wait_for(lock, limit, [&] { return state->done; });
}

void ExitNow(int status) {
  RunWithin(
      [] {
        std::fflush(stdout);
        std::fflush(stderr);
      },
      std::chrono::milliseconds(500));
#ifdef _WIN32
  RestoreConsole();
  ExitProcess(static_cast<UINT>(status));
#else
  _exit(status);
#endif
}

std::string ClientFileName(const std::string& utf8) {
#ifdef _WIN32
  return Utf8ToCodePage(utf8, GetACP());
#else
  return utf8;
#endif
}

std::string ClientLoginText(const std::string& utf8) { return ClientFileName(utf8); }

void UseEngineLocale() {
#ifndef _WIN32
  std::setlocale(LC_ALL, "C");
  // Older C libraries know the locale by its other spelling only; without
  // either, names with Turkish letters stay unreadable, the rest works.
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
#endif
}

std::string DefaultClientLibraries() {
#ifdef _WIN32
  // The client installed beside the program first (a bare name is looked for
  // in the executable's folder before the system's): only that one finds the
  // engine installed with it. Then the pharmacy's own client.
  return "fbclient.dll;gds32.dll";
#else
  return "libfbclient.so.2";
#endif
}

std::vector<std::string> SourceFileProviders() {
#ifdef _WIN32
  return {"Engine12"};
#else
  return {};
#endif
}

std::vector<std::string> LocalTargetProviders() {
#ifdef _WIN32
  // Loopback: this computer's server through XNET, named pipes, then TCP on
  // localhost, as Firebird's own client reaches a local server.
  return {"Loopback", "Engine12"};
#else
  return {};
#endif
}

SharedLibrary::SharedLibrary(const std::string& name) : name_(name) {
#ifdef _WIN32
  const std::wstring wname = Widen(name);
  // A library named by its path finds the libraries it needs in its own
  // folder (fbclient.dll beside its runtime DLLs); a bare name searches the
  // usual places, the executable's folder first.
  const bool has_folder = name.find_first_of("\\/") != std::string::npos;
  HMODULE h = LoadLibraryExW(wname.c_str(), nullptr, has_folder ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  if (!h)
    throw std::runtime_error("Veritabanı istemci kütüphanesi yüklenemedi: " + name + " (" +
                             SystemErrorText(GetLastError()) + ")");
  handle_ = reinterpret_cast<void*>(h);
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
