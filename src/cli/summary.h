#pragma once
// The per-stage summary that ends a console run.
#include <cstdio>
#include <string>
#include <vector>

#include "engine.h"

namespace cli {

// One line per stage: source rows walked, rows written, rows skipped, writes
// failed and its time; then the totals, with `run_seconds` as the whole run's
// time (the purge included).
void PrintSummary(std::FILE* out, const std::vector<transfer::StageStats>& stages, double run_seconds);

}  // namespace cli
