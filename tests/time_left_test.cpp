// The estimate of a run's time left, on a clock the test moves itself.
#include <gtest/gtest.h>

#include <sstream>

#include "transfer/time_left.h"

using transfer::FormatDurationRange;
using transfer::TimeLeft;

namespace {

using Clock = TimeLeft::Clock;

// Every phase weighs the same, and no phase's weight is in doubt.
const TimeLeft::Weights kEven = {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}};

// A phase of the run, by its place in transfer::kStages.
const transfer::Stage& Phase(size_t p) { return transfer::kStages.at(p); }

Clock::time_point At(double s) {
  return Clock::time_point{} + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Walks `rows` rows of a phase from `from` at `per_row` seconds each, telling
// the estimate every ten rows (counted on from `before`, the rows of the
// phase done already); returns the time at the end.
double Walk(TimeLeft& left, double from, long rows, double per_row, long before = 0) {
  for (long done = 10; done <= rows; done += 10)
    left.Advanced(before + done, At(from + per_row * static_cast<double>(done)));
  return from + per_row * static_cast<double>(rows);
}

// A run at one steady speed shows a range that holds the time left from its
// first quarter on, and narrows as its end nears.
TEST(TimeLeft, ASteadyRunShowsARangeThatHoldsAndNarrows) {
  TimeLeft left;
  left.Planned({1000, 1000, 1000, 1000, 1000}, kEven, false, At(0));
  double t = 0, first = 0;
  for (int stage = 1; stage <= 5; ++stage) {
    left.StageStarted(Phase(static_cast<size_t>(stage - 1)), At(t));
    for (long done = 10; done <= 1000; done += 10) {
      t += 1.0;  // 100 ms a row: a run of 500 s
      left.Advanced(done, At(t));
      if (stage < 2 || done % 250 != 0 || (stage == 5 && done == 1000)) continue;
      const double really = 500 - t;
      const auto range = left.Range(At(t));
      const auto shown = left.Show(At(t));
      SCOPED_TRACE(t);
      ASSERT_TRUE(range && shown);
      EXPECT_LE(shown->low, really) << shown->text;
      EXPECT_GE(shown->high, really) << shown->text;
      EXPECT_LE(range->second, 2.5 * range->first);
      if (first == 0) first = range->second / range->first;
      if (stage == 5 && done == 750) {
        EXPECT_LT(range->second / range->first, first);
      }
    }
  }
}

// A phase with a cost of its own goes by it: the weights' range, which prices
// the phases to come, no longer widens it.
TEST(TimeLeft, APhaseWithACostOfItsOwnIsNotPricedByTheWeights) {
  const TimeLeft::Weights spread = {{1, 1, 1, 1, 1}, {1, 0.5, 0.5, 0.5, 0.5}, {1, 2, 2, 2, 2}};
  TimeLeft left;
  left.Planned({1000, 0, 0, 1000, 0}, spread, false, At(0));
  left.StageStarted(Phase(0), At(0));
  double t = Walk(left, 0, 1000, 0.05);
  left.StageStarted(Phase(3), At(t));
  const auto before = left.Range(At(t + 0.5));
  t = Walk(left, t, 500, 0.05);
  const auto own = left.Range(At(t));
  ASSERT_TRUE(before && own);
  EXPECT_GT(before->second / before->first, 4);
  EXPECT_LE(own->first, 25);
  EXPECT_GE(own->second, 25);
  EXPECT_LT(own->second / own->first, 1.8);
}

// The purge before the first stage is no row of any phase: however long it
// took, the rows are priced by the time the stages took.
TEST(TimeLeft, ThePurgeBeforeTheStagesDoesNotCount) {
  TimeLeft left;
  left.Planned({1000, 0, 0, 1000, 0}, kEven, false, At(0));
  left.StageStarted(Phase(0), At(60));  // a minute of purge
  const double t = Walk(left, 60, 1000, 0.01);
  left.StageStarted(Phase(3), At(t));
  const auto range = left.Range(At(t));
  ASSERT_TRUE(range);
  // 1,000 rows left at 10 ms, give or take the least spread.
  EXPECT_LE(range->first, 10.0);
  EXPECT_GE(range->second, 10.0);
  EXPECT_LT(range->second, 15.0);
}

// A run whose speed swung threefold: a range that holds the time left at
// either speed.
TEST(TimeLeft, ARunWhoseSpeedSwungShowsARangeForEitherSpeed) {
  TimeLeft left;
  left.Planned({3000, 0, 0, 3000, 0}, kEven, false, At(0));
  left.StageStarted(Phase(0), At(0));
  double t = Walk(left, 0, 1500, 0.01);
  t = Walk(left, t, 1500, 0.03, 1500);  // the second half three times slower
  left.StageStarted(Phase(3), At(t));
  const auto shown = left.Show(At(t));
  ASSERT_TRUE(shown);
  EXPECT_LE(shown->low, 3000 * 0.01);
  EXPECT_GE(shown->high, 3000 * 0.03) << shown->text;
}

// In one transaction the closing commit may take seconds that no row
// foretells: the range reaches above what the stages leave; while it runs,
// nothing is estimated (the programs name the commit instead).
TEST(TimeLeft, TheClosingCommitWidensTheRangeAndIsNotEstimatedWhileItRuns) {
  double highest[2] = {0, 0};
  for (bool closing_phase : {false, true}) {
    TimeLeft left;
    left.Planned({1000, 0, 0, 1000, 0}, kEven, closing_phase, At(0));
    left.StageStarted(Phase(0), At(0));
    const double t = Walk(left, 0, 1000, 0.01);
    left.StageStarted(Phase(3), At(t));
    const auto range = left.Range(At(t));
    ASSERT_TRUE(range);
    highest[closing_phase] = range->second;
    left.Advanced(1000, At(t + 10));
    left.Closing(At(t + 10));
    EXPECT_FALSE(left.Range(At(t + 11)));
  }
  EXPECT_GE(highest[1] - highest[0], 3.0);
}

// What a shown text reads, in seconds: "40 sn-2 dk" and "2-4 dk" (the low end
// takes the high end's unit when it has none).
std::pair<double, double> Reads(const std::string& text) {
  auto part = [](const std::string& words, const std::string& unit_if_none) {
    std::istringstream in(words);
    double seconds = 0;
    std::string number, unit;
    while (in >> number) {
      if (!(in >> unit)) unit = unit_if_none;
      seconds += std::stod(number) * (unit == "sa" ? 3600 : unit == "dk" ? 60 : 1);
    }
    return seconds;
  };
  const size_t dash = text.find('-');
  const std::string high = text.substr(dash + 1);
  return {part(text.substr(0, dash), high.substr(high.rfind(' ') + 1)), part(high, "")};
}

// A stage's rows need not cost the same throughout (names registered by its
// first rows, a cold cache, a target that grows, a machine whose other work
// comes and goes): once the cost has changed, the range holds what is left
// at the new cost, not only at the stage's average, and a stage's first
// rows do not price the rest alone.
TEST(TimeLeft, AStageWhoseRowsCostChangesIsHeldByTheRange) {
  struct Case {
    const char* what;
    long first_rows;       // of the stage before, at the later cost
    double before;         // seconds a row of the stage, at its start
    long before_rows;
    double after;          // and from then on
  } cases[] = {
      {"three times cheaper", 1000, 0.015, 3000, 0.005},
      {"twice as dear", 1000, 0.005, 3000, 0.010},
      {"its first rows twice as dear", 10000, 0.020, 400, 0.010},
      {"its first sixth twice as dear", 10000, 0.020, 1000, 0.010},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TimeLeft left;
    left.Planned({c.first_rows, 0, 0, 6000, 0}, kEven, false, At(0));
    left.StageStarted(Phase(0), At(0));
    double t = Walk(left, 0, c.first_rows, c.after);
    left.StageStarted(Phase(3), At(t));
    t = Walk(left, t, c.before_rows, c.before);
    const long later = c.before_rows <= 1000 ? 0 : 1500;
    t = Walk(left, t, later, c.after, c.before_rows);
    const double really = static_cast<double>(6000 - c.before_rows - later) * c.after;
    const auto range = left.Range(At(t));
    ASSERT_TRUE(range);
    EXPECT_LE(range->first, really);
    EXPECT_GE(range->second, really);
    const auto shown = left.Show(At(t));
    ASSERT_TRUE(shown) << "nothing shown";
    EXPECT_LE(shown->low, really) << shown->text;
    EXPECT_GE(shown->high, really) << shown->text;
  }
}

// A run's course in spells of rows at one cost: phase 0 to 3 the stages, 4
// the second pass.
struct Spell {
  int phase;
  long rows;
  double per_row;
};

// Walks the spells up to `until` seconds, telling the estimate every ten rows;
// returns the seconds the whole run takes.
double Follow(TimeLeft& left, const std::vector<Spell>& spells, double until) {
  std::vector<long> totals(5, 0);
  for (const Spell& s : spells) totals[static_cast<size_t>(s.phase)] += s.rows;
  left.Planned(totals, kEven, false, At(0));
  double t = 0;
  int phase = -1;
  long done = 0;
  for (const Spell& s : spells) {
    if (s.phase != phase) {
      phase = s.phase;
      done = 0;
      if (t <= until) left.StageStarted(Phase(static_cast<size_t>(phase)), At(t));
    }
    for (long n = 10; n <= s.rows; n += 10) {
      t += 10 * s.per_row;
      if (t <= until) left.Advanced(done + n, At(t));
    }
    done += s.rows;
  }
  return t;
}

// How far the speed has swung, read in stretches of the run: the rest may go
// as fast as the fastest short stretch and as slowly as the slowest long one,
// and a little faster or slower than anything seen; a stall of seconds in
// minutes of work, a slow spell longer ago than the time left and a phase's
// dearer first rows do not widen the range.
TEST(TimeLeft, TheRangeSaysHowFarTheSpeedHasSwung) {
  struct Case {
    const char* what;
    std::vector<Spell> spells;
    double at;        // seconds into the run
    double widest;    // the range's high over its low at most; 0: not shown
  } cases[] = {
      {"fast once, held back by other work, fast again",
       {{0, 500, 0.01}, {0, 5000, 0.002}, {0, 2500, 0.01}, {3, 4000, 0.01}, {3, 4000, 0.002}}, 80, 0},
      {"a stall of three seconds in a steady run",
       {{0, 3000, 0.01}, {3, 1500, 0.01}, {3, 30, 0.1}, {3, 3500, 0.01}}, 48, 2.5},
      {"a slow spell that goes on",
       {{0, 2000, 0.01}, {3, 2000, 0.01}, {3, 3000, 0.03}}, 70, 6},
      {"a swing longer ago than the time left",
       {{0, 500, 0.01}, {0, 1000, 0.05}, {0, 500, 0.01}, {3, 8000, 0.01}}, 130, 2.5},
      {"a remainder a little faster than anything seen",
       {{0, 2000, 0.01}, {3, 3000, 0.01}, {3, 3000, 0.0085}}, 50, 2.5},
      {"a remainder a little slower than anything seen",
       {{0, 2000, 0.01}, {3, 3000, 0.01}, {3, 3000, 0.0125}}, 50, 2.5},
      {"a stage's first tenth three times as dear",
       {{0, 2000, 0.01}, {3, 800, 0.03}, {3, 7200, 0.01}}, 60, 3.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TimeLeft left;
    const double really = Follow(left, c.spells, c.at) - c.at;
    const auto range = left.Range(At(c.at));
    ASSERT_TRUE(range);
    EXPECT_LE(range->first, really);
    EXPECT_GE(range->second, really);
    const auto shown = left.Show(At(c.at));
    EXPECT_EQ(shown.has_value(), c.widest > 0) << range->first << "-" << range->second;
    if (shown && c.widest > 0) {
      EXPECT_LE(range->second, c.widest * range->first);
    }
  }
}

// On a machine that other work shares, what it does in the next ten minutes
// is not what it did in the last five: early in a run, the range holds a
// remainder that goes half as slow again as the run so far, however steady
// that was; near the end, the range is narrower.
TEST(TimeLeft, TheFurtherAheadTheLessSure) {
  TimeLeft left;
  left.Planned({1000, 0, 0, 6000, 0}, kEven, false, At(0));
  left.StageStarted(Phase(0), At(0));
  double t = Walk(left, 0, 1000, 0.01);
  left.StageStarted(Phase(3), At(t));
  t = Walk(left, t, 1000, 0.01);
  const auto early = left.Range(At(t));
  ASSERT_TRUE(early);
  EXPECT_GE(early->second, 5000 * 0.015);
  EXPECT_LE(early->first, 5000 * 0.01);
  t = Walk(left, t, 4500, 0.01, 1000);
  const auto late = left.Range(At(t));
  ASSERT_TRUE(late);
  EXPECT_LT(late->second / late->first, early->second / early->first);
}

// The diagnosis stage walks twice: its second pass (the stock items with a
// second barcode) is a phase of its own, counted before the run, and once it
// runs the first pass's rows are behind.
TEST(TimeLeft, TheDiagnosisStagesSecondPassIsAPhaseOfItsOwn) {
  TimeLeft left;
  left.Planned({1000, 0, 0, 1000, 2000}, kEven, false, At(0));
  left.StageStarted(Phase(0), At(0));
  double t = Walk(left, 0, 1000, 0.01);
  left.StageStarted(Phase(3), At(t));
  t = Walk(left, t, 500, 0.01);
  // The first pass's 500 rows and the second pass's 2,000 ahead: 25 s.
  auto range = left.Range(At(t));
  ASSERT_TRUE(range);
  EXPECT_LE(range->first, 25.0);
  EXPECT_GE(range->second, 25.0);
  t = Walk(left, t, 500, 0.01, 500);
  left.StageStarted(Phase(4), At(t));
  t = Walk(left, t, 1000, 0.01);
  // Half the second pass left: 10 s, and no first pass again.
  range = left.Range(At(t));
  ASSERT_TRUE(range);
  EXPECT_LE(range->first, 10.0);
  EXPECT_GE(range->second, 10.0);
  EXPECT_LT(range->second, 15.0);
}

// What is shown is what its text reads: the range's ends rounded outwards,
// down to the last second of a run.
TEST(TimeLeft, WhatIsShownIsWhatItsTextReads) {
  int ranges = 0;
  for (double per_row : {0.0002, 0.001, 0.01, 0.1, 1.0}) {
    for (long left_over : {5L, 50L, 500L}) {
      TimeLeft left;
      left.Planned({1000, 0, 0, 1000, 0}, kEven, false, At(0));
      left.StageStarted(Phase(0), At(0));
      double t = Walk(left, 0, 1000, per_row);
      left.StageStarted(Phase(3), At(t));
      t = Walk(left, t, 1000 - left_over, per_row);
      left.Advanced(1000 - left_over, At(t));
      const auto range = left.Range(At(t));
      const auto shown = left.Show(At(t));
      if (!shown) continue;
      SCOPED_TRACE(shown->text);
      ASSERT_TRUE(range);
      const auto [low, high] = Reads(shown->text);
      ++ranges;
      EXPECT_DOUBLE_EQ(low, shown->low);
      EXPECT_DOUBLE_EQ(high, shown->high);
      EXPECT_LE(low, range->first);
      EXPECT_GE(high, range->second);
    }
  }
  EXPECT_GT(ranges, 0);
}

// A run whose speed has swung tenfold can say nothing of what is left that a
// reader could use: nothing is shown rather than "2 sn-3 dk".
TEST(TimeLeft, NothingIsShownWhenTheRangeSaysTooLittle) {
  TimeLeft left;
  left.Planned({2000, 0, 0, 6000, 0}, kEven, false, At(0));
  left.StageStarted(Phase(0), At(0));
  double t = Walk(left, 0, 1000, 0.002);
  t = Walk(left, t, 1000, 0.02, 1000);
  left.StageStarted(Phase(3), At(t));
  t = Walk(left, t, 1000, 0.002);
  const auto range = left.Range(At(t));
  ASSERT_TRUE(range);
  EXPECT_GT(range->second, 6 * range->first);
  EXPECT_FALSE(left.Show(At(t)));
  EXPECT_FALSE(left.Text(At(t)));
}

TEST(TimeLeft, NothingUntilEnoughIsSeenOrWhenThePlanIsUnknown) {
  struct Case {
    const char* what;
    std::vector<long> plan;
    long done;
    double after;
    bool known;
  } cases[] = {
      {"three seconds, a few percent", {1000, 0, 0, 0, 0}, 150, 3, true},
      {"under the share", {1000, 0, 0, 0, 0}, 10, 60, false},
      {"under the time", {1000, 0, 0, 0, 0}, 900, 2.9, false},
      {"a stage not counted", {1000, -1, 0, 0, 0}, 500, 60, false},
      {"the second pass not counted", {1000, 0, 0, 0, -1}, 500, 60, false},
      {"no second pass told", {1000, 0, 0, 0}, 500, 60, false},
      {"nothing to walk", {0, 0, 0, 0, 0}, 0, 60, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool one : {false, true}) {
      TimeLeft left;
      left.Planned(c.plan, one, At(0));
      left.StageStarted(Phase(0), At(0));
      left.Advanced(c.done, At(c.after));
      EXPECT_EQ(left.Range(At(c.after)).has_value(), c.known);
    }
  }
}

// Ranges in round figures, wide side out.
TEST(TimeLeft, RangesReadAsAnOperatorSaysThem) {
  EXPECT_EQ(FormatDurationRange(4.2, 13.7), "4-15 sn");
  EXPECT_EQ(FormatDurationRange(37, 52), "35-55 sn");
  EXPECT_EQ(FormatDurationRange(40, 100), "40 sn-2 dk");
  EXPECT_EQ(FormatDurationRange(130, 230), "2-4 dk");
  EXPECT_EQ(FormatDurationRange(58, 59), "55 sn-1 dk");
  EXPECT_EQ(FormatDurationRange(4000, 7000), "1-2 sa");
  EXPECT_EQ(FormatDurationRange(4000, 6000), "1 sa-1 sa 40 dk");
}

}  // namespace
