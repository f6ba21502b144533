#include "summary.h"

#include "eczlib.h"
#include "texts.h"

namespace cli {

using eczlib::PadLeft;
using eczlib::PadRight;

namespace {

constexpr size_t kNameWidth = 26;
// Marks the row whose Okunan and Atlanan count stock items, not source rows.
constexpr const char* kStockItemsMark = "*";

void Line(std::FILE* out, const std::string& name, long walked, long written, long skipped, long failed,
          double seconds) {
  std::fprintf(out, "%s %9ld %9ld %9ld %9ld %9.1f sn\n", PadRight(name, kNameWidth).c_str(), walked, written,
               skipped, failed, seconds);
}

}  // namespace

void PrintSummary(std::FILE* out, const std::vector<transfer::StageStats>& stages, double run_seconds,
                  const SummaryClosing& closing, bool rolled_back) {
  if (stages.empty()) return;
  std::string header = PadRight("Aşama", kNameWidth);
  for (const char* column : {"Okunan", "Yazılan", "Atlanan", "Hatalı"}) header += " " + PadLeft(column, 9);
  std::fprintf(out, "\n%s %s\n", header.c_str(), PadLeft("Süre", 12).c_str());
  long walked = 0, written = 0, skipped = 0, failed = 0, undone = 0;
  bool second_pass = false;
  for (const auto& s : stages) {
    const bool stock_items = s.name == texts::kStageDiagnoses2;
    second_pass = second_pass || stock_items;
    const long shown_written = rolled_back ? 0 : s.written;
    Line(out, stock_items ? s.name + kStockItemsMark : s.name, s.walked, shown_written, s.skipped, s.failed,
         s.seconds);
    // The totals count source rows: the second pass's stock items are not rows of the source.
    if (!stock_items) {
      walked += s.walked;
      skipped += s.skipped;
    }
    written += shown_written;
    undone += s.written;
    failed += s.failed;
  }
  if (closing.seconds >= 0)
    std::fprintf(out, "%s %s %9.1f sn\n",
                 PadRight(closing.committed ? "Kaydetme (tek işlem)" : "Geri alma (tek işlem)", kNameWidth).c_str(),
                 std::string(4 * 10 - 1, ' ').c_str(), closing.seconds);
  Line(out, "Toplam", walked, written, skipped, failed, run_seconds);
  // The notes, apart from the table.
  if (second_pass || (rolled_back && undone > 0)) std::fputc('\n', out);
  if (second_pass)
    std::fprintf(out, "%s ikinci barkod: Okunan ve Atlanan stok kartı sayısıdır (Toplam'a katılmaz);\n"
                      "  Yazılan, yazılan teşhis satırı.\n", kStockItemsMark);
  if (rolled_back && undone > 0)
    std::fprintf(out, "Tek işlem geri alındı: yapılan %ld yazma kaydedilmedi.\n", undone);
  std::fflush(out);
}

}  // namespace cli
