// Conference conditions that each name several conferences: the number of C
// tests grows with the fan-out to the power of the depth, so one condition
// would read CONFRENC.DAT thousands (or, with real tables, billions) of times.
#include <string>

#include "testing/condition_fixture.h"

namespace kora {
namespace {

class ConferenceFanOutTest : public ConditionFixture {
 protected:
  ConferenceFanOutTest() {
    // A names B three times, B names C three times, ... down past the
    // depth limit; the last one is false, so every test is evaluated.
    for (char c = 'A'; c < 'A' + MAX_CONFERENCE_DEPTH; ++c) {
      const std::string next(1, static_cast<char>(c + 1));
      SetConference(c, "C" + next + "|C" + next + "|C" + next);
    }
    SetConference(static_cast<char>('A' + MAX_CONFERENCE_DEPTH), "%");
    SetConference('Z', "S20");
    user.bytes[SECURITY_LEVEL] = 30;
  }
};

TEST_F(ConferenceFanOutTest, ConferenceTestsPerConditionAreBounded) {
  struct Case {
    const char* text;
    bool expected;
    int loads;
  };
  const Case cases[] = {
      {"CA", false, MAX_CONFERENCE_TESTS},
      {"CA|S20", true, MAX_CONFERENCE_TESTS},  // tests other than C still count
      {"CZ", true, 1},                         // a new condition starts a new count
      {"CA", false, MAX_CONFERENCE_TESTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("condition '") + c.text + "'");
    conferenceLoads = 0;
    EXPECT_EQ(Evaluate(c.text), c.expected);
    EXPECT_EQ(conferenceLoads, c.loads);
    EXPECT_EQ(ctx.depth, 0);
  }
}

}  // namespace
}  // namespace kora
