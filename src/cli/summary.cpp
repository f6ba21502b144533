#include "cli/summary.h"

#include "eczlib/eczlib.h"

namespace cli {

using eczlib::PadLeft;
using eczlib::PadRight;

namespace {

constexpr size_t kNameWidth = 26;
// Marks the row whose Okunan and Atlanan count stock items, not source rows.
constexpr const char* kStockItemsMark = "*";

// The table's columns; the second one titled "Geri alınan" for a run whose
// writes were all undone, so that no row shows them as written. At most 79
// characters wide either way.
struct Layout {
  int written_width;
};

void Line(std::FILE* out, const Layout& l, const std::string& name, long walked, long written, long skipped,
          long failed, double seconds) {
  std::fprintf(out, "%s %9ld %*ld %9ld %9ld %7.1f sn\n", PadRight(name, kNameWidth).c_str(), walked, l.written_width,
               written, skipped, failed, seconds);
}

}  // namespace

void PrintSummary(std::FILE* out, const std::vector<transfer::StageStats>& stages, double run_seconds,
                  const SummaryClosing& closing, bool rolled_back) {
  if (stages.empty()) return;
  const char* const written_title = rolled_back ? "Geri alınan" : "Yazılan";
  const Layout layout{rolled_back ? 11 : 9};
  std::string header = PadRight("Aşama", kNameWidth);
  header += " " + PadLeft("Okunan", 9) + " " + PadLeft(written_title, static_cast<size_t>(layout.written_width));
  for (const char* column : {"Atlanan", "Hatalı"}) header += " " + PadLeft(column, 9);
  std::fprintf(out, "\n%s %s\n", header.c_str(), PadLeft("Süre", 10).c_str());
  long walked = 0, written = 0, skipped = 0, failed = 0;
  bool second_pass = false;
  const transfer::StageStats* cut = nullptr;
  for (const auto& s : stages) {
    const bool stock_items = s.stage && s.stage->stock_items;
    second_pass = second_pass || stock_items;
    Line(out, layout, stock_items ? s.name + kStockItemsMark : s.name, s.walked, s.written, s.skipped, s.failed,
         s.seconds);
    // The totals count source rows: the second pass's stock items are not rows of the source.
    if (!stock_items) {
      walked += s.walked;
      skipped += s.skipped;
    }
    written += s.written;
    failed += s.failed;
    if (s.interrupted > 0) cut = &s;
  }
  if (closing.seconds >= 0)
    std::fprintf(out, "%s %s %7.1f sn\n",
                 PadRight(closing.committed ? "Kaydetme (tek işlem)" : "Geri alma (tek işlem)", kNameWidth).c_str(),
                 std::string(static_cast<size_t>(3 * 10 + layout.written_width), ' ').c_str(), closing.seconds);
  Line(out, layout, "Toplam", walked, written, skipped, failed, run_seconds);
  // The notes, apart from the table.
  if (second_pass || cut || (rolled_back && written > 0)) std::fputc('\n', out);
  if (second_pass)
    std::fprintf(out, "%s ikinci barkod: Okunan ve Atlanan stok kartı sayısıdır (Toplam'a katılmaz);\n"
                      "  Yazılan ve Hatalı, teşhis satırı.\n", kStockItemsMark);
  // Okunan = Yazılan + Atlanan + Hatalı, but for the row under way.
  if (cut && cut->interrupted == 1)
    std::fprintf(out, "%s: okunan son satır işlenirken aktarım durdu; o satır yazılmadı.\n", cut->name.c_str());
  else if (cut)
    std::fprintf(out, "%s: aktarım durduğunda işlenmekte olan son %ld satır yazılmadı.\n", cut->name.c_str(),
                 cut->interrupted);
  if (rolled_back && written > 0)
    std::fprintf(out, "Tek işlem geri alındı: yapılan %ld yazma kaydedilmedi.\n", written);
  std::fflush(out);
}

}  // namespace cli
