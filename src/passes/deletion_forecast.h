// How many users the deletion pass would delete, counted before anything is
// changed: the same walk of USERS.DAT, the same protections and the same
// first-matching rule, with no write and no question asked (with /C the
// operator may still keep some of them).
#pragma once

#include <cstdint>
#include <vector>

#include "passes/run_context.h"

namespace kora {

struct DeletionForecast {
  int32_t users = 0;
  std::vector<int32_t> byRule;  // per rule of the table: the users it deletes
};

// Opens USERS.DAT, takes ctx.runStartTime, walks the records and closes the
// file again. ctx.deletedCount ends as the forecast's count.
DeletionForecast ForecastDeletions(RunContext& ctx);

}  // namespace kora
