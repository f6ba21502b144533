#include "time_left.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace transfer {

namespace {

// Before this, a rate says more about the engine's warming up than the run.
constexpr double kMinSeconds = 1.5;
constexpr double kMinShare = 0.02;
// A phase's own rate is trusted once it has run this long and this far.
constexpr double kPhaseMinSeconds = 1.0;
constexpr double kPhaseMinShare = 0.05;

constexpr size_t kSecondPass = 4;
constexpr size_t kClosing = 5;

}  // namespace

// Measured on the sample databases at scales 0.2 and 1, on a disk with
// forced writes and on tmpfs (docs/performance.md, "Time left"): the seconds
// a phase took per row, relative to a prescription type row, at a real
// pharmacy's size on a disk: the program's own case (a diagnosis row costs
// three and a half prescription type rows there: its lookup walks more of a
// larger stock table, its write a text blob; the commit that closes a run in
// one transaction writes out every page the run changed). In memory the
// phases weigh otherwise, and the estimate is further off there. The closing
// is priced per row of the whole run.
const TimeLeft::Weights TimeLeft::kPerRowCommitWeights = {1.0, 1.75, 2.3, 3.45, 4.0, 0.0};
const TimeLeft::Weights TimeLeft::kOneTransactionWeights = {1.0, 1.6, 2.0, 2.7, 5.0, 1.2};

void TimeLeft::Planned(const std::vector<long>& totals, bool one_transaction, Clock::time_point now) {
  Planned(totals, one_transaction ? kOneTransactionWeights : kPerRowCommitWeights, one_transaction, now);
}

void TimeLeft::Planned(const std::vector<long>& totals, const Weights& weights, bool closing_phase,
                       Clock::time_point now) {
  weights_ = weights;
  known_ = totals.size() >= kSecondPass + 1;
  totals_.fill(0);
  long rows = 0;
  for (size_t i = 0; i <= kSecondPass && i < totals.size(); ++i) {
    if (totals[i] < 0) known_ = false;
    totals_[i] = std::max(0L, totals[i]);
    rows += totals_[i];
  }
  // The closing's cost grows with what the transaction holds.
  totals_[kClosing] = closing_phase ? rows : 0;
  phase_ = -1;
  done_ = 0;
  start_ = phase_start_ = now;
}

void TimeLeft::StageStarted(int stage, Clock::time_point now) {
  const int next = stage == 4 && phase_ >= 3 ? static_cast<int>(kSecondPass) : stage - 1;
  phase_ = std::clamp(next, 0, static_cast<int>(kClosing));
  done_ = 0;
  phase_start_ = now;
}

void TimeLeft::Advanced(long done_in_phase) { done_ = done_in_phase; }

void TimeLeft::Closing(Clock::time_point now) {
  phase_ = static_cast<int>(kClosing);
  done_ = 0;
  phase_start_ = now;
}

double TimeLeft::Work(size_t phase) const { return weights_[phase] * static_cast<double>(totals_[phase]); }

std::optional<double> TimeLeft::Seconds(Clock::time_point now) const {
  if (!known_ || phase_ < 0) return std::nullopt;
  const auto p = static_cast<size_t>(phase_);
  double total_work = 0, work_done = 0;
  for (size_t i = 0; i < kPhases; ++i) {
    total_work += Work(i);
    if (i < p) work_done += Work(i);
  }
  if (total_work <= 0) return std::nullopt;
  const long in_phase = std::min(done_, totals_[p]);
  work_done += weights_[p] * static_cast<double>(in_phase);
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  if (elapsed < kMinSeconds || work_done < total_work * kMinShare || work_done <= 0) return std::nullopt;
  // The closing reports no rows: the rate is the one it started with.
  const double per_work =
      (p == kClosing ? std::chrono::duration<double>(phase_start_ - start_).count() : elapsed) / work_done;

  // The current phase: its own rate once it has one; the closing's expected
  // time counts down.
  const double phase_elapsed = std::chrono::duration<double>(now - phase_start_).count();
  double left;
  if (p == kClosing) {
    left = std::max(0.0, per_work * Work(p) - phase_elapsed);
  } else if (phase_elapsed >= kPhaseMinSeconds && in_phase > 0 &&
             static_cast<double>(in_phase) >= kPhaseMinShare * static_cast<double>(totals_[p])) {
    left = phase_elapsed / static_cast<double>(in_phase) * static_cast<double>(totals_[p] - in_phase);
  } else {
    left = per_work * weights_[p] * static_cast<double>(totals_[p] - in_phase);
  }
  for (size_t i = p + 1; i < kPhases; ++i) left += per_work * Work(i);
  return left;
}

std::string FormatDuration(double seconds) {
  const long s = std::max(0L, static_cast<long>(std::ceil(seconds)));
  char buf[48];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld sa %02ld dk", s / 3600, (s % 3600) / 60);
  else if (s >= 60)
    std::snprintf(buf, sizeof buf, "%ld dk %02ld sn", s / 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld sn", s);
  return buf;
}

}  // namespace transfer
