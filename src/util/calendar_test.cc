/*
 * Checks the calendar conversions in both directions against fixed moments. UnixTimeOf turns a
 * reading into seconds, DateTimeOf turns it back, and DateTimeText makes the two sides comparable.
 * The cases gather at the edges: leap centuries, the wrap of the 32-bit count, moments before 1970
 * and month numbers outside the year.
 */
#include "util/calendar.h"

#include <gtest/gtest.h>


namespace kora {
namespace {

TEST(CalendarTest, LeapYears) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(1996));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_FALSE(IsLeapYear(1995));
}

TEST(CalendarTest, UnixTimeOfKnownMoments) {
  struct Case {
    uint16_t year, month, day, hour, minute, second;
    UnixTime expected;
  };
  // The two 2100 moments lie 86400 seconds apart, a single day, so no leap day was counted. Stored
  // as int32_t they are negative: 4107456000 - 4294967296 = -187511296.
  const Case cases[] = {
      {1970, 1, 1, 0, 0, 0, 0},
      {1995, 6, 15, 12, 30, 45, 803219445},
      {2000, 2, 29, 0, 0, 0, 951782400},
      {2000, 3, 1, 0, 0, 0, 951868800},
      {2100, 2, 28, 0, 0, 0, static_cast<UnixTime>(4107456000u)},
      {2100, 3, 1, 0, 0, 0, static_cast<UnixTime>(4107542400u)},  // no 29 February 2100
      {2038, 1, 19, 3, 14, 7, INT32_MAX},
      {2038, 1, 19, 3, 14, 8, INT32_MIN},
      {2038, 1, 19, 3, 14, 9, INT32_MIN + 1},
      {1995, 4, 31, 0, 0, 0, 799286400},  // 31 April is 1 May
      {1995, 1, 1, 24, 0, 0, 789004800},  // hour 24 is the next day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour
                                    << ":" << c.minute << ":" << c.second);
    EXPECT_EQ(UnixTimeOf(c.year, c.month, c.day, c.hour, c.minute, c.second), c.expected);
  }
}

TEST(CalendarTest, DateTimeOfIsTheInverseOfUnixTimeOf) {
  const LocalDateTime cases[] = {
      {1970, 1, 1, 0, 0, 0},      {1995, 6, 15, 12, 30, 45}, {2000, 2, 29, 23, 59, 59},
      {2000, 3, 1, 0, 0, 0},      {2038, 1, 19, 3, 14, 7},    {1998, 11, 14, 3, 30, 0},
  };
  for (const LocalDateTime& c : cases) {
    const std::string text = DateTimeText(c);
    SCOPED_TRACE(text);
    const UnixTime t = UnixTimeOf(static_cast<uint16_t>(c.year), static_cast<uint16_t>(c.month),
                                  static_cast<uint16_t>(c.day), static_cast<uint16_t>(c.hour),
                                  static_cast<uint16_t>(c.minute), static_cast<uint16_t>(c.second));
    // LocalDateTime defines no equality of its own, so the readings are compared as text.
    EXPECT_EQ(DateTimeText(DateTimeOf(t)), text);
  }
  // -1 divides into day 0 with a rest of -1; DateTimeOf borrows a day, giving day -1 and second
  // 86399.
  EXPECT_EQ(DateTimeText(DateTimeOf(-1)), "1969-12-31 23:59:59");
  EXPECT_EQ(DateTimeText(DateTimeOf(INT32_MIN)), "1901-12-13 20:45:52");
}

TEST(CalendarTest, MonthOutsideTheYearReadsNoTableEntry) {
  // Not a clock value; under the sanitizer an index past the table would show.
  EXPECT_EQ(DaysSince1970(1970, 0, 1), 0);
  // The table's last index is 12, so month 13 must be skipped; what remains is 0 + 1 - 1 = 0.
  EXPECT_EQ(DaysSince1970(1970, 13, 1), 0);
}

}  // namespace
}  // namespace kora
