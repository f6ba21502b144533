#pragma once
// Runs a program as a child process and collects what it writes.
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace child {

struct Result {
  int status = -1;  // exit status; 128 + signal when killed by a signal
  std::string out, err;
};

// `env` entries replace (or add) variables of this process's environment.
Result Run(const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::pair<std::string, std::string>>& env = {});

// A child under way, for a watcher that acts on it.
struct Running {
  pid_t pid = -1;
  int terminal = -1;  // the terminal's master side when the child has one
  // Gives the terminal another width (the child gets SIGWINCH).
  void Resize(int columns) const;
};

struct Options {
  // Standard output on a terminal of this many columns (0: a pipe).
  int terminal_columns = 0;
  // Called once the child is started, before anything is read.
  std::function<void(const Running&)> started;
  // Called after each read of the child's output, with what it wrote so far.
  std::function<void(const Running&, const Result&)> watch;
  // Called likewise; once it answers true, the child's standard output is
  // closed on the reading side (a pipe whose reader has gone, as "| head").
  std::function<bool(const Result&)> close_out;
};

Result Run(const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::pair<std::string, std::string>>& env, const Options& options);

}  // namespace child
