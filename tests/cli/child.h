#pragma once
// Runs a program as a child process and collects what it writes.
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

}  // namespace child
