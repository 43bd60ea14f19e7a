// Test fixture for the condition language: a user record built byte by byte
// at its offsets, a fake clock and a conference table, both counting how
// often they are asked.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "board/conference.h"
#include "conditions/condition.h"
#include "util/bytes.h"

namespace kora {

// Offsets in the user record.
constexpr size_t BIRTH_DATE = 232, SEX = 241, MODE_CODE = 452, OPTION_BITS = 456;
constexpr size_t SECURITY_LEVEL = 459, AC_FLAGS = 460, FLAGS1 = 463, FLAGS2 = 467;
constexpr size_t M_COUNT = 506, P_COUNT = 646, TIMES_CALLED = 656, T_COUNT = 658;

inline void SetFieldText(uint8_t* field, std::string_view text) {
  field[0] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) field[1 + i] = static_cast<uint8_t>(text[i]);
}

class ConditionFixture : public testing::Test {
 protected:
  ConditionFixture() {
    ctx.user = &user;
    ctx.minRatioPercent = ratios.data();
    ctx.now = [this] {
      ++clockReads;
      return now;
    };
    ctx.loadConferences = [this](ConferenceTable& table) {
      ++conferenceLoads;
      table = conferences;
    };
  }

  uint8_t* at(size_t offset) { return &user.bytes[offset]; }
  void SetConference(char c, std::string_view condition) {
    SetFieldText(&conferences[(c - '@') * CONFERENCE_ENTRY_SIZE], condition);
  }
  bool Evaluate(std::string_view text) { return EvaluateCondition(ctx, text); }

  UserRecord user;
  std::array<uint8_t, 256> ratios{};
  ConferenceTable conferences{};
  LocalDateTime now{1995, 6, 15, 13, 30, 0};
  int clockReads = 0;
  int conferenceLoads = 0;
  ConditionContext ctx;
};

}  // namespace kora
