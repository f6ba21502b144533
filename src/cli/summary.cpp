#include "summary.h"

#include "eczlib.h"

namespace cli {

using eczlib::PadLeft;
using eczlib::PadRight;

namespace {

constexpr size_t kNameWidth = 26;

void Line(std::FILE* out, const std::string& name, long walked, long written, long skipped, long failed,
          double seconds) {
  std::fprintf(out, "%s %9ld %9ld %9ld %9ld %9.1f sn\n", PadRight(name, kNameWidth).c_str(), walked, written,
               skipped, failed, seconds);
}

}  // namespace

void PrintSummary(std::FILE* out, const std::vector<transfer::StageStats>& stages, double run_seconds) {
  if (stages.empty()) return;
  std::string header = PadRight("Aşama", kNameWidth);
  for (const char* column : {"Okunan", "Yazılan", "Atlanan", "Hatalı"}) header += " " + PadLeft(column, 9);
  std::fprintf(out, "\n%s %s\n", header.c_str(), PadLeft("Süre", 12).c_str());
  long walked = 0, written = 0, skipped = 0, failed = 0;
  for (const auto& s : stages) {
    Line(out, s.name, s.walked, s.written, s.skipped, s.failed, s.seconds);
    walked += s.walked;
    written += s.written;
    skipped += s.skipped;
    failed += s.failed;
  }
  Line(out, "Toplam", walked, written, skipped, failed, run_seconds);
  std::fflush(out);
}

}  // namespace cli
