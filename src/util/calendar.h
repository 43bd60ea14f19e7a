// Moments as the board stores them: seconds since 1970-01-01 00:00:00 of the
// local clock, with no time zone and no daylight saving, so a value compares
// only with values made the same way. Later than 2038-01-19 03:14:07 the count
// wraps modulo 2^32 into the negative range, as the board's own does.
#pragma once

#include <cstdint>
#include <string>

namespace kora {

using UnixTime = int32_t;

// A reading of the local wall clock.
struct LocalDateTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

// The Gregorian rule: a century is a leap year only when divisible by 400.
bool IsLeapYear(int16_t year);
// Days from 1970-01-01 to the date, one loop step per year. Nothing is
// validated: day 31 of a 30-day month just counts one day more. A month
// outside 1..12 adds no month-start days.
int32_t DaysSince1970(uint16_t year, uint16_t month, uint16_t day);
UnixTime UnixTimeOf(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                    uint16_t second);
// The moment of a clock reading.
UnixTime UnixTimeOf(const LocalDateTime& t);
// The date and time a moment stands for (the inverse of UnixTimeOf).
LocalDateTime DateTimeOf(UnixTime t);
// "YYYY-MM-DD HH:MM:SS", as KORA_NOW is written.
std::string DateTimeText(const LocalDateTime& t);

}  // namespace kora
