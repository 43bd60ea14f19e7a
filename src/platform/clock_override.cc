/*
 * Turns the override variable's text into a checked date and time. ReadClockOverride fetches the
 * value and leaves its form and range to ParseLocalDateTime, then reports unset, valid and refused
 * as separate states.
 */
#include "platform/clock_override.h"

#include <chrono>

namespace kora {

namespace {

// The digits of text[from, from + count); false when one is not a digit.
bool ReadDigits(std::string_view text, size_t from, size_t count, int* value) {
  *value = 0;
  // There is no bounds check here: the caller has to make sure that from + count lies within the
  // text, as the test for 19 characters does.
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<LocalDateTime> ParseLocalDateTime(std::string_view text) {
  // YYYY-MM-DD HH:MM:SS
  // 0123456789012345678
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  LocalDateTime t;
  if (!ReadDigits(text, 0, 4, &t.year) || !ReadDigits(text, 5, 2, &t.month) ||
      !ReadDigits(text, 8, 2, &t.day) || !ReadDigits(text, 11, 2, &t.hour) ||
      !ReadDigits(text, 14, 2, &t.minute) || !ReadDigits(text, 17, 2, &t.second)) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(t.year),
                                         std::chrono::month(static_cast<unsigned>(t.month)),
                                         std::chrono::day(static_cast<unsigned>(t.day))};
  // date.ok() knows the length of each month, so 1999-02-29 fails here although its digits are
  // fine.
  if (t.year < 1970 || !date.ok() || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  return t;
}

ClockOverride ReadClockOverride(Env& env) {
  ClockOverride result;
  const std::optional<std::string> value = env.GetEnv(CLOCK_OVERRIDE_VARIABLE);
  if (!value || value->empty()) return result;
  // Set before parsing, so a refused value shows as set but not valid and cannot pass for an unset
  // one.
  result.set = true;
  const std::optional<LocalDateTime> at = ParseLocalDateTime(*value);
  result.valid = at.has_value();
  if (at) result.at = *at;
  return result;
}

}  // namespace kora
