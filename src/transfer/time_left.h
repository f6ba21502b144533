#pragma once
// An estimate of the time a run has left. Both front ends show it; it is only
// a display aid and never steers the run.
//
// A run has six phases: the four stages, the diagnosis stage's second pass
// (the stock items with a second barcode) and, in one transaction, the
// closing commit. What a row costs differs from phase to phase, and the
// proportions change with the medium (a disk with forced writes, or memory)
// and the pharmacy's size; on a machine that other work shares, the speed
// itself changes from one minute to the next, and no estimate can foresee
// that. So the estimate is a range, and its width says how far the run's own
// speed has swung:
//
// - what is left of the current phase goes by that phase's own cost per row,
//   20 % cheaper to 30 % dearer; the phases to come go by the run's cost per
//   unit of work and a range of weights measured on the sample databases;
// - the run's speed is read over stretches within phases. The rest may go as
//   fast as the fastest short stretch (a second, or a twentieth of the run):
//   a machine that has gone that fast can do so again once its other work
//   stops. It may go as slowly as the slowest long stretch (up to a quarter
//   of the time left): a stall of a few seconds hardly moves minutes of work,
//   a slow spell as long as a good part of what is left does;
// - a slow spell counts only if it ended within as long back as the time
//   left: one long past says less of what is left than the speed since, and
//   a run whose speed has settled gets a narrow range again. The fastest
//   counts however long ago it was;
// - the first tenth of each phase's rows is not read as a swing: those rows
//   cost more by themselves (a stage registers the names its later rows find;
//   a walk's first rows wait for its query);
// - the further ahead, the wider; the commit that closes a run in one
//   transaction tells nothing while it runs: it adds up to a few seconds to
//   the range, and while it runs nothing is estimated (the programs name it).
//
// What is shown: the range ("2-4 dk", its ends rounded outwards) where, at
// most sixfold, it still says something; nothing where it would not (a run
// whose speed swings more than that), or before a run has gone three seconds
// and 2 % of its work. No single figure: even on runs whose speed held, the
// remainder came out up to 45 % dearer than the speed so far said, which no
// "~2 dk" that means within a quarter holds. A range that misses the time
// really left is a wrong answer; nothing is the honest one.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "transfer/stages.h"

namespace transfer {

class TimeLeft {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kPhases = kStages.size();  // of kStages; the closing commit apart

  // Seconds per row of each phase relative to a prescription type row: the
  // expected weight, and the least and the most measured.
  struct Weights {
    std::array<double, kPhases> mid, low, high;
  };
  static const Weights kPerRowCommitWeights;
  static const Weights kOneTransactionWeights;

  // What the programs show: the range of seconds left as its text reads, in
  // round figures, and that text, "2-4 dk".
  struct Shown {
    double low, high;
    std::string text;
  };

  // A run starts with the rows of each phase of kStages (-1 unknown; a
  // missing entry counts as unknown).
  void Planned(const std::vector<long>& totals, bool one_transaction, Clock::time_point now);
  void Planned(const std::vector<long>& totals, const Weights& weights, bool closing_phase, Clock::time_point now);
  void StageStarted(const Stage& stage, Clock::time_point now);
  void Advanced(long done_in_phase, Clock::time_point now);
  // The commit that ends a run in one transaction has begun.
  void Closing(Clock::time_point now);

  // The range of seconds left; nothing when nothing can be told.
  std::optional<std::pair<double, double>> Range(Clock::time_point now) const;
  // What to show of it; nothing when nothing can be told.
  std::optional<Shown> Show(Clock::time_point now) const;
  // The text of Show, or nothing.
  std::optional<std::string> Text(Clock::time_point now) const;

 private:
  // The run's course, noted about every quarter second: seconds since the
  // start, the phase and its rows done. A phase's last note is its end.
  struct Note {
    double t;
    int phase;
    long rows;
  };
  // The least and the most seconds per unit of work over stretches of
  // `length` seconds, each within one phase, that end at `since` or later
  // (`elapsed` is now); zero and zero when there are none.
  struct Swing {
    double fastest, slowest;
  };

  double Work(size_t phase) const { return weights_.mid[phase] * static_cast<double>(totals_[phase]); }
  double WorkDone() const;
  void Mark(double t);
  Swing Stretches(double length, double since, double elapsed) const;

  std::array<long, kPhases> totals_{};
  Weights weights_{};
  bool known_ = false;
  bool closing_phase_ = false;  // the run ends with a commit of its own
  bool closing_ = false;        // and that commit is under way
  int phase_ = -1;  // of kStages, -1 before the first stage
  long done_ = 0;   // rows done in the current phase
  // The stages' start: the purge before them is over by then, whatever it took.
  Clock::time_point start_{}, phase_start_{};
  std::vector<Note> course_;
};

// A range in round figures, the low end rounded down and the high one up:
// "35-50 sn", "40 sn-2 dk", "2-4 dk", "1 sa 10 dk-2 sa".
std::string FormatDurationRange(double low, double high);

}  // namespace transfer
