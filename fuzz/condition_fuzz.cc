// The condition evaluator: a random condition against a random user record,
// ratio table, conference table and clock. Input: the condition up to the
// first LF, then the clock (6 bytes), the user record, the ratio table and
// CONFRENC.DAT's record, each padded with zeros when the input ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "board/conference.h"
#include "board/user_record.h"
#include "conditions/condition.h"
#include "conditions/condition_check.h"
#include "fuzz_support.h"

using namespace kora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* end = std::find(data, data + size, '\n');
  const std::string_view text(reinterpret_cast<const char*>(data), static_cast<size_t>(end - data));
  fuzz::FuzzInput in(end == data + size ? end : end + 1, static_cast<size_t>(data + size - end) - (end != data + size));

  // A clock reading the host could give.
  LocalDateTime now;
  now.year = 1980 + in.Byte() % 100;
  now.month = 1 + in.Byte() % 12;
  now.day = 1 + in.Byte() % 31;
  now.hour = in.Byte() % 24;
  now.minute = in.Byte() % 60;
  now.second = in.Byte() % 60;
  UserRecord user;
  const fuzz::Bytes record = in.Fixed(USER_RECORD_SIZE);
  std::copy(record.begin(), record.end(), user.bytes.begin());
  const fuzz::Bytes ratios = in.Fixed(256);
  ConferenceTable conferences{};
  const fuzz::Bytes table = in.Fixed(CONFERENCE_RECORD_SIZE);
  std::copy(table.begin(), table.end(), conferences.begin());

  int clockReads = 0, loads = 0;
  ConditionContext ctx;
  ctx.user = &user;
  ctx.minRatioPercent = ratios.data();
  ctx.now = [&] {
    ++clockReads;
    return now;
  };
  ctx.loadConferences = [&](ConferenceTable& t) {
    ++loads;
    t = conferences;
  };

  const bool first = EvaluateCondition(ctx, text);
  fuzz::Require(ctx.depth == 0, "nesting depth back to zero");
  const int firstLoads = loads, firstReads = clockReads;
  fuzz::Require(EvaluateCondition(ctx, text) == first, "the same answer for the same user");
  fuzz::Require(loads == 2 * firstLoads && clockReads == 2 * firstReads, "the same tests evaluated again");
  // A condition is a text of the board: only its first 255 characters count.
  const std::string_view counted = text.substr(0, std::min<size_t>(text.size(), 255));
  if (counted.find('^') != std::string_view::npos) fuzz::Require(first, "a '^' makes the condition true");
  else if (counted.find('%') != std::string_view::npos) fuzz::Require(!first, "a '%' makes the condition false");
  if (text.empty()) fuzz::Require(first, "the empty condition is true");
  // The sysop's warnings say a condition holds for every user, or for none,
  // only where the evaluator agrees.
  const ConditionCheck check = CheckCondition(StripChar(UpperCase(counted), ' '));
  if (check.outcome == ConditionOutcome::kEveryUser) fuzz::Require(first, "checked as true for everyone");
  if (check.outcome == ConditionOutcome::kNoUser) fuzz::Require(!first, "checked as false for everyone");
  return 0;
}
