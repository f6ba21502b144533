#pragma once
// The command line of aktarim-cli.
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Options {
  std::optional<std::string> program_folder;
  std::optional<std::string> data;
  std::vector<std::string> config_args;  // the CONFIG= arguments, as given
  // --single-transaction / --no-single-transaction; the settings decide when
  // neither is given.
  std::optional<bool> single_transaction;
  // Performs a run in one transaction and rolls it back: reports what a run
  // would change, changing nothing.
  bool check = false;
  bool json = false;  // the check's report as one JSON document
  bool help = false;
};

extern const char* const kUsage;

// False with `error` set for a command line that cannot be used.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

}  // namespace cli
