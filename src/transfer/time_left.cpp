#include "time_left.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace transfer {

namespace {

// Before this, a rate says more about the engine's warming up than the run.
constexpr double kMinSeconds = 3.0;
constexpr double kMinShare = 0.02;

}  // namespace

void TimeLeft::Planned(const std::vector<long>& stage_totals, Clock::time_point now) {
  totals_ = stage_totals;
  total_ = 0;
  for (long t : totals_) {
    if (t < 0) {
      total_ = -1;
      break;
    }
    total_ += t;
  }
  before_ = 0;
  done_ = 0;
  stage_ = 0;
  second_pass_ = false;
  start_ = now;
}

void TimeLeft::StageStarted(int stage) {
  if (stage == stage_) {
    second_pass_ = true;
    return;
  }
  stage_ = stage;
  done_ = 0;
  second_pass_ = false;
  before_ = 0;
  for (int s = 1; s < stage && static_cast<size_t>(s) <= totals_.size(); ++s)
    before_ += std::max(0L, totals_[static_cast<size_t>(s - 1)]);
}

void TimeLeft::Advanced(long done_in_stage) {
  if (!second_pass_) done_ = done_in_stage;
}

std::optional<double> TimeLeft::Seconds(Clock::time_point now) const {
  if (total_ <= 0 || stage_ == 0) return std::nullopt;
  const long walked = std::min(total_, before_ + done_);
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  if (elapsed < kMinSeconds || walked < std::max(1L, static_cast<long>(std::ceil(total_ * kMinShare))))
    return std::nullopt;
  return elapsed / static_cast<double>(walked) * static_cast<double>(total_ - walked);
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
