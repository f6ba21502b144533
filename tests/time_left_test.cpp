// The estimate of a run's time left, on a clock the test moves itself.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "transfer/time_left.h"

using transfer::FormatDuration;
using transfer::FormatDurationRange;
using transfer::TimeLeft;

namespace {

using Clock = TimeLeft::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Every phase weighs the same, and no phase's weight is in doubt.
const TimeLeft::Weights kEven = {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}};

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

// A run at one steady speed: near its end one figure, within a quarter of
// the time really left.
TEST(TimeLeft, ASteadyRunShowsOneFigureCloseToTheTruth) {
  TimeLeft left;
  left.Planned({1000, 1000, 1000, 1000, 1000}, kEven, false, At(0));
  double t = 0;
  for (int stage = 1; stage <= 4; ++stage) {
    left.StageStarted(stage, At(t));
    t = Walk(left, t, 1000, 0.1);  // 100 ms a row: a run of 500 s
  }
  // Once the run's end is near enough that the speed so far tells it.
  left.StageStarted(4, At(t));
  t = Walk(left, t, 500, 0.1);
  const TimeLeft::Shown shown = left.Show(At(t));
  ASSERT_TRUE(shown.low);
  EXPECT_FALSE(shown.high) << shown.text;
  EXPECT_NEAR(*shown.low, 50.0, 50.0 * 0.25);
  EXPECT_EQ(shown.text.rfind("~", 0), 0u) << shown.text;
}

// The purge before the first stage is no row of any phase: however long it
// took, the rows are priced by the time the stages took.
TEST(TimeLeft, ThePurgeBeforeTheStagesDoesNotCount) {
  TimeLeft left;
  left.Planned({1000, 0, 0, 1000, 0}, kEven, false, At(0));
  left.StageStarted(1, At(60));  // a minute of purge
  const double t = Walk(left, 60, 1000, 0.01);
  left.StageStarted(4, At(t));
  const auto range = left.Range(At(t));
  ASSERT_TRUE(range);
  // 1,000 rows left at 10 ms, give or take the least spread.
  EXPECT_LE(range->first, 10.0);
  EXPECT_GE(range->second, 10.0);
  EXPECT_LT(range->second, 15.0);
}

// A run whose speed swung threefold cannot be told to a quarter: a range, and
// one that holds the time left at either speed.
TEST(TimeLeft, ARunWhoseSpeedSwungShowsARange) {
  TimeLeft left;
  left.Planned({3000, 0, 0, 3000, 0}, kEven, false, At(0));
  left.StageStarted(1, At(0));
  double t = Walk(left, 0, 1500, 0.01);
  t = Walk(left, t, 1500, 0.03, 1500);  // the second half three times slower
  left.StageStarted(4, At(t));
  const TimeLeft::Shown shown = left.Show(At(t));
  ASSERT_TRUE(shown.low);
  ASSERT_TRUE(shown.high) << "one figure for a run whose speed swung: " << shown.text;
  EXPECT_LE(*shown.low, 3000 * 0.01 * 1.25);
  EXPECT_GE(*shown.high, 3000 * 0.03 * 0.75);
  EXPECT_EQ(shown.text.find('~'), std::string::npos) << shown.text;
}

// Every figure shown is within a quarter of every point of the range it
// stands for, whatever the speed.
TEST(TimeLeft, AFigureIsWithinAQuarterOfItsWholeRange) {
  int figures = 0;
  // Runs of ten seconds and more: a shorter one shows nothing.
  for (double per_row : {0.011, 0.02, 0.1, 1.0}) {
    for (double later : {0.8, 1.0, 1.2}) {
      TimeLeft left;
      left.Planned({200, 400, 800, 1600, 100}, kEven, false, At(0));
      left.StageStarted(1, At(0));
      double t = Walk(left, 0, 200, per_row);
      left.StageStarted(2, At(t));
      t = Walk(left, t, 400, per_row);
      left.StageStarted(3, At(t));
      t = Walk(left, t, 800, per_row * later);
      left.StageStarted(4, At(t));
      t = Walk(left, t, 1600, per_row);
      left.StageStarted(4, At(t));  // near the end, where figures are shown
      t = Walk(left, t, 50, per_row);
      const auto range = left.Range(At(t));
      const TimeLeft::Shown shown = left.Show(At(t));
      ASSERT_TRUE(range);
      if (shown.low && !shown.high) {
        ++figures;
        EXPECT_GE(*shown.low, 0.75 * range->second);
        EXPECT_LE(*shown.low, 1.25 * range->first);
      }
    }
  }
  EXPECT_GT(figures, 0);
}

// In one transaction the closing commit may take seconds that no row
// foretells: the range reaches above what the stages leave; while it runs,
// nothing is estimated (the programs name the commit instead).
TEST(TimeLeft, TheClosingCommitWidensTheRangeAndIsNotEstimatedWhileItRuns) {
  double highest[2] = {0, 0};
  for (bool closing_phase : {false, true}) {
    TimeLeft left;
    left.Planned({1000, 0, 0, 1000, 0}, kEven, closing_phase, At(0));
    left.StageStarted(1, At(0));
    const double t = Walk(left, 0, 1000, 0.01);
    left.StageStarted(4, At(t));
    const auto range = left.Range(At(t));
    ASSERT_TRUE(range);
    highest[closing_phase] = range->second;
    left.Advanced(1000, At(t + 10));
    left.Closing(At(t + 10));
    EXPECT_FALSE(left.Range(At(t + 11)));
  }
  EXPECT_GE(highest[1] - highest[0], 3.0);
}

// What a shown text reads, in seconds: "~2 dk 05 sn" one figure, "40 sn-2 dk"
// and "2-4 dk" a range (the low end takes the high end's unit when it has
// none).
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
  if (text.rfind("~", 0) == 0) {
    const double figure = part(text.substr(1), "");
    return {figure, figure};
  }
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
    left.StageStarted(1, At(0));
    double t = Walk(left, 0, c.first_rows, c.after);
    left.StageStarted(4, At(t));
    t = Walk(left, t, c.before_rows, c.before);
    const long later = c.before_rows <= 1000 ? 0 : 1500;
    t = Walk(left, t, later, c.after, c.before_rows);
    const double really = static_cast<double>(6000 - c.before_rows - later) * c.after;
    const auto range = left.Range(At(t));
    ASSERT_TRUE(range);
    EXPECT_LE(range->first, really);
    EXPECT_GE(range->second, really);
    const TimeLeft::Shown shown = left.Show(At(t));
    ASSERT_TRUE(shown.low) << "nothing shown";
    EXPECT_LE(*shown.low, really) << shown.text;
    EXPECT_GE(shown.high.value_or(*shown.low * 1.25), really) << shown.text;
  }
}

// On a machine that other work shares, what it does in the next ten minutes
// is not what it did in the last five: early in a run, the range holds a
// remainder that goes half as slow again as the run so far, however steady
// that was; near the end, the range is narrower.
TEST(TimeLeft, TheFurtherAheadTheLessSure) {
  TimeLeft left;
  left.Planned({1000, 0, 0, 6000, 0}, kEven, false, At(0));
  left.StageStarted(1, At(0));
  double t = Walk(left, 0, 1000, 0.01);
  left.StageStarted(4, At(t));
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
  left.StageStarted(1, At(0));
  double t = Walk(left, 0, 1000, 0.01);
  left.StageStarted(4, At(t));
  t = Walk(left, t, 500, 0.01);
  // The first pass's 500 rows and the second pass's 2,000 ahead: 25 s.
  auto range = left.Range(At(t));
  ASSERT_TRUE(range);
  EXPECT_LE(range->first, 25.0);
  EXPECT_GE(range->second, 25.0);
  t = Walk(left, t, 500, 0.01, 500);
  left.StageStarted(4, At(t));
  t = Walk(left, t, 1000, 0.01);
  // Half the second pass left: 10 s, and no first pass again.
  range = left.Range(At(t));
  ASSERT_TRUE(range);
  EXPECT_LE(range->first, 10.0);
  EXPECT_GE(range->second, 10.0);
  EXPECT_LT(range->second, 15.0);
}

// What is shown is what its text reads: the range's ends rounded outwards,
// or one whole-second figure within a quarter of every point of the range,
// down to the last second of a run (where "~1 sn" for a fifth of a second
// would be four times too long: the range is shown instead).
TEST(TimeLeft, WhatIsShownIsWhatItsTextReads) {
  int figures = 0, ranges = 0;
  for (double per_row : {0.0002, 0.001, 0.01, 0.1, 1.0}) {
    for (long left_over : {5L, 50L, 500L}) {
      TimeLeft left;
      left.Planned({1000, 0, 0, 1000, 0}, kEven, false, At(0));
      left.StageStarted(1, At(0));
      double t = Walk(left, 0, 1000, per_row);
      left.StageStarted(4, At(t));
      t = Walk(left, t, 1000 - left_over, per_row);
      left.Advanced(1000 - left_over, At(t));
      const auto range = left.Range(At(t));
      const TimeLeft::Shown shown = left.Show(At(t));
      SCOPED_TRACE(shown.text);
      if (!shown.low) continue;
      ASSERT_TRUE(range);
      const auto [low, high] = Reads(shown.text);
      EXPECT_DOUBLE_EQ(low, *shown.low);
      EXPECT_DOUBLE_EQ(high, shown.high.value_or(*shown.low));
      if (shown.high) {
        ++ranges;
        EXPECT_LE(low, range->first);
        EXPECT_GE(high, range->second);
      } else {
        ++figures;
        EXPECT_LE(std::abs(low - range->first), 0.25 * range->first);
        EXPECT_LE(std::abs(low - range->second), 0.25 * range->second);
      }
    }
  }
  EXPECT_GT(figures, 0);
  EXPECT_GT(ranges, 0);
}

// A run whose speed has swung tenfold can say nothing of what is left that a
// reader could use: nothing is shown rather than "2 sn-3 dk".
TEST(TimeLeft, NothingIsShownWhenTheRangeSaysTooLittle) {
  TimeLeft left;
  left.Planned({2000, 0, 0, 6000, 0}, kEven, false, At(0));
  left.StageStarted(1, At(0));
  double t = Walk(left, 0, 1000, 0.002);
  t = Walk(left, t, 1000, 0.02, 1000);
  left.StageStarted(4, At(t));
  t = Walk(left, t, 1000, 0.002);
  const auto range = left.Range(At(t));
  ASSERT_TRUE(range);
  EXPECT_GT(range->second, 6 * range->first);
  EXPECT_FALSE(left.Show(At(t)).low) << left.Show(At(t)).text;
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
      {"ten seconds, a few percent", {1000, 0, 0, 0, 0}, 150, 10, true},
      {"under the share", {1000, 0, 0, 0, 0}, 10, 60, false},
      {"under the time", {1000, 0, 0, 0, 0}, 900, 9.9, false},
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
      left.StageStarted(1, At(0));
      left.Advanced(c.done, At(c.after));
      EXPECT_EQ(left.Range(At(c.after)).has_value(), c.known);
    }
  }
}

TEST(TimeLeft, DurationsReadAsAnOperatorSaysThem) {
  EXPECT_EQ(FormatDuration(0), "0 sn");
  EXPECT_EQ(FormatDuration(39.2), "40 sn");
  EXPECT_EQ(FormatDuration(125), "2 dk 05 sn");
  EXPECT_EQ(FormatDuration(3600 + 2 * 60 + 59), "1 sa 02 dk");
  EXPECT_EQ(FormatDuration(-5), "0 sn");
  // Ranges in round figures, wide side out.
  EXPECT_EQ(FormatDurationRange(4.2, 13.7), "4-15 sn");
  EXPECT_EQ(FormatDurationRange(37, 52), "35-55 sn");
  EXPECT_EQ(FormatDurationRange(40, 100), "40 sn-2 dk");
  EXPECT_EQ(FormatDurationRange(130, 230), "2-4 dk");
  EXPECT_EQ(FormatDurationRange(58, 59), "55 sn-1 dk");
  EXPECT_EQ(FormatDurationRange(4000, 7000), "1-2 sa");
  EXPECT_EQ(FormatDurationRange(4000, 6000), "1 sa-1 sa 40 dk");
}

}  // namespace
