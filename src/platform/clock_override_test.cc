/*
 * Pins down which texts count as a date and time, and how the environment variable's state is
 * reported. The first test feeds a table to the parser alone; the second goes through a test
 * environment and tells unset, empty, good and bad values apart.
 */
#include "platform/clock_override.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_env.h"

namespace kora {
namespace {

TEST(ClockOverrideTest, ReadsOnlyARealDateAndTimeOfTheExactForm) {
  // Most refused texts are close to a good one, so each points at one rule: a range, a separator,
  // the length or a character that is no digit. 1900 is no leap year because it divides by 100 but
  // not by 400, while 2000 divides by both.
  const struct {
    const char* text;
    bool valid;
    LocalDateTime at;
  } cases[] = {
      {"1998-11-14 03:30:00", true, {1998, 11, 14, 3, 30, 0}},
      {"1970-01-01 00:00:00", true, {1970, 1, 1, 0, 0, 0}},
      {"2000-02-29 23:59:59", true, {2000, 2, 29, 23, 59, 59}},
      {"2038-01-19 03:14:08", true, {2038, 1, 19, 3, 14, 8}},  // past the 32-bit count: it wraps
      {"1999-02-29 12:00:00", false, {}},  // not a leap year
      {"1900-02-29 12:00:00", false, {}},
      {"1998-04-31 12:00:00", false, {}},
      {"1998-13-01 12:00:00", false, {}},
      {"1998-00-10 12:00:00", false, {}},
      {"1998-11-00 12:00:00", false, {}},
      {"1969-12-31 23:59:59", false, {}},  // before the board's time count begins
      {"1998-11-14 24:00:00", false, {}},
      {"1998-11-14 03:60:00", false, {}},
      {"1998-11-14 03:30:60", false, {}},
      {"1998-11-14", false, {}},
      {"1998-11-14 03:30", false, {}},
      {"1998-11-14T03:30:00", false, {}},
      {"1998/11/14 03:30:00", false, {}},
      {"1998-1-14 03:30:00", false, {}},
      {" 1998-11-14 03:30:00", false, {}},
      {"1998-11-14 03:30:00 ", false, {}},
      {"1998-11-14 03:30:0x", false, {}},
      {"+998-11-14 03:30:00", false, {}},
      {"now", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<LocalDateTime> got = ParseLocalDateTime(c.text);
    ASSERT_EQ(got.has_value(), c.valid);
    // A refused text has no fields to compare.
    if (!got) continue;
    EXPECT_EQ(got->year, c.at.year);
    EXPECT_EQ(got->month, c.at.month);
    EXPECT_EQ(got->day, c.at.day);
    EXPECT_EQ(got->hour, c.at.hour);
    EXPECT_EQ(got->minute, c.at.minute);
    EXPECT_EQ(got->second, c.at.second);
  }
}

TEST(ClockOverrideTest, UnsetOrEmptyMeansTheClockAndABadValueIsNeverIgnored) {
  TestEnv env;
  ClockOverride unset = ReadClockOverride(env);
  EXPECT_FALSE(unset.set);
  // Valid stays true when nothing is set, so a caller can detect a refused value by this flag
  // alone.
  EXPECT_TRUE(unset.valid);

  env.environment["KORA_NOW"] = "";
  ClockOverride empty = ReadClockOverride(env);
  EXPECT_FALSE(empty.set);
  EXPECT_TRUE(empty.valid);

  env.environment["KORA_NOW"] = "1998-11-14 03:30:00";
  ClockOverride fixed = ReadClockOverride(env);
  EXPECT_TRUE(fixed.set);
  EXPECT_TRUE(fixed.valid);
  EXPECT_EQ(fixed.at.year, 1998);
  EXPECT_EQ(fixed.at.minute, 30);

  env.environment["KORA_NOW"] = "yesterday";
  ClockOverride bad = ReadClockOverride(env);
  EXPECT_TRUE(bad.set);
  // Together with set, this lets the caller stop the run instead of going on with today's date.
  EXPECT_FALSE(bad.valid);
}

}  // namespace
}  // namespace kora
