// The estimate of a run's time left, on a clock the test moves itself.
#include <gtest/gtest.h>

#include "time_left.h"

using transfer::FormatDuration;
using transfer::TimeLeft;

namespace {

using Clock = TimeLeft::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const TimeLeft::Weights kEven = {1, 1, 1, 1, 1, 1};

TEST(TimeLeft, EveryPhaseCountsTheSecondPassAndTheClosingIncluded) {
  const Clock::time_point t0{};
  TimeLeft left;
  // 900 rows in the stages, 100 stock items in the second pass; the closing
  // weighs as much as all of them: 2,000 units.
  left.Planned({100, 100, 200, 500, 100}, kEven, true, t0);
  left.StageStarted(1, t0);
  left.Advanced(50);
  EXPECT_FALSE(left.Seconds(t0 + seconds(1))) << "too early to tell";
  left.Advanced(100);
  left.StageStarted(2, t0 + seconds(2));
  left.Advanced(100);
  left.StageStarted(3, t0 + seconds(4));
  left.Advanced(0);
  // 200 units in 4 s, no rate of the third stage yet: 1,800 units at 20 ms.
  ASSERT_TRUE(left.Seconds(t0 + seconds(4)));
  EXPECT_DOUBLE_EQ(*left.Seconds(t0 + seconds(4)), 36.0);
  // The fourth stage done; the second pass (stage 4 again) is not taken for
  // the first one: its 100 stock items and the closing are still to come.
  left.StageStarted(4, t0 + seconds(8));
  left.Advanced(500);
  left.StageStarted(4, t0 + seconds(18));
  left.Advanced(0);
  // 900 units in 18 s: 100 + 1,000 units left at 20 ms.
  EXPECT_DOUBLE_EQ(*left.Seconds(t0 + seconds(18)), 22.0);
  // The closing reports no rows: its expected time counts down.
  left.Advanced(100);
  left.Closing(t0 + seconds(20));
  EXPECT_NEAR(*left.Seconds(t0 + seconds(25)), 1000 * 0.02 - 5, 1e-9);
  EXPECT_DOUBLE_EQ(*left.Seconds(t0 + seconds(60)), 0.0);
}

// Once a stage has a rate of its own, what is left of it goes by that rate,
// the stages after it by the run's rate per weight.
TEST(TimeLeft, AStageWithARateOfItsOwnGoesByIt) {
  const Clock::time_point t0{};
  TimeLeft left;
  left.Planned({1000, 0, 0, 1000, 0}, TimeLeft::Weights{1, 1, 1, 3, 1, 0}, false, t0);
  left.StageStarted(1, t0);
  left.Advanced(1000);
  left.StageStarted(4, t0 + seconds(10));  // 1,000 units in 10 s
  left.Advanced(20);                       // under the stage's own share
  // Priced by weight: 980 rows of weight 3 at 10 ms a unit.
  EXPECT_NEAR(*left.Seconds(t0 + seconds(11)), 980 * 3 * 11.0 / 1060, 1e-9);
  left.Advanced(100);  // 100 rows in 2 s: the stage's own rate, 20 ms a row
  EXPECT_NEAR(*left.Seconds(t0 + seconds(12)), 900 * 0.02, 1e-9);
}

TEST(TimeLeft, NothingUntilEnoughIsSeenOrWhenThePlanIsUnknown) {
  const Clock::time_point t0{};
  struct Case {
    const char* what;
    std::vector<long> plan;
    long done;
    Clock::duration after;
    bool known;
  } cases[] = {
      {"a few seconds, a few percent", {1000, 0, 0, 0, 0}, 150, milliseconds(1500), true},
      {"under the share", {1000, 0, 0, 0, 0}, 10, seconds(60), false},
      {"under the time", {1000, 0, 0, 0, 0}, 900, milliseconds(1400), false},
      {"a stage not counted", {1000, -1, 0, 0, 0}, 500, seconds(60), false},
      {"the second pass not counted", {1000, 0, 0, 0, -1}, 500, seconds(60), false},
      {"no second pass told", {1000, 0, 0, 0}, 500, seconds(60), false},
      {"nothing to walk", {0, 0, 0, 0, 0}, 0, seconds(60), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool one : {false, true}) {
      TimeLeft left;
      left.Planned(c.plan, one, t0);
      left.StageStarted(1, t0);
      left.Advanced(c.done);
      EXPECT_EQ(left.Seconds(t0 + c.after).has_value(), c.known);
    }
  }
}

TEST(TimeLeft, DurationsReadAsAnOperatorSaysThem) {
  EXPECT_EQ(FormatDuration(0), "0 sn");
  EXPECT_EQ(FormatDuration(39.2), "40 sn");
  EXPECT_EQ(FormatDuration(125), "2 dk 05 sn");
  EXPECT_EQ(FormatDuration(3600 + 2 * 60 + 59), "1 sa 02 dk");
  EXPECT_EQ(FormatDuration(-5), "0 sn");
}

}  // namespace
