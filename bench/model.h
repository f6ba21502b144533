#pragma once
// What a run needs of the client library beyond the per-stage model that a
// measured run reports (bench/measure.cpp): the calls and prepares that do
// not depend on which rows match. Applied by the benchmark to every run's
// figures before they are summed up, so that the verdict compares what a
// run made with everything the algorithm asks for.
#include <map>
#include <string>

namespace bench {

// Figures of the source in `folder` that the model needs, read once per
// scale (the source is the same for every run): prints one RESULT line with
// walk_blob_calls, the client calls that reading every diagnosis text once
// takes. Returns the process exit status.
int SourceCounts(const std::string& folder);

// Completes a run's figures: `expected` and `purge.expected` with the calls
// the model of measure.cpp leaves out, and `prepares_needed`, the prepares
// the run needs (single: the engine in one transaction). `source` is
// SourceCounts's RESULT.
void CompleteModel(std::map<std::string, double>& figures, const std::map<std::string, double>& source, bool single);

}  // namespace bench
