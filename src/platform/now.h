// "Now" for the whole program: one reading of the Env's clock, which is the
// host's local clock unless KORA_NOW fixes it (platform/clock_override.h).
#pragma once

#include "platform/env.h"
#include "util/calendar.h"

namespace kora {

// The present moment, from one reading of the clock.
UnixTime UnixNow(Env& env);

}  // namespace kora
