// The estimate of a run's time left, on a clock the test moves itself.
#include <gtest/gtest.h>

#include "time_left.h"

using transfer::FormatDuration;
using transfer::TimeLeft;

namespace {

using Clock = TimeLeft::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(TimeLeft, FromTheRateOfTheRowsWalkedOverEveryStage) {
  const Clock::time_point t0{};
  TimeLeft left;
  left.Planned({100, 100, 200, 600}, t0);  // 1,000 rows
  left.StageStarted(1);
  left.Advanced(50);
  EXPECT_FALSE(left.Seconds(t0 + seconds(2))) << "too early to tell";
  left.Advanced(100);
  left.StageStarted(2);
  left.Advanced(100);
  left.StageStarted(3);
  left.Advanced(50);
  // 250 rows in 5 s: 750 rows left take 15 s.
  ASSERT_TRUE(left.Seconds(t0 + seconds(5)));
  EXPECT_DOUBLE_EQ(*left.Seconds(t0 + seconds(5)), 15.0);
  // A stage left counts whole: 400 rows before the fourth, 400 in it.
  left.StageStarted(4);
  left.Advanced(400);
  EXPECT_DOUBLE_EQ(*left.Seconds(t0 + seconds(20)), 5.0);
  // The second diagnosis pass walks stock items, not planned rows: its count
  // must not be taken for the first pass's.
  left.StageStarted(4);
  left.Advanced(3);
  EXPECT_DOUBLE_EQ(*left.Seconds(t0 + seconds(20)), 5.0);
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
      {"a few seconds, a few percent", {1000, 0, 0, 0}, 30, seconds(3), true},
      {"under the share", {1000, 0, 0, 0}, 10, seconds(60), false},
      {"under the time", {1000, 0, 0, 0}, 900, milliseconds(2900), false},
      {"a stage not counted", {1000, -1, 0, 0}, 500, seconds(60), false},
      {"nothing to walk", {0, 0, 0, 0}, 0, seconds(60), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TimeLeft left;
    left.Planned(c.plan, t0);
    left.StageStarted(1);
    left.Advanced(c.done);
    EXPECT_EQ(left.Seconds(t0 + c.after).has_value(), c.known);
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
