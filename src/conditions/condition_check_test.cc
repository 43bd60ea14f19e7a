/*
 * Pins the messages and the outcome CheckCondition gives for sound and doubtful conditions, then
 * holds them against the real evaluator. Where the check claims a condition is true or false for
 * every user, the condition is evaluated for four differing users and must give that same answer.
 * This ties the check's table of tests to the evaluator's, so a change to one that the other does
 * not follow can show up here.
 */
#include "conditions/condition_check.h"

#include <gtest/gtest.h>

#include "testing/condition_fixture.h"

namespace kora {
namespace {

using Outcome = ConditionOutcome;

class ConditionCheckTest : public ConditionFixture {
 protected:
  // Users that differ in every field a test reads.
  void ForEachUser(const std::function<void()>& body) {
    SetConference('A', "S50");
    // Levels run 0, 80, 160, 240, so conference A's S50 fails for the first user and holds for the
    // rest. Sex and birth date alternate, and the AC flags and the first flag byte are each set
    // for one user only.
    for (int k = 0; k < 4; ++k) {
      // Starting from a blank record keeps one user's fields from leaking into the next.
      user = UserRecord();
      at(SECURITY_LEVEL)[0] = static_cast<uint8_t>(k * 80);
      at(SEX)[0] = k % 2 ? 'F' : 'M';
      SetFieldText(at(BIRTH_DATE), k % 2 ? "06/15/70" : "01/01/90");
      at(AC_FLAGS)[0] = static_cast<uint8_t>(k == 3 ? 0xFF : 0);
      at(FLAGS1)[0] = static_cast<uint8_t>(k == 2 ? 0xFF : 0);
      at(M_COUNT)[0] = static_cast<uint8_t>(k * 3);
      at(TIMES_CALLED)[0] = static_cast<uint8_t>(k * 5);
      at(MODE_CODE)[0] = static_cast<uint8_t>(k);
      body();
    }
  }
};

TEST_F(ConditionCheckTest, NamesDoubtfulTestsAndWhatTheyMakeOfTheCondition) {
  // Problems are compared in order, left to right. In "GF|!GM" the tokens are GF, "|!" and GM: the
  // unlisted "!" makes the result true, then GM makes it depend on the user again. In
  // "(A18&(S20|S30))" the group ends at the first ')', which leaves "(S20|S30" as one unlisted
  // test inside and ")" as another outside.
  const struct {
    const char* condition;
    std::vector<std::string> problems;
    Outcome outcome;
  } cases[] = {
      {"S20", {}, Outcome::kDepends},
      {"", {}, Outcome::kEveryUser},
      {"A18|S50&GF", {}, Outcome::kDepends},
      {"(S20|S30)A18", {}, Outcome::kDepends},
      {"VKXCB5H", {}, Outcome::kEveryUser},
      {"S255^", {}, Outcome::kEveryUser},
      {"S0%", {}, Outcome::kNoUser},
      {"XL", {}, Outcome::kNoUser},
      {"Q5", {"Q5: not a test; counts as true"}, Outcome::kEveryUser},
      {"S20Q5", {"Q5: not a test; counts as true"}, Outcome::kDepends},
      {"Q5|S20", {"Q5: not a test; counts as true"}, Outcome::kEveryUser},
      {"D5&Z1&V5&X9",
       {"D5: not a test; counts as true", "Z1: not a test; counts as true", "V5: not a test; counts as true",
        "X9: not a test; counts as true"},
       Outcome::kEveryUser},
      {"S2O",
       {"S2O: the letter O after S2 is a test of its own and always true (a zero was meant?)"},
       Outcome::kDepends},
      {"S", {"S: no number after S; this test is false"}, Outcome::kNoUser},
      {"S|A18", {"S: no number after S; this test is false"}, Outcome::kDepends},
      {"L99999999999", {"L99999999999: the number is too large; this test is false"}, Outcome::kNoUser},
      {"A", {"A: no age after A; it counts as 65535"}, Outcome::kDepends},
      {"R7", {"R7: 7 is not an AC flag R tests; this test is false"}, Outcome::kNoUser},
      {"!R7", {"R7: 7 is not an AC flag R tests; this test is false"}, Outcome::kEveryUser},
      {"MX", {"MX: M takes one digit; this test is false"}, Outcome::kNoUser},
      {"M50", {"0: not a test (M takes one digit); counts as true"}, Outcome::kDepends},
      {"E1", {"E1: 1 is not a flag letter; this test is false"}, Outcome::kNoUser},
      {"C1", {"C1: 1 names no conference; this test is false"}, Outcome::kNoUser},
      {"S20G", {"G: no F or M after G; this test is false"}, Outcome::kNoUser},
      {"GX", {"GX: G takes F or M; GX tests for M"}, Outcome::kDepends},
      {"S20&", {"S20&: the & at the end has nothing after it; ignored"}, Outcome::kDepends},
      {"(A18&(S20|S30))",
       {"(S20|S30: not a test (groups do not nest); counts as true", "): not a test; counts as true"},
       Outcome::kDepends},
      {"(S20", {"(S20: the group has no ')', so its last character is dropped"}, Outcome::kDepends},
      {"GF|!GM", {"!: not a test; counts as true"}, Outcome::kDepends},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    const ConditionCheck check = CheckCondition(c.condition);
    EXPECT_EQ(check.problems, c.problems);
    EXPECT_EQ(check.outcome, c.outcome);
    // What the check says of every user, the evaluator must do.
    if (c.outcome == Outcome::kDepends) continue;
    // An outcome of kDepends makes no claim that a single evaluation could contradict, so only the
    // two definite outcomes get this far.
    ForEachUser([&] { EXPECT_EQ(Evaluate(c.condition), c.outcome == Outcome::kEveryUser); });
  }
}

}  // namespace
}  // namespace kora
