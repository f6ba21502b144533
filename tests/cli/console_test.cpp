// The console's progress line and summary, without a run: how they fit a
// narrow terminal and how an interrupted run's figures add up.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/console_window.h"
#include "cli/summary.h"

namespace {

size_t Characters(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// At every width the line fits, and each part it shows is shown whole: no
// figure cut in the middle ("1483" without its "/1600", "kalan ~4 d").
TEST(ProgressLine, NarrowTerminalsLoseWholePartsNeverAPartOfAFigure) {
  const std::string prefix = "[2/4] Ödeme Uyarıları", bar = " [##########----------]",
                    counts = "    1483/1600   ", seconds = "   12.5 sn", left = "  kalan ~4 dk 05 sn";
  for (size_t columns = 2; columns <= 120; ++columns) {
    SCOPED_TRACE(columns);
    const std::string line = cli::ConsoleWindow::FitLine(prefix, bar, counts, seconds, left, columns);
    EXPECT_LE(Characters(line), columns - 1) << line;
    if (line.find("1483") != std::string::npos) {
      EXPECT_NE(line.find("1483/1600"), std::string::npos) << line;
    }
    if (line.find("kalan") != std::string::npos) {
      EXPECT_NE(line.find("kalan ~4 dk 05 sn"), std::string::npos) << line;
    }
    if (line.find("12.") != std::string::npos) {
      EXPECT_NE(line.find("12.5 sn"), std::string::npos) << line;
    }
    if (line.find("[#") != std::string::npos) {
      EXPECT_NE(line.find(bar.substr(1)), std::string::npos) << line;
    }
    // The stage's number is there as soon as it fits.
    if (columns > 5) {
      EXPECT_EQ(line.rfind("[2/4]", 0), 0u) << line;
    }
  }
  // Wide enough: everything.
  EXPECT_NE(cli::ConsoleWindow::FitLine(prefix, bar, counts, seconds, left, 80).find(left), std::string::npos);
}

std::string Printed(const std::vector<transfer::StageStats>& stages, double total, const cli::SummaryClosing& closing,
                    bool rolled_back) {
  std::FILE* f = std::tmpfile();
  cli::PrintSummary(f, stages, total, closing, rolled_back);
  std::rewind(f);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

// The summary of a run stopped inside a stage: the row under way is named
// below the table; a rolled-back run shows its writes as undone, not as
// written; every line fits 80 columns.
TEST(Summary, AnInterruptedRunSaysWhichRowWasUnderWay) {
  std::vector<transfer::StageStats> stages(2);
  stages[0] = {"Reçete Tipleri", 300, 250, 50, 0, 0, 1.5};
  stages[1] = {"Ödeme Uyarıları", 232, 175, 56, 0, 1, 0.7};
  for (const bool rolled_back : {false, true}) {
    SCOPED_TRACE(rolled_back);
    cli::SummaryClosing closing;
    closing.seconds = rolled_back ? 0.2 : -1;
    closing.committed = false;
    const std::string out = Printed(stages, 2.5, closing, rolled_back);
    EXPECT_NE(out.find("\nÖdeme Uyarıları: okunan son satır işlenirken aktarım durdu; o satır yazılmadı.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Yazılan") == std::string::npos, rolled_back) << out;
    EXPECT_EQ(out.find("Geri alınan") != std::string::npos, rolled_back) << out;
    if (rolled_back) {
      EXPECT_NE(out.find("yapılan 425 yazma kaydedilmedi"), std::string::npos) << out;
    }
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_LE(Characters(out.substr(start, end - start)), 79u) << out.substr(start, end - start);
  }
}

}  // namespace
