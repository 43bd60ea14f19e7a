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
constexpr size_t kBirthDate = 232, kSex = 241, kModeCode = 452, kOptionBits = 456;
constexpr size_t kSecurityLevel = 459, kAcFlags = 460, kFlags1 = 463, kFlags2 = 467;
constexpr size_t kMCount = 506, kPCount = 646, kTimesCalled = 656, kTCount = 658;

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
