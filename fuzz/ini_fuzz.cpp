// libFuzzer target: the EczConfig.ini reader on any file content.
#include <cstdio>
#include <cstdlib>

#include "invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string broken = invariants::CheckIni(std::string(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "EczConfig.ini reader: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
