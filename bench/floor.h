#pragma once
// The engine's own floor for the changes a run makes: the least that the
// database engine itself must do to go from the target as it was before a
// run to the target as a complete run leaves it, with the source read once.
// Its starting file is the target as it was, plus tables of the benchmark's
// own (BENCH_FLOOR_*) holding the final rows of a complete run; the timed
// part, in one transaction, is the purge's own statements, the same rows
// inserted from those tables with the same keys, the prescription types of
// the stock items the run changes, and the four source tables read whole.
#include <string>

namespace bench {

// Adds the BENCH_FLOOR_* tables to the target of the pharmacy in `folder`
// (the target as it was before a run) and fills them from the target in
// `done` (the same target after a complete run). Prints one RESULT line with
// the rows held. Returns the process exit status.
int PrepareFloor(const std::string& folder, const std::string& done);

// The timed floor on the pharmacy in `folder` (prepared by PrepareFloor),
// forced writes on as in the program's runs unless `forced_writes` is
// false. Prints one RESULT line: wall (from the source's attach to both
// commits, as a run's wall spans RunTransfer), its parts, the rows written,
// processor time, page writes, client calls, peak memory.
int RunFloor(const std::string& folder, bool forced_writes);

}  // namespace bench
