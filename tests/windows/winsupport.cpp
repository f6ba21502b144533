/*
 * Makes the folders and files the Windows tests need and starts child programs, turning UTF-8
 * names into the wide strings Windows takes. Run connects the child to two pipes and returns its
 * status with both outputs; RunInConsole leaves it on the console and returns the status alone.
 * Both build the command line through CommandLine and QuoteArgument, and Run also passes an
 * environment made by EnvironmentBlock. A child that cannot be started is reported by an
 * exception, one that fails by its status.
 */
#include "winsupport.h"

#include <windows.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>

#include "db/platform.h"

namespace winsupport {

std::filesystem::path U(const std::string& utf8) { return std::filesystem::path(platform::Widen(utf8)); }

TurkishTempDir::TurkishTempDir() {
  std::random_device rd;
  const std::string base = platform::Narrow(std::filesystem::temp_directory_path().wstring());
  for (;;) {
    folder_ = (base.empty() || base.back() == '\\' ? base : base + "\\") + "aktarım-sınama-" + std::to_string(rd()) + "\\";
    // CreateDirectoryW fails on a name that exists, so a folder is not shared with another run;
    // the loop then draws another number.
    if (CreateDirectoryW(platform::Widen(folder_).c_str(), nullptr)) break;
  }
}

TurkishTempDir::~TurkishTempDir() {
  std::error_code ec;
  // The overload with an error code does not throw; an exception leaving a destructor would end
  // the test program.
  std::filesystem::remove_all(U(folder_), ec);
}

void MakeFolders(const std::string& utf8) { std::filesystem::create_directories(U(utf8)); }

void WriteBytes(const std::string& utf8_path, const std::string& bytes) {
  std::FILE* f = _wfopen(platform::Widen(utf8_path).c_str(), L"wb");
  if (!f) throw std::runtime_error("cannot write " + utf8_path);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void Copy(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(U(to).parent_path());
  std::filesystem::copy_file(U(from), U(to), std::filesystem::copy_options::overwrite_existing);
}

std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as such only before a quote; there they are doubled.
    q.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    q += c;
  }
  q.append(backslashes * 2, L'\\');  // before the closing quote
  return q + L"\"";
}

namespace {

std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::wstring cmd = QuoteArgument(platform::Widen(program));
  for (const auto& a : args) cmd += L" " + QuoteArgument(platform::Widen(a));
  return cmd;
}

// This process's environment with `env` applied, as CreateProcessW takes it.
std::wstring EnvironmentBlock(const Env& env) {
  std::vector<std::wstring> vars;
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a row of zero-terminated strings closed by an empty one.
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) vars.emplace_back(p);
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : env) {
    const std::wstring prefix = platform::Widen(name) + L"=";
    // Variable names do not depend on case in Windows, so the old entry goes however it is
    // spelled. The "=" in the prefix keeps PATH from removing PATHEXT as well.
    std::erase_if(vars, [&](const std::wstring& v) {
      return v.size() >= prefix.size() && _wcsnicmp(v.c_str(), prefix.c_str(), prefix.size()) == 0;
    });
    if (value) vars.push_back(prefix + platform::Widen(*value));
  }
  std::wstring out;
  for (const auto& v : vars) out += v + L'\0';
  return out + L'\0';
}

std::string ReadAll(HANDLE h) {
  std::string s;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
  return s;
}

}  // namespace

Result Run(const std::string& program, const std::vector<std::string>& args, const Env& env) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out_r, out_w, err_r, err_w;
  if (!CreatePipe(&out_r, &out_w, &sa, 0) || !CreatePipe(&err_r, &err_w, &sa, 0))
    throw std::runtime_error("CreatePipe failed");
  // The pipes were made inheritable for their write ends; the child must not get the read ends
  // too.
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out_w;
  si.hStdError = err_w;
  PROCESS_INFORMATION pi{};
  // A named string because CreateProcessW may write into the command line buffer.
  std::wstring cmd = CommandLine(program, args);
  std::wstring block = EnvironmentBlock(env);
  const BOOL started = CreateProcessW(platform::Widen(program).c_str(), cmd.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si, &pi);
  // The child has its own copies by now. While a write end stayed open here, ReadAll would wait
  // for the end of the pipe forever.
  CloseHandle(out_w);
  CloseHandle(err_w);
  if (!started) {
    CloseHandle(out_r);
    CloseHandle(err_r);
    throw std::runtime_error("cannot start " + program + ": " + platform::SystemErrorText(GetLastError()));
  }
  Result r;
  // Both pipes are drained at once: a child blocked on a full error pipe would never finish the
  // output that this thread is waiting for.
  std::thread err_reader([&] { r.err = ReadAll(err_r); });
  r.out = ReadAll(out_r);
  err_reader.join();
  WaitForSingleObject(pi.hProcess, INFINITE);
  GetExitCodeProcess(pi.hProcess, &r.status);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(out_r);
  CloseHandle(err_r);
  for (std::string* s : {&r.out, &r.err}) {
    for (size_t pos; (pos = s->find("\r\n")) != std::string::npos;) s->erase(pos, 1);
  }
  return r;
}

unsigned long RunInConsole(const std::string& program, const std::vector<std::string>& args) {
  // No redirected handles and no flag for a new console, so a console program shares this one.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = CommandLine(program, args);
  if (!CreateProcessW(platform::Widen(program).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi))
    throw std::runtime_error("cannot start " + program + ": " + platform::SystemErrorText(GetLastError()));
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(pi.hProcess, &status);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return status;
}

}  // namespace winsupport
