#pragma once
// The per-stage summary that ends a console run.
#include <cstdio>
#include <string>
#include <vector>

#include "transfer/engine.h"

namespace cli {

struct SummaryClosing {
  double seconds = -1;     // the closing commit or rollback of one transaction; negative: none
  bool committed = true;   // a commit (else a rollback)
};

// One line per stage: source rows walked, rows written, rows skipped, writes
// failed and its time; the closing of a run in one transaction; then the
// totals, with `run_seconds` as the whole run's time (the purge included).
// `rolled_back`: the run's writes were all undone (one transaction that did
// not complete), so their column is titled as undone, not as written. A
// stage cut short with a row under way (StageStats::interrupted) is named
// below the table: its read is written + skipped + failed + that one row.
void PrintSummary(std::FILE* out, const std::vector<transfer::StageStats>& stages, double run_seconds,
                  const SummaryClosing& closing = {}, bool rolled_back = false);

}  // namespace cli
