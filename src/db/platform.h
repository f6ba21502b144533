#pragma once
// Everything that differs between Windows and POSIX systems: where the running
// executable lies, how a shared library is loaded, the path separator, files,
// the environment, the command line and the console.
//
// Text inside the program is UTF-8, paths included. Windows' narrow ("A")
// functions would read those bytes in the ANSI code page, so on Windows every
// function here speaks UTF-16 to the system and UTF-8 to the program.
#include <chrono>
#include <functional>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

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

// The whole content of a file; false when it cannot be opened or read.
bool ReadFile(const std::string& path, std::string& content);

// The text of a file written by another program, in UTF-8. On Windows such
// files (EczConfig.ini among them) are mostly in the ANSI code page: a text
// that is not valid UTF-8 is taken to be in it. Elsewhere bytes pass unchanged.
std::string TextFileToUtf8(const std::string& bytes);

// The value of an environment variable; nothing when it is not set. A
// variable set to the empty text gives the empty text.
std::optional<std::string> EnvironmentVariable(const char* name);

// The program's arguments without its own path. On Windows they are taken
// from the UTF-16 command line; argv there holds ANSI code page bytes, with
// every letter outside that code page already lost.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Makes the console show the program's UTF-8 output as it is (on Windows: the
// console's output code page becomes UTF-8 until the program ends, and its
// escape sequences are understood where the console can).
void PrepareConsole();

// True when the stream (standard output or standard error) is a console that
// redraws a line in place.
bool IsTerminal(std::FILE* stream);

// The width of the terminal a stream writes to, in columns, read anew at each
// call (a resized window is followed); 0 when it is no terminal or says
// nothing.
int TerminalColumns(std::FILE* stream);

// The ways a program is told to stop other than its own window's close: the
// operator's at a console, and the system's when the session ends.
enum class Interrupt {
  kCtrlC = 1,           // Ctrl+C (SIGINT)
  kTerminate = 2,       // SIGTERM (a desktop's logout or shutdown), SIGHUP (a closed terminal); Windows: Ctrl+Break
  kConsoleClosed = 3,   // Windows: the console window closed, or the session ends (logoff, shutdown)
};
// From now on the interruptions above call `on_interrupt`, each time, on a
// thread of their own (never inside a signal handler), instead of ending the
// program. Call it once, early in main, before any other thread starts and
// before the database client is loaded: on POSIX systems the signals are
// blocked in every thread and waited for by one (Firebird's engine installs
// handlers of its own for SIGINT and SIGTERM, which would shut every
// connection down under the run). On Windows a console's events come to a
// handler, and the session's end (WM_QUERYENDSESSION, WM_ENDSESSION) to a
// hidden window on a thread of its own (`session_window`, the window
// program's); either comes once. The console program makes no window: under
// Wine the first window starts the desktop process, which keeps the standard
// output and error of the program that made it open, so that a caller
// reading them to their end would wait for ever.
// SIGPIPE is ignored from then on: a write to a closed pipe fails instead of
// ending the program.
void WatchInterrupts(void (*on_interrupt)(Interrupt), bool session_window = true);
// The program has written its ending: a console being closed, or a session
// that ends, may take it now (Windows ends the program when the handler
// returns; it waits for this a few seconds at most).
void InterruptHandled();
#ifdef _WIN32
// The class name of that hidden window (tests send it the session's end).
inline constexpr const wchar_t* kSessionWindowClass = L"AktarimSessionEnd";
#endif
// Runs `work` on a thread of its own and waits for it at most `limit`; true
// when it finished. For output that may block for good (a pipe that nobody
// reads): the caller goes on, the thread is left to its write.
bool RunWithin(std::function<void()> work, std::chrono::milliseconds limit);
// Ends the program at once with `status`, the console as it was found. What
// standard output and error still buffer is flushed if that can be done
// within a moment: a full pipe does not hold the exit.
[[noreturn]] void ExitNow(int status);

// A database file name as the client library reads it. Firebird's client on
// Windows reads names in the system's ANSI code page (1254 on a Turkish
// system); elsewhere the name passes unchanged.
std::string ClientFileName(const std::string& utf8);
// A user name or password of the connection parameters as the client library
// reads them: on Windows in the ANSI code page too, as the file name.
std::string ClientLoginText(const std::string& utf8);

#ifdef _WIN32
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
// `utf8` in the given Windows code page; a character the code page lacks
// becomes '?' (never a look-alike letter, which could name another file).
// Code page 65001 (UTF-8) gives the text unchanged.
std::string Utf8ToCodePage(const std::string& utf8, unsigned code_page);
// `bytes` of the given Windows code page in UTF-8.
std::string CodePageToUtf8(const std::string& bytes, unsigned code_page);
// The system's text for a Windows error code, in UTF-8.
std::string SystemErrorText(unsigned long code);
#endif

// Gives the process the C library locale that Firebird's client and engine
// were written for, whatever the desktop's: C's rules for letters (in a
// Turkish locale "i" and "I" are no pair, and the engine's configuration
// reader refuses its own files), with UTF-8 as the system's character set, in
// which the client reads and passes on file names (in C's own, ASCII, every
// name with a Turkish letter is refused as one it cannot convert). Texts the
// program shows are its own or Qt's, which keeps its own locale. Does nothing
// on Windows, where the client reads names in the ANSI code page.
void UseEngineLocale();

// Client library names tried when no setting names one.
std::string DefaultClientLibraries();  // separated by ';'

// The Firebird providers (see fb::Database::SetProviders) for a database file
// on this computer. On Windows the program carries Firebird's engine beside
// its client: DATA.FDB is always opened by that engine, in this process; the
// pharmacy's database file goes through the Firebird server of this computer
// when one answers, and to the engine only when none does. The engine opens a
// file for itself alone, so it can never share one with a running server.
// Elsewhere nothing is named: the client's configuration decides, as for
// Firebird's own tools.
std::vector<std::string> SourceFileProviders();
std::vector<std::string> LocalTargetProviders();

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
