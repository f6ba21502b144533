#pragma once
// The measured side of the benchmark: one whole transfer run in this process,
// and one sample generation. Each prints its figures as a single line
// "RESULT key=value ..." for the parent process to read.
#include <map>
#include <string>

namespace bench {

// How a measured run differs from the program as shipped.
struct RunMode {
  // Every open or execute prepares its statement again.
  bool naive = false;
  // Off only for the what-if figure of a run without forced writes: both
  // files are attached with forced writes switched off.
  bool forced_writes = true;
  // The engine in transfer::RunMode::kSingleTransaction: the purge and every
  // write in one transaction, committed once at the end.
  bool single = false;
  // Above zero when the target is reached through a Firebird server (the
  // EczConfig.ini of the copy names it): that server's process, whose
  // processor time, page writes and memory are read from /proc at every stage
  // start. The source, DATA.FDB beside the program, stays embedded, as the
  // program attaches it.
  int server_pid = 0;
};

// One transfer run on the pharmacy in `folder` (EczConfig.ini, ECZANE.FDB,
// DATA.FDB), through the engine with a window that does nothing.
// Returns the process exit status.
int RunOne(const std::string& folder, const RunMode& mode);

// What one written row costs in the target of the pharmacy in `folder`, by
// pattern: the program's commit-retaining, insert, commit-retaining (each step
// timed), one commit per insert, one commit per hundred inserts, and the
// program's pattern with forced writes off. `rows` inserts per pattern.
int WriteCosts(const std::string& folder, long rows);

// Generates the sample databases of `scale` into `folder`.
int GenerateOne(const std::string& folder, double scale, unsigned long long seed);

// The figures of a RESULT line; empty when the text holds none.
std::map<std::string, double> ParseResult(const std::string& output);

// Stages of a run as the figures name them, in run order: the set-up and
// purge before the first stage, the four stages (the diagnoses in their two
// passes), and the commit at the end (in one transaction; empty per row).
inline constexpr const char* kSegments[] = {"purge", "s1", "s2", "s3", "s4", "s5", "end"};
inline constexpr int kSegmentCount = 7;

}  // namespace bench
