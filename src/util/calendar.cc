#include "util/calendar.h"

#include <cstdio>

namespace kora {

namespace {

// Days before the first of each month in a common year.
constexpr int32_t MONTH_START_DAYS[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace

bool IsLeapYear(int16_t year) {
  if (year % 100 == 0) return year % 400 == 0;
  return year % 4 == 0;
}

int32_t DaysSince1970(uint16_t year, uint16_t month, uint16_t day) {
  int32_t days = 0;
  for (uint32_t y = 1970; y < year; ++y) days += IsLeapYear(static_cast<int16_t>(y)) ? 366 : 365;
  if (IsLeapYear(static_cast<int16_t>(year)) && month > 2) days += 1;
  // A month no clock gives names no table entry; it adds nothing.
  if (month >= 1 && month <= 12) days += MONTH_START_DAYS[month];
  return days + day - 1;
}

UnixTime UnixTimeOf(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                    uint16_t second) {
  // Unsigned, so moments past 2038 wrap as the stored 32-bit values do.
  uint32_t t = static_cast<uint32_t>(DaysSince1970(year, month, day));
  t = t * 24u + hour;
  t = t * 60u + minute;
  t = t * 60u + second;
  return static_cast<UnixTime>(t);
}

UnixTime UnixTimeOf(const LocalDateTime& t) {
  return UnixTimeOf(static_cast<uint16_t>(t.year), static_cast<uint16_t>(t.month),
                    static_cast<uint16_t>(t.day), static_cast<uint16_t>(t.hour),
                    static_cast<uint16_t>(t.minute), static_cast<uint16_t>(t.second));
}

}  // namespace kora

namespace kora {

LocalDateTime DateTimeOf(UnixTime t) {
  int64_t seconds = t;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days to a civil date, counted in 400-year eras from 0000-03-01.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  LocalDateTime out;
  out.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  out.year = static_cast<int>(yearOfEra + era * 400 + (out.month <= 2 ? 1 : 0));
  out.hour = static_cast<int>(rest / 3600);
  out.minute = static_cast<int>(rest / 60 % 60);
  out.second = static_cast<int>(rest % 60);
  return out;
}

std::string DateTimeText(const LocalDateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

}  // namespace kora
