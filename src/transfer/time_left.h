#pragma once
// An estimate of the time a run has left. Both front ends show it; it is only
// a display aid and never steers the run.
//
// A run has six phases: the four stages, the diagnosis stage's second pass
// (the stock items with a second barcode) and, in one transaction, the
// closing commit or rollback. A row costs more in some phases than in others
// (a diagnosis row writes a text blob; a prescription type row mostly misses),
// so each phase's rows carry a weight measured on the sample databases, per
// way of committing. Until a phase has a rate of its own, its rows are priced
// at the run's rate per weight so far; once it has one, its own rate prices
// what is left of it.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace transfer {

class TimeLeft {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kPhases = 6;  // four stages, the second pass, the closing

  // Seconds per row of each phase, relative to one another; the closing is
  // priced per row of the whole run.
  using Weights = std::array<double, kPhases>;
  static const Weights kPerRowCommitWeights;
  static const Weights kOneTransactionWeights;

  // A run starts with the rows of its stages (1 to 4), then the stock items
  // of the second pass (-1 unknown; a missing entry counts as unknown).
  void Planned(const std::vector<long>& totals, bool one_transaction, Clock::time_point now);
  void Planned(const std::vector<long>& totals, const Weights& weights, bool closing_phase, Clock::time_point now);
  // `stage` counts 1 to 4; the diagnosis stage's second pass repeats 4.
  void StageStarted(int stage, Clock::time_point now);
  void Advanced(long done_in_phase);
  // The commit or rollback that ends a run in one transaction has begun.
  void Closing(Clock::time_point now);

  // Seconds left, once enough of the run has gone by to tell: a few seconds
  // and a few percent of its work. Nothing when the plan is not known.
  std::optional<double> Seconds(Clock::time_point now) const;

 private:
  double Work(size_t phase) const;  // weighted rows of a whole phase

  std::array<long, kPhases> totals_{};
  Weights weights_{};
  bool known_ = false;
  int phase_ = -1;         // 0..5, -1 before the first stage
  long done_ = 0;          // rows done in the current phase
  Clock::time_point start_{}, phase_start_{};
};

// "1 sa 02 dk", "2 dk 05 sn", "40 sn": minutes and seconds, hours when it
// takes that long; rounded up to whole seconds.
std::string FormatDuration(double seconds);

}  // namespace transfer
