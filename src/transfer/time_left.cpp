#include "transfer/time_left.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace transfer {

namespace {

// Before this, a rate says more about the engine's warming up than about the
// run, and there are not yet three stretches of a second to tell how far the
// speed swings.
constexpr double kMinSeconds = 3;
constexpr double kMinShare = 0.02;
// A phase's own cost per row is trusted once it has run this long and this far.
constexpr double kPhaseMinSeconds = 1.0;
constexpr double kPhaseMinShare = 0.05;
// What is left of the current phase at its own cost, never surer than this
// much cheaper and dearer: the rows of one stage need not cost the same
// throughout, and the machine's other work comes and goes.
constexpr double kLeastFaster = 0.20;
constexpr double kLeastSlower = 0.30;
// Stretches: the short ones, for how fast the run has gone, a twentieth of
// the run so far; the long ones, for how slowly, a quarter of the time left
// but at most a fifth of the run so far; none shorter than a second.
constexpr double kShortShare = 0.05;
constexpr double kLongShareOfLeft = 0.25;
constexpr double kLongShare = 0.20;
constexpr double kStretchMinSeconds = 1.0;
// A slow spell counts for as long back as the time left, and at least this long.
constexpr double kLookBackMinSeconds = 5.0;
// A phase's first rows that are not read as a swing.
constexpr double kWarmShare = 0.10;
// How much less sure a remainder is for each run so far that it lasts.
constexpr double kAhead = 0.1;
// The closing commit of a run in one transaction: measured from a tenth of a
// second in memory to about six seconds on a disk at a real pharmacy's size.
constexpr double kClosingMostSeconds = 3.5;
constexpr double kClosingMostPerRow = 5e-5;
// A range wider than this factor says too little to be shown.
constexpr double kWidestRange = 6.0;
// How often the course is noted.
constexpr double kCourseStep = 0.25;

double Seconds(TimeLeft::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double RoundedBound(double seconds, bool up);

}  // namespace

namespace {

// The stages' weights (stages.h), expected, least and most
// (docs/performance.md, "Time left"). Per row: measured on the sample
// databases at scales 0.1 and 1, on a disk with forced writes and in memory,
// on runs whose speed held; the least and the most are how far a phase's cost
// came from what the phases before it foretold. In one transaction: measured
// at scales 0.1 to 1 on a slower machine, whose runs were long enough to tell.
TimeLeft::Weights WeightsOf(RowWeight Stage::*mode) {
  TimeLeft::Weights w{};
  for (const Stage& stage : kStages) {
    w.mid[stage.phase] = (stage.*mode).mid;
    w.low[stage.phase] = (stage.*mode).low;
    w.high[stage.phase] = (stage.*mode).high;
  }
  return w;
}

}  // namespace

const TimeLeft::Weights TimeLeft::kPerRowCommitWeights = WeightsOf(&Stage::per_row_commit);
const TimeLeft::Weights TimeLeft::kOneTransactionWeights = WeightsOf(&Stage::one_transaction);


void TimeLeft::Planned(const std::vector<long>& totals, bool one_transaction, Clock::time_point now) {
  Planned(totals, one_transaction ? kOneTransactionWeights : kPerRowCommitWeights, one_transaction, now);
}

void TimeLeft::Planned(const std::vector<long>& totals, const Weights& weights, bool closing_phase,
                       Clock::time_point now) {
  weights_ = weights;
  known_ = totals.size() >= kPhases;
  totals_.fill(0);
  for (size_t i = 0; i < kPhases && i < totals.size(); ++i) {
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

void TimeLeft::StageStarted(const Stage& stage, Clock::time_point now) {
  if (phase_ < 0) start_ = now;
  const double t = Seconds(now - start_);
  if (phase_ >= 0) Mark(t);  // the end of the phase before
  phase_ = static_cast<int>(stage.phase);
  done_ = 0;
  phase_start_ = now;
  Mark(t);
}

void TimeLeft::Mark(double t) { course_.push_back({t, phase_, done_}); }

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
  if (phase_ >= 0 && (course_.empty() || t - course_.back().t >= kCourseStep)) Mark(t);
}

void TimeLeft::Closing(Clock::time_point) { closing_ = true; }

TimeLeft::Swing TimeLeft::Stretches(double length, double since, double elapsed) const {
  Swing swing{0, 0};
  // Back from now, phase by phase; a stretch starts at the last note at or
  // before its length back from its end and ends where the one after it starts.
  Note end{elapsed, phase_, done_};
  size_t i = course_.size();
  while (i > 0 && end.t >= since) {
    const Note& start = course_[i - 1];
    if (start.phase != end.phase) {
      // The phase before: its stretches end at its own last note.
      end = start;
      --i;
      continue;
    }
    if (start.t > end.t - length) {
      --i;
      continue;
    }
    const auto phase = static_cast<size_t>(start.phase);
    if (static_cast<double>(start.rows) < kWarmShare * static_cast<double>(totals_[phase])) {
      // The phase's first rows: on to the phase before.
      while (i > 0 && course_[i - 1].phase == end.phase) --i;
      if (i > 0) end = course_[i - 1];
      continue;
    }
    if (end.rows > start.rows) {
      const double cost = (end.t - start.t) / (static_cast<double>(end.rows - start.rows) * weights_.mid[phase]);
      swing.fastest = swing.fastest > 0 ? std::min(swing.fastest, cost) : cost;
      swing.slowest = std::max(swing.slowest, cost);
    }
    end = start;
  }
  return swing;
}

std::optional<std::pair<double, double>> TimeLeft::Range(Clock::time_point now) const {
  if (!known_ || phase_ < 0 || closing_) return std::nullopt;
  const auto p = static_cast<size_t>(phase_);
  double total_work = 0;
  for (size_t i = 0; i < kPhases; ++i) total_work += Work(i);
  const double done = WorkDone();
  const double elapsed = Seconds(now - start_);
  if (total_work <= 0 || done <= 0 || elapsed < kMinSeconds || done < total_work * kMinShare) return std::nullopt;
  const double rate = elapsed / done;  // seconds per unit of work

  // The current phase at its own cost per row once it has one; the phases to
  // come at the run's cost per unit of work, with their weights' range.
  const long in_phase = std::min(done_, totals_[p]);
  const double rows_left = static_cast<double>(totals_[p] - in_phase);
  const double phase_elapsed = Seconds(now - phase_start_);
  const bool own = phase_elapsed >= kPhaseMinSeconds && in_phase > 0 &&
                   static_cast<double>(in_phase) >= kPhaseMinShare * static_cast<double>(totals_[p]);
  const double per_row = own ? phase_elapsed / static_cast<double>(in_phase) : rate * weights_.mid[p];
  double ahead_mid = 0, ahead_low = 0, ahead_high = 0;
  for (size_t i = p + 1; i < kPhases; ++i) {
    ahead_mid += Work(i);
    ahead_low += weights_.low[i] * static_cast<double>(totals_[i]);
    ahead_high += weights_.high[i] * static_cast<double>(totals_[i]);
  }
  const double middle = per_row * rows_left + rate * ahead_mid;

  // How far the speed has swung.
  // The fastest over the whole run: a machine that has gone that fast can do
  // so again, however long ago, once its other work stops. The slowest over as
  // long back as the time left.
  const Swing fast = Stretches(std::max(kStretchMinSeconds, kShortShare * elapsed), 0, elapsed);
  const Swing slow =
      Stretches(std::max(kStretchMinSeconds, std::min(kLongShareOfLeft * middle, kLongShare * elapsed)),
                elapsed - std::max(kLookBackMinSeconds, middle), elapsed);
  double fastest = 1, slowest = 1;  // relative to the run's rate
  for (double cost : {fast.fastest, slow.fastest})
    if (cost > 0) fastest = std::min(fastest, cost / rate);
  slowest = std::max(slowest, slow.slowest / rate);

  double low, high;
  if (own) {
    // Its own cost, or the run's at its weight as fast and as slowly as the
    // run has gone: a phase that began while other work held the machine
    // goes on faster once it is gone.
    low = rows_left * std::min(per_row * (1 - kLeastFaster), rate * weights_.mid[p] * fastest);
    high = rows_left * std::max(per_row * (1 + kLeastSlower), rate * weights_.mid[p] * slowest);
  } else {
    // Nor is one whose cost is not known yet.
    low = rows_left * rate * weights_.low[p] * std::min(fastest, 1 - kLeastFaster);
    high = rows_left * rate * weights_.high[p] * std::max(slowest, 1 + kLeastSlower);
  }
  // The phases to come by their weights' range, as fast and as slowly as
  // the run has gone.
  low += rate * ahead_low * fastest;
  high += rate * ahead_high * slowest;
  // The further ahead, the less the speed so far tells: on a machine that
  // other work shares, what it does in ten minutes is not what it did in
  // the last five. A remainder twice the run so far is 20 % less sure.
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

std::optional<TimeLeft::Shown> TimeLeft::Show(Clock::time_point now) const {
  const auto range = Range(now);
  if (!range || range->second > range->first * kWidestRange) return std::nullopt;
  const auto [low, high] = *range;
  return Shown{RoundedBound(low, false), RoundedBound(high, true), FormatDurationRange(low, high)};
}

std::optional<std::string> TimeLeft::Text(Clock::time_point now) const {
  auto shown = Show(now);
  if (!shown) return std::nullopt;
  return std::move(shown->text);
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
