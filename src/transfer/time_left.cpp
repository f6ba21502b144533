#include "transfer/time_left.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace transfer {

namespace {

// Before this, a rate says more about the engine's warming up and the
// machine's other work of the moment than about the run: on a machine that
// other work shares, a run of a few seconds may go ten times faster in its
// second half than in its first, which no range that says anything holds.
constexpr double kMinSeconds = 10;
constexpr double kMinShare = 0.02;
// A phase's own rate is trusted once it has run this long and this far.
constexpr double kPhaseMinSeconds = 1.0;
constexpr double kPhaseMinShare = 0.05;
// The run's speed is taken over stretches of a tenth of the run so far (at
// least three seconds); the remainder may go as fast as the fastest of them
// and as slowly as the slowest, and never counts as surer than this: 25 %
// faster (a machine's other work that ends frees it at once) and 15 % slower.
constexpr double kStretchShare = 0.10;
constexpr double kStretchMinSeconds = 3.0;
constexpr double kLeastFaster = 0.25;
constexpr double kLeastSlower = 0.15;
// How much less sure a remainder is for each run so far that it lasts.
constexpr double kAhead = 0.2;
// The closing commit of a run in one transaction: measured from a tenth of a
// second in memory to about six seconds on a disk at a real pharmacy's size.
constexpr double kClosingMostSeconds = 3.5;
constexpr double kClosingMostPerRow = 5e-5;
// One figure m where the whole range lies within a quarter of it: m <= 1.25
// low and m >= 0.75 high, which exists while high <= low * 1.25 / 0.75.
constexpr double kFigureAbove = 0.75, kFigureBelow = 1.25;
// A range wider than this factor says too little to be shown.
constexpr double kWidestRange = 6.0;
// How often the course is noted.
constexpr double kCourseStep = 0.25;

constexpr size_t kSecondPass = 4;

double Seconds(TimeLeft::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double RoundedBound(double seconds, bool up);

}  // namespace

// Measured on the sample databases at scales 0.1 to 1, on a disk with forced
// writes and in memory, with other work sharing the machine
// (docs/performance.md, "Time left"): seconds per row of each phase relative
// to a prescription type row of the same run, expected, least and most.
const TimeLeft::Weights TimeLeft::kPerRowCommitWeights = {
    {1.0, 1.2, 1.6, 1.5, 2.0}, {1.0, 0.5, 1.1, 1.0, 1.4}, {1.0, 2.0, 2.2, 2.1, 3.2}};
const TimeLeft::Weights TimeLeft::kOneTransactionWeights = {
    {1.0, 0.75, 1.1, 0.9, 1.5}, {1.0, 0.35, 0.55, 0.4, 1.0}, {1.0, 1.4, 2.3, 2.0, 2.5}};

void TimeLeft::Planned(const std::vector<long>& totals, bool one_transaction, Clock::time_point now) {
  Planned(totals, one_transaction ? kOneTransactionWeights : kPerRowCommitWeights, one_transaction, now);
}

void TimeLeft::Planned(const std::vector<long>& totals, const Weights& weights, bool closing_phase,
                       Clock::time_point now) {
  weights_ = weights;
  known_ = totals.size() >= kStages;
  totals_.fill(0);
  for (size_t i = 0; i < kStages && i < totals.size(); ++i) {
    if (totals[i] < 0) known_ = false;
    totals_[i] = std::max(0L, totals[i]);
  }
  closing_phase_ = closing_phase;
  closing_ = false;
  phase_ = -1;
  done_ = 0;
  start_ = phase_start_ = now;
  course_.clear();
}

void TimeLeft::StageStarted(int stage, Clock::time_point now) {
  const int next = stage == 4 && phase_ >= 3 ? static_cast<int>(kSecondPass) : stage - 1;
  if (phase_ < 0) start_ = now;
  phase_ = std::clamp(next, 0, static_cast<int>(kSecondPass));
  done_ = 0;
  phase_start_ = now;
  course_.emplace_back(Seconds(now - start_), WorkDone());
}

double TimeLeft::WorkDone() const {
  if (phase_ < 0) return 0;
  const auto p = static_cast<size_t>(phase_);
  double done = 0;
  for (size_t i = 0; i < p; ++i) done += Work(i);
  return done + weights_.mid[p] * static_cast<double>(std::min(done_, totals_[p]));
}

void TimeLeft::Advanced(long done_in_phase, Clock::time_point now) {
  done_ = done_in_phase;
  const double t = Seconds(now - start_);
  if (phase_ >= 0 && (course_.empty() || t - course_.back().first >= kCourseStep))
    course_.emplace_back(t, WorkDone());
}

void TimeLeft::Closing(Clock::time_point) { closing_ = true; }

std::optional<std::pair<double, double>> TimeLeft::Range(Clock::time_point now) const {
  if (!known_ || phase_ < 0 || closing_) return std::nullopt;
  const auto p = static_cast<size_t>(phase_);
  double total_work = 0;
  for (size_t i = 0; i < kStages; ++i) total_work += Work(i);
  const double done = WorkDone();
  const double elapsed = Seconds(now - start_);
  if (total_work <= 0 || done <= 0 || elapsed < kMinSeconds || done < total_work * kMinShare) return std::nullopt;
  const double rate = elapsed / done;  // seconds per unit of work

  // How far the speed swung: the rate over stretches back from now.
  double slowest = 1 + kLeastSlower, fastest = 1 - kLeastFaster;
  const double stretch = std::max(kStretchMinSeconds, kStretchShare * elapsed);
  double end_t = elapsed, end_work = done;
  for (auto it = course_.rbegin(); end_t - stretch >= 0;) {
    // The course's last note at or before the stretch's start.
    while (it != course_.rend() && it->first > end_t - stretch) ++it;
    if (it == course_.rend() || end_work <= it->second) break;
    const double r = (end_t - it->first) / (end_work - it->second) / rate;
    slowest = std::max(slowest, r);
    fastest = std::min(fastest, r);
    end_t = it->first;
    end_work = it->second;
  }

  // The current phase by its own rate once it has one; the phases to come by
  // the run's, with their weights' range.
  const long in_phase = std::min(done_, totals_[p]);
  const double rows_left = static_cast<double>(totals_[p] - in_phase);
  const double phase_elapsed = Seconds(now - phase_start_);
  const bool own = phase_elapsed >= kPhaseMinSeconds && in_phase > 0 &&
                   static_cast<double>(in_phase) >= kPhaseMinShare * static_cast<double>(totals_[p]);
  const double per_row = own ? phase_elapsed / static_cast<double>(in_phase) : rate * weights_.mid[p];
  double low = per_row * rows_left * fastest, high = per_row * rows_left * slowest;
  if (own) {
    // A phase's rows need not cost the same from its start to its end (the
    // first rows of a stage register names the later ones find; the target
    // grows; the machine's other work comes and goes): what is left may also
    // go at the phase's latest rate, give or take the least spread.
    const double from = elapsed - stretch;
    auto it = std::find_if(course_.rbegin(), course_.rend(), [&](const auto& n) { return n.first <= from; });
    if (it != course_.rend() && it->first >= elapsed - phase_elapsed && done > it->second) {
      const double latest = (elapsed - it->first) / (done - it->second) * weights_.mid[p] * rows_left;
      low = std::min(low, latest * (1 - kLeastFaster));
      high = std::max(high, latest * (1 + kLeastSlower));
    }
    // Nor need its rows so far say more than the run's: a phase that began
    // while other work held the machine goes on faster once it is gone.
    low = std::min(low, rate * weights_.mid[p] * rows_left * fastest);
    high = std::max(high, rate * weights_.mid[p] * rows_left * slowest);
  }
  for (size_t i = p + 1; i < kStages; ++i) {
    low += rate * weights_.low[i] * static_cast<double>(totals_[i]) * fastest;
    high += rate * weights_.high[i] * static_cast<double>(totals_[i]) * slowest;
  }
  // The further ahead, the less the speed so far tells: on a machine that
  // other work shares, what it does in ten minutes is not what it did in
  // the last five. A remainder twice the run so far is 40 % less sure.
  const double ahead = 1 + kAhead * std::sqrt(low * high) / elapsed;
  low /= ahead;
  high *= ahead;
  if (closing_phase_) {
    long rows = 0;
    for (long n : totals_) rows += n;
    high += kClosingMostSeconds + kClosingMostPerRow * static_cast<double>(rows);
  }
  return std::make_pair(low, high);
}

TimeLeft::Shown TimeLeft::Show(Clock::time_point now) const {
  Shown shown;
  const auto range = Range(now);
  if (!range) return shown;
  const auto [low, high] = *range;
  // The middle of the figures that are within a quarter of every point, as
  // it reads: in whole seconds, which a few seconds left do not allow.
  const double figure = std::ceil((kFigureAbove * high + kFigureBelow * low) / 2);
  if (figure >= kFigureAbove * high && figure <= kFigureBelow * low) {
    shown.low = figure;
    shown.text = "~" + FormatDuration(figure);
  } else if (high <= low * kWidestRange) {
    shown.low = RoundedBound(low, false);
    shown.high = RoundedBound(high, true);
    shown.text = FormatDurationRange(low, high);
  }
  return shown;
}

std::optional<std::string> TimeLeft::Text(Clock::time_point now) const {
  Shown shown = Show(now);
  if (!shown.low) return std::nullopt;
  return shown.text;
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

namespace {

// A bound of a range in round figures: seconds (in fives from ten on) under a
// minute, whole minutes under an hour, tens of minutes beyond; `up` rounds up.
double RoundedBound(double seconds, bool up) {
  auto round_to = [up](double v, double unit) { return (up ? std::ceil(v / unit) : std::floor(v / unit)) * unit; };
  const double s = std::max(0.0, seconds);
  if (s < 60 && (!up || round_to(s, 5) < 60)) return s < 10 ? round_to(s, 1) : round_to(s, 5);
  if (s < 3600 && (!up || round_to(s, 60) < 3600)) return std::max(60.0, round_to(s, 60));
  return round_to(s, 600);
}

std::string RoundBound(double seconds, bool up) {
  const double s = RoundedBound(seconds, up);
  char buf[48];
  if (s < 60) {
    std::snprintf(buf, sizeof buf, "%.0f sn", s);
  } else if (s < 3600) {
    std::snprintf(buf, sizeof buf, "%.0f dk", s / 60);
  } else {
    const long m = std::lround(s / 60);
    if (m % 60 == 0)
      std::snprintf(buf, sizeof buf, "%ld sa", m / 60);
    else
      std::snprintf(buf, sizeof buf, "%ld sa %02ld dk", m / 60, m % 60);
  }
  return buf;
}

// "2 dk" -> its unit, to write "2-4 dk" rather than "2 dk-4 dk".
std::string Unit(const std::string& bound) { return bound.substr(bound.find(' ')); }

}  // namespace

std::string FormatDurationRange(double low, double high) {
  std::string from = RoundBound(low, false), to = RoundBound(high, true);
  if (Unit(from) == Unit(to) && Unit(to).find("sa ") == std::string::npos && from.find("sa ") == std::string::npos)
    from = from.substr(0, from.find(' '));
  return from + "-" + to;
}

}  // namespace transfer
