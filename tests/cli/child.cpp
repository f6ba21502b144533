/*
 * Starts a program with its own environment, gathers its standard output and error into separate
 * strings until both streams close, then reaps it and returns its status. The shorter Run passes
 * default Options to the full one. The callbacks in Options run on the calling thread inside the
 * read loop, so the child's output waits unread while one of them works. Failure to create a pipe,
 * terminal or process throws; failure to execute the program shows up only as status 127.
 */
#include "child.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace child {

void Running::Resize(int columns) const {
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = static_cast<unsigned short>(columns);
  ioctl(terminal, TIOCSWINSZ, &ws);
}

Result Run(const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::pair<std::string, std::string>>& env) {
  return Run(program, args, env, Options{});
}

Result Run(const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::pair<std::string, std::string>>& env, const Options& options) {
  // Everything the child needs is built before fork: the test process runs
  // the database engine's threads, so the child may only exec.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : env)
      if (entry.rfind(name + "=", 0) == 0) replaced = true;
    if (!replaced) env_strings.push_back(entry);
  }
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  // These arrays point into the strings' own buffers, so env_strings and arg_strings must not
  // change once the pointers are taken.
  std::vector<char*> envp, argv;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings{program};
  arg_strings.insert(arg_strings.end(), args.begin(), args.end());
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  if (options.terminal_columns > 0) {
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = static_cast<unsigned short>(options.terminal_columns);
    if (openpty(&out_pipe[0], &out_pipe[1], nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
  } else if (pipe(out_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (options.terminal_columns > 0) {
      // The terminal becomes the child's own, as a shell's would.
      setsid();
      // Only a session leader can take a controlling terminal, hence setsid first.
      ioctl(out_pipe[1], TIOCSCTTY, 0);
    }
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    execve(program.c_str(), argv.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // While the parent held a write end, the reads below would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (options.started) options.started(Running{pid, options.terminal_columns > 0 ? out_pipe[0] : -1});

  Result r;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
        if (options.watch) options.watch(Running{pid, options.terminal_columns > 0 ? fds[0].fd : -1}, r);
        if (options.close_out && fds[0].fd >= 0 && options.close_out(r)) {
          close(fds[0].fd);
          // poll skips negative descriptors, so a closed stream stays in its slot without waking
          // the loop.
          fds[0].fd = -1;
          --open_count;
        }
      } else if (n == 0 || errno != EINTR) {
        // On Linux a terminal's master side reports EIO, not 0, once the child's side is closed,
        // so errors other than EINTR also count as the end.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace child
