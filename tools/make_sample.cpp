// make-sample: writes a pharmacy's ECZANE.FDB with its EczConfig.ini and a
// DATA.FDB with realistic content into a folder, for trying the programs.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "db/client.h"
#include "db/text.h"
#include "eczlib/settings.h"
#include "sample.h"

namespace {

constexpr const char* kUsage =
    "Kullanım: make-sample [--scale X] [--seed N] [--force] KLASÖR\n"
    "\n"
    "KLASÖR içine örnek ECZANE.FDB, EczConfig.ini (DataDir = KLASÖR) ve DATA.FDB\n"
    "yazar.\n"
    "  --scale X  gerçek bir eczaneye göre büyüklük (1.0: 20.000 stok kartı;\n"
    "             10.000 / 8.000 / 25.000 / 60.000 kaynak satırı); varsayılan 1.0\n"
    "  --seed N   aynı sayı aynı içeriği verir; varsayılan 42\n"
    "  --force    var olan dosyaların yerine yenilerini yazar\n";

// strtod stops at the first character it cannot use, so the text passes if that is its terminating
// zero: "1.5" does, "1.5x" does not. value is written even on failure. "nan" gets through here and
// is refused by sample::Generate.
bool ParseDouble(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0';
}

bool ParseSeed(const std::string& text, std::uint64_t& value) {
  // strtoull accepts a leading minus and wraps the number around, so that -1 would become the
  // largest seed.
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  value = std::strtoull(text.c_str(), &end, 10);
  return *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  sample::Options options;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and moves i past it; false at the end of the
    // line. The value is not looked at here: in "--seed --force" the second word is taken as the
    // seed, which ParseSeed refuses.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg == "--scale") {
      if (!value(v) || !ParseDouble(v, options.scale)) {
        std::fprintf(stderr, "make-sample: --scale bir sayı ister\n\n%s", kUsage);
        return 64;
      }
    } else if (arg == "--seed") {
      if (!value(v) || !ParseSeed(v, options.seed)) {
        std::fprintf(stderr, "make-sample: --seed bir tam sayı ister\n\n%s", kUsage);
        return 64;
      }
    } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
      // One folder is accepted; a second bare word falls through to the error below, as an unknown
      // option does.
      folder = arg;
    } else {
      std::fprintf(stderr, "make-sample: beklenmeyen argüman: %s\n\n%s", arg.c_str(), kUsage);
      return 64;
    }
  }
  if (folder.empty()) {
    std::fprintf(stderr, "make-sample: klasör verilmedi\n\n%s", kUsage);
    return 64;
  }

  // Mistakes in the command line have ended with 64 by now. Exceptions from here on, such as the
  // one for existing files without --force, end with 1.
  try {
    const eczlib::Settings settings = eczlib::LoadSettings();
    fb::Client client(settings.client_library);
    const fb::ConnectParams params = eczlib::ConnectParamsFrom(settings);
    const sample::Result r = sample::Generate(client, params, folder, options);
    std::printf("%s (ölçek %g, seed %llu)\n", r.folder.c_str(), options.scale,
                static_cast<unsigned long long>(options.seed));
    for (const auto& c : r.counts) std::printf("  %-10s %-15s %8ld\n", c.database.c_str(), c.table.c_str(), c.rows);
    std::printf("  %.1f sn\n", r.seconds);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-sample: %s\n", fb::MessageToUtf8(e.what()).c_str());
    return 1;
  }
}
