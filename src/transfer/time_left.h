#pragma once
// An estimate of the time a run has left, from the source rows it has walked
// so far against the rows its stages will walk. Both front ends show it; it
// is only a display aid and never steers the run.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace transfer {

class TimeLeft {
 public:
  using Clock = std::chrono::steady_clock;

  // A run starts with the source rows of its stages (1 to 4; -1 unknown).
  void Planned(const std::vector<long>& stage_totals, Clock::time_point now);
  // `stage` counts 1 to 4; the diagnosis stage's second pass repeats 4 and
  // walks no planned rows.
  void StageStarted(int stage);
  void Advanced(long done_in_stage);

  // Seconds left, once enough of the run has gone by to tell: a few seconds
  // and a few percent of its rows. Nothing when the plan is not known.
  std::optional<double> Seconds(Clock::time_point now) const;

 private:
  std::vector<long> totals_;
  long total_ = -1;   // all planned rows; -1 when any stage is unknown
  long before_ = 0;   // planned rows of the stages already walked
  long done_ = 0;     // rows walked in the current stage
  int stage_ = 0;
  bool second_pass_ = false;
  Clock::time_point start_{};
};

// "1 sa 02 dk", "2 dk 05 sn", "40 sn": minutes and seconds, hours when it
// takes that long; rounded up to whole seconds.
std::string FormatDuration(double seconds);

}  // namespace transfer
