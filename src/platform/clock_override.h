// KORA_NOW: a fixed moment that stands in for the host clock for a whole run.
//
// Set to "YYYY-MM-DD HH:MM:SS" (local time, as the board stores its times),
// it is the run's start time and the date and time that the A and Y
// condition tests read, so a run can be repeated exactly (demos, tests) or
// asked "what would happen on that date". Unset or empty, the clock is used.
// Any other value is refused: falling back to the clock would delete users by
// today's date in a run that was meant for another day.
#pragma once

#include <optional>
#include <string_view>

#include "platform/env.h"

namespace kora {

inline constexpr const char* CLOCK_OVERRIDE_VARIABLE = "KORA_NOW";
// The line for standard error when the value is refused.
inline constexpr const char* CLOCK_OVERRIDE_PROBLEM = "kora: KORA_NOW must be YYYY-MM-DD HH:MM:SS\n";

// Exactly "YYYY-MM-DD HH:MM:SS": 19 characters, digits where the form has
// letters, a real calendar date from 1970 on (the board counts its time from
// 1970-01-01) and a time from 00:00:00 to 23:59:59. Nothing else is accepted,
// no spaces around it either.
std::optional<LocalDateTime> ParseLocalDateTime(std::string_view text);

struct ClockOverride {
  bool set = false;     // the variable holds a value that is not empty
  bool valid = true;    // false: set, but not a date and time of the form above
  LocalDateTime at;     // the moment, when set and valid
};

// KORA_NOW as `env` has it.
ClockOverride ReadClockOverride(Env& env);

}  // namespace kora
