// libFuzzer target: parameter-marker translation and script splitting on any
// SQL text.
#include <cstdio>
#include <cstdlib>

#include "invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string broken = invariants::CheckSqlText(std::string(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "SQL text: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
