#pragma once
// "The modes agree": one run of the engine in a mode, on a copy of a
// pharmacy's two databases, with everything a run gives that can be seen
// from outside the engine; and the comparison of a run in one transaction
// or a check with the default mode's run on the same files.
//
// What a run gives, for the comparison:
//  - the target's tables (every user table, every stored column, the keys
//    included) and where its generators stand, read before and after;
//  - the window's record in order: statuses, boxes, the stock item told
//    before each failed write's box, the stages' starts, the run's closing
//    phase and its end (not the rows walked, StageAdvanced: in batches the
//    walk runs ahead of what the window is shown, by design; nor the totals,
//    which this window does not ask for);
//  - each stage's figures (walked, written, skipped, failed, interrupted);
//  - what a run observer hears: failed writes with their stock items,
//    unmatched barcodes, the second barcodes walked;
//  - how the run ended: RunEnd, the error that escaped, the failure boxes,
//    the target's state;
//  - the check's report, held against what the default mode's run changed
//    (rows per table before and after, added, removed, kept; prescription
//    types; generators), its failed writes and the source rows it matched
//    to no stock item.
// Where a mode must give something else than the default mode, the reason
// stands in Expected() (modes.cpp), and only there.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "snapshot.h"
#include "support.h"
#include "transfer/check.h"
#include "transfer/engine.h"
#include "transfer/error_texts.h"

namespace modes {

using transfer::RunMode;

// "default mode", "one transaction", "check".
std::string ModeName(RunMode mode);

// What a database holds, as the comparison reads it.
struct Target {
  // Every user table with every stored column, keys included. A table that
  // code page 1254 cannot show is read with its other-charset text columns
  // as bytes; one that cannot be read at all holds one row saying why.
  support::Snapshot tables;
  // "NAME=value" for every user generator, by name.
  std::vector<std::string> generators;
  // The rows as the check counts them, without keys (see CheckReport):
  // "URUNUYARI", "URUNTESHIS", "ENDIKASYON" (by stock code and indication
  // name, or key where the name is missing), "STOKTANIM" (indication names),
  // and "STOK" (code|name|RECTIP).
  support::Snapshot content;
};

struct Options {
  // The server the target is reached through (EczConfig.ini's ServerName,
  // e.g. "127.0.0.1/3050"); empty: the file itself, on the embedded engine.
  std::string server;
  // Does the run: `run()` is the whole run in its mode, on the copy in
  // `folder` (ending in a separator), for tests that hold something of
  // their own while it runs (another user's lock).
  std::function<void(const std::string& folder, const std::function<void()>& run)> around;
};

// One run in one mode.
struct Outcome {
  RunMode mode = RunMode::kPerRowCommit;
  // The copy the run worked on, kept for the test's own questions.
  std::shared_ptr<support::TempDir> dir;
  std::string target;  // the target as a connection names it (server:path or a file)
  Target before, after;

  // The window's record: "status|…", "box|caption|text", "enable|0/1",
  // "focus" (as support::RecordingWindow), and "product|code|name|barcode"
  // before a failed write's box, "stage|n|name|total" at a stage's start,
  // "closing|1/0" when a run in one transaction commits / rolls back,
  // "ended" when the run's end is shown.
  std::vector<std::string> events;
  std::vector<transfer::StageStats> stats;
  // The run observer's: "stage|code|name|barcode|box" per failed write (a
  // check's from its report), and "unmatched|stage|barcode",
  // "second|barcode" (not for a check, which is the observer itself).
  std::vector<std::string> failures;
  std::vector<std::string> observed;

  bool opened = false;  // OpenTargetDatabase's answer
  transfer::RunEnd end = transfer::RunEnd::kNone;
  bool escaped = false;
  std::string error;  // what escaped the run
  // Its kind and the operator's line about it (transfer::ExplainError),
  // which names the stock item where the error is about one.
  transfer::ErrorKind kind = transfer::ErrorKind::kOther;
  std::string explained;
  long failure_boxes = 0;
  transfer::TargetState state = transfer::TargetState::kUnchanged;
  std::optional<transfer::CheckReport> report;  // a check's

  // The record as support::RecordingWindow keeps it (statuses, boxes, the
  // button, the focus), for expectations written out by hand.
  std::vector<std::string> Shown() const;
  std::vector<std::string> Boxes() const;     // "caption|text"
  std::vector<std::string> Statuses() const;  // every status text
  // "name|walked|written|skipped|failed|interrupted" per stage.
  std::vector<std::string> Figures() const;
  // A query on the target as the run left it.
  std::vector<std::string> Rows(const std::string& sql) const;
};

// Reads a target as the comparison sees it.
Target Read(support::Conn& target);

// One run in `mode` on a fresh copy of ECZANE.FDB and DATA.FDB in `filled`:
// the engine opens the target as the copy's EczConfig.ini says, and runs;
// for a check, transfer::Check runs it as the console does.
Outcome RunIn(const std::filesystem::path& filled, RunMode mode, const Options& options = {});

// What `mode` must give where the default mode gave `per_row`: the same,
// but for what differs by mode for a reason, which is said there. The rest
// (the start, the opening, the run's end, the error) is the default mode's
// in every mode.
struct Expectation {
  std::vector<std::string> events;
  support::Snapshot tables;
  std::vector<std::string> generators;
  std::vector<std::string> figures;
  std::vector<std::string> failures;
  std::vector<std::string> observed;
  long failure_boxes;
  transfer::TargetState state;
};
Expectation Expected(const Outcome& per_row, RunMode mode);

// Expects `other` to give what Expected() says, and a check's report to
// give the figures of what the default mode changed.
void ExpectAgree(const Outcome& per_row, const Outcome& other);

// Lists that must be equal: the first place where they part, not two dumps.
void ExpectSameList(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                    const std::string& what);

// The three modes on copies of the same files; the other two checked
// against the default mode.
struct Runs {
  Outcome per_row, single, check;
  const Outcome& in(RunMode mode) const;
};
Runs RunEveryMode(const std::filesystem::path& filled, const Options& options = {});

class Program;

// The three modes for many runs, each with an engine kept on a copy of the
// target of its own (as a pharmacy's program runs again and again), all
// three reading one source: for many small fixtures, where preparing the
// engines anew for each would cost more than the runs. Before the runs,
// `fill_source` sets the source once and `fill_target` each copy's target;
// it must leave the three alike, the tables the runs write included
// (ExpectAgree checks that they start alike). One source, so that its rows
// come in the same order to every mode.
class Programs {
 public:
  explicit Programs(const std::filesystem::path& filled, const Options& options = {});
  ~Programs();
  Programs(const Programs&) = delete;
  Programs& operator=(const Programs&) = delete;
  Runs RunEveryMode(const std::function<void(support::Conn& target)>& fill_target,
                    const std::function<void(support::Conn& source)>& fill_source);

 private:
  std::vector<std::unique_ptr<Program>> programs_;
};

}  // namespace modes
