// The estimate of a run's time left, on a clock the test moves itself.
#include <gtest/gtest.h>

#include "time_left.h"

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

// A run at one steady speed: from early on one figure, within a quarter of
// the time really left.
TEST(TimeLeft, ASteadyRunShowsOneFigureCloseToTheTruth) {
  TimeLeft left;
  left.Planned({1000, 1000, 1000, 1000, 1000}, kEven, false, At(0));
  left.StageStarted(1, At(0));
  double t = Walk(left, 0, 1000, 0.01);  // 10 ms a row: a 50 s run
  left.StageStarted(2, At(t));
  t = Walk(left, t, 1000, 0.01);
  left.StageStarted(3, At(t));
  t = Walk(left, t, 500, 0.01);
  const TimeLeft::Shown shown = left.Show(At(t));
  ASSERT_TRUE(shown.low);
  EXPECT_FALSE(shown.high) << shown.text;
  EXPECT_NEAR(*shown.low, 25.0, 25.0 * 0.25);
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
  for (double per_row : {0.002, 0.01, 0.1, 1.0}) {
    for (double later : {0.8, 1.0, 1.2}) {
      TimeLeft left;
      left.Planned({200, 400, 800, 1600, 100}, kEven, false, At(0));
      left.StageStarted(1, At(0));
      double t = Walk(left, 0, 200, per_row);
      left.StageStarted(2, At(t));
      t = Walk(left, t, 400, per_row);
      left.StageStarted(3, At(t));
      t = Walk(left, t, 400, per_row * later);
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

TEST(TimeLeft, NothingUntilEnoughIsSeenOrWhenThePlanIsUnknown) {
  struct Case {
    const char* what;
    std::vector<long> plan;
    long done;
    double after;
    bool known;
  } cases[] = {
      {"a few seconds, a few percent", {1000, 0, 0, 0, 0}, 150, 1.5, true},
      {"under the share", {1000, 0, 0, 0, 0}, 10, 60, false},
      {"under the time", {1000, 0, 0, 0, 0}, 900, 1.4, false},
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
