#pragma once
// An estimate of the time a run has left. Both front ends show it; it is only
// a display aid and never steers the run.
//
// A run has six phases: the four stages, the diagnosis stage's second pass
// (the stock items with a second barcode) and, in one transaction, the
// closing commit. What a row costs differs from phase to phase, and the
// proportions change with the medium (a disk with forced writes, or memory)
// and the pharmacy's size; on a machine that other work shares, the speed
// itself changes from one minute to the next. So the estimate is a range:
// what is left of the current phase reaches from the cheapest to the
// dearest of that phase's own rate, its latest rate and the run's rate at the
// phase's weight (the rows of one stage need not cost the same throughout,
// and a phase's first rows tell least); the phases to come go by the run's
// rate so far and a range of weights measured on the sample databases; and
// the whole is widened by how far the run's speed has swung so far (its rate
// over stretches of a tenth of the run) and by how far ahead it reaches. The
// commit that closes a run in one transaction tells nothing while it runs:
// it adds up to a few seconds to the range, and while it runs nothing is
// estimated (the programs name it instead).
//
// What is shown: one figure where, as it reads in whole seconds, every point
// of the range lies within a quarter of it; the range itself ("2-4 dk", its
// ends rounded outwards) where it is wider but, at most sixfold, still says
// something; nothing where it would not, or before a run has gone ten
// seconds and 2 % of its work. A range that misses the time really left
// is a wrong answer; nothing is the honest one.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace transfer {

class TimeLeft {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kStages = 5;  // four stages and the second pass

  // Seconds per row of each phase relative to a prescription type row: the
  // expected weight, and the least and the most measured.
  struct Weights {
    std::array<double, kStages> mid, low, high;
  };
  static const Weights kPerRowCommitWeights;
  static const Weights kOneTransactionWeights;

  // What the programs show: the range of seconds left as its text reads, in
  // round figures (`low` alone when it is one figure; neither when nothing is
  // shown), and that text, "~2 dk 05 sn" or "2-4 dk".
  struct Shown {
    std::optional<double> low, high;
    std::string text;
  };

  // A run starts with the rows of its stages (1 to 4), then the stock items
  // of the second pass (-1 unknown; a missing entry counts as unknown).
  void Planned(const std::vector<long>& totals, bool one_transaction, Clock::time_point now);
  void Planned(const std::vector<long>& totals, const Weights& weights, bool closing_phase, Clock::time_point now);
  // `stage` counts 1 to 4; the diagnosis stage's second pass repeats 4.
  void StageStarted(int stage, Clock::time_point now);
  void Advanced(long done_in_phase, Clock::time_point now);
  // The commit that ends a run in one transaction has begun.
  void Closing(Clock::time_point now);

  // The range of seconds left; nothing when nothing can be told.
  std::optional<std::pair<double, double>> Range(Clock::time_point now) const;
  // What to show of it.
  Shown Show(Clock::time_point now) const;
  // The text of Show, or nothing.
  std::optional<std::string> Text(Clock::time_point now) const;

 private:
  double Work(size_t phase) const { return weights_.mid[phase] * static_cast<double>(totals_[phase]); }
  double WorkDone() const;

  std::array<long, kStages> totals_{};
  Weights weights_{};
  bool known_ = false;
  bool closing_phase_ = false;  // the run ends with a commit of its own
  bool closing_ = false;        // and that commit is under way
  int phase_ = -1;  // 0..4, -1 before the first stage
  long done_ = 0;   // rows done in the current phase
  // The stages' start: the purge before them is over by then, whatever it took.
  Clock::time_point start_{}, phase_start_{};
  // (seconds since the start, weighted rows done) about every quarter second.
  std::vector<std::pair<double, double>> course_;
};

// "1 sa 02 dk", "2 dk 05 sn", "40 sn": minutes and seconds, hours when it
// takes that long; rounded up to whole seconds.
std::string FormatDuration(double seconds);

// A range in round figures, the low end rounded down and the high one up:
// "35-50 sn", "40 sn-2 dk", "2-4 dk", "1 sa 10 dk-2 sa".
std::string FormatDurationRange(double low, double high);

}  // namespace transfer
