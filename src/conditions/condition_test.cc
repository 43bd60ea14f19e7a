/*
 * Exercises the condition language from the tokenizer up to conference conditions that lead back
 * to themselves. The first test calls NextConditionToken directly; the others evaluate whole texts
 * through the fixture for one fixed user and compare the result, and where it matters also the
 * number of clock reads and conference loads. Those counts show that skipped operands are really
 * not evaluated, which the result alone cannot tell. The context is shared by the rows of a table,
 * so counters are reset before each row that checks them.
 */
#include "conditions/condition.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/condition_fixture.h"

namespace kora {
namespace {

TEST(NextConditionTokenTest, CutsTokensByTheirOperandRules) {
  struct Case {
    const char* text;
    std::vector<Text> tokens;
  };
  // Implied operators appear as '&' in the expected tokens. M takes one character, so M50 splits
  // into M5 and 0, while S takes all its digits. In "GF|!GM" the '!' becomes the operand of '|',
  // and GM then gets an '&' of its own.
  const Case cases[] = {
      {"S20A18", {"&S20", "&A18"}},
      {"S255&L1000", {"&S255", "&L1000"}},
      {"GF|!GM", {"&GF", "|!", "&GM"}},
      {"M50", {"&M5", "&0"}},
      {"EA!CZ|VP", {"&EA", "!CZ", "|VP"}},
      {"XAL10", {"&XA", "&L10"}},
      {"(S20|S30)A18", {"&(S20|S30)", "&A18"}},
      {"(A18&(S20|S30))", {"&(A18&(S20|S30)", "&)"}},
      {"(S20", {"&(S20"}},
      {"!(", {"!("}},
      {"S20&", {"&S20", "&"}},
      {"A18|", {"&A18", "|"}},
      {"C", {"&C"}},
      {"|G", {"|G"}},
      {"!!", {"!!"}},
      {"S", {"&S"}},
      {"D5X", {"&D5", "&X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    Text remaining = c.text;
    std::vector<Text> tokens;
    while (!remaining.empty() && tokens.size() < 20) tokens.push_back(NextConditionToken(remaining));
    EXPECT_EQ(tokens, c.tokens);
  }
}

// The user: level 30, sex 'F', 25 years old today, seven messages.
class ConditionExpressionTest : public ConditionFixture {
 protected:
  ConditionExpressionTest() {
    *at(SECURITY_LEVEL) = 30;
    *at(SEX) = 'F';
    SetFieldText(at(BIRTH_DATE), "01/01/70");
    // Seven messages put the user between M5, which holds, and M8, which does not.
    PutU16(at(M_COUNT), 7);
    // S20 holds at level 30, so a CA test is true once it is evaluated.
    SetConference('A', "S20");
  }
};

TEST_F(ConditionExpressionTest, CombinesLeftToRight) {
  struct Case {
    const char* text;
    bool expected;
  };
  // The running result starts true, so a leading '|' skips its operand: "|S50" is true at level 30
  // although S50 is false. In "S20&S50|GF" the result goes true, false, true; with "!GF" at the
  // end it stays false, since and-not cannot raise a false result.
  const Case cases[] = {
      {"", true},
      {"   ", true},
      {"S20", true},
      {"S50", false},
      {"s20 & a18", true},
      {"s 5 0&a18", false},
      {"S20A18", true},
      {"S20A30", false},
      {"S50A18", false},
      {"!GF", false},
      {"!GM", true},
      {"A18!GF", false},
      {"A18!GM", true},
      {"A18|S50&GM", false},  // (A18 or S50) and GM, no precedence
      {"S50|A18&GF", true},
      {"GF|!GM", false},      // '|!' is an unlisted test: the text is GM
      {"M50", true},          // M5 then the unlisted test 0
      {"M8", false},
      {"|S50", true},
      {"|S50&A18", true},
      {"|S20&A30", false},
      {"S50!S20", false},
      {"S20!S50", true},
      {"S50|S20", true},
      {"S50|S60|GF", true},
      {"S20&S50|GF", true},
      {"S20&S50!GF", false},
      // A trailing operator contributes nothing.
      {"S20&", true},
      {"S50&", false},
      {"A18|", true},
      {"S50|", false},
      {"S20!", true},
      {"!", true},
      {"|", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("condition '") + c.text + "'");
    EXPECT_EQ(Evaluate(c.text), c.expected);
  }
}

TEST_F(ConditionExpressionTest, CaretAndPercentDecideTheWholeText) {
  struct Case {
    const char* text;
    bool expected;
  };
  // The search covers the whole text before any token is cut, so a '^' inside a group, as in
  // "S50|(^)", decides too. With both characters present '^' wins in either order.
  const Case cases[] = {
      {"S255^", true}, {"%^", true},  {"^%", true},     {"S0%", false},
      {"S20%", false}, {"%", false},  {"S50|(^)", true}, {"GF(%)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("condition '") + c.text + "'");
    EXPECT_EQ(Evaluate(c.text), c.expected);
  }
}

TEST_F(ConditionExpressionTest, GroupsEndAtTheFirstClosingParenthesis) {
  struct Case {
    const char* text;
    bool expected;
  };
  // An empty group is true, so "!()" is false. Dropping the last character of an unclosed group
  // changes the number tested: "(S31" tests S3 and holds at level 30, while "(S310" tests S31 and
  // fails.
  const Case cases[] = {
      {"(S20|S30)A18", true},
      {"(S50|S60)A18", false},
      {"(S50|S20)A30", false},
      {"A30|(S50|GF)", true},
      {"(S50&GF)", false},
      {"(S50|GF)", true},
      {"(GF!S20)", false},
      {"!(S50|S60)", true},
      {"S50&(GF)", false},
      {"()", true},
      {"!()", false},
      {"(", true},
      // Groups do not nest: this is A18, whatever the inner tests give.
      {"(A18&(S20|S30))", true},
      {"(A18&(S50|S60))", true},
      {"(A30&(S20|S30))", false},
      // No ')': the inside is the rest less its last character, here S4.
      {"(S40", true},
      {"(S20", true},
      {"(S31", true},
      {"(S310", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("condition '") + c.text + "'");
    EXPECT_EQ(Evaluate(c.text), c.expected);
  }
}

TEST_F(ConditionExpressionTest, SkippedOperandsReadNeitherClockNorConferences) {
  struct Case {
    const char* text;
    bool expected;
    int clockReads;
    int conferenceLoads;
  };
  // "S20|CA" loads nothing because the result is already true, while "S50|CA" has to load. A bare
  // S is false, so "S&A18&Y0" reads no clock. A group keeps its own running result: in
  // "(S50&CA&A18)" the false S50 skips both tests after it.
  const Case cases[] = {
      {"S255&CA", false, 0, 0},
      {"S20&CA", true, 0, 1},
      {"S20|CA", true, 0, 0},
      {"S50|CA", true, 0, 1},
      {"S50!CA", false, 0, 0},
      {"CA|CA", true, 0, 1},
      {"S50&A18", false, 0, 0},
      {"S20&A18", true, 1, 0},
      {"S50&Y0", false, 0, 0},
      {"S20|Y0", true, 0, 0},
      {"S&A18&Y0", false, 0, 0},
      {"A18|Y0", true, 1, 0},
      {"(S50&CA&A18)", false, 0, 0},
      {"(S20&CA&A18)", true, 1, 1},
      {"S50&(CA|A18)", false, 0, 0},
      {"CA^", true, 0, 0},
      {"CA%", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("condition '") + c.text + "'");
    // The fixture's counters add up across evaluations, so each row starts from zero.
    clockReads = conferenceLoads = 0;
    EXPECT_EQ(Evaluate(c.text), c.expected);
    EXPECT_EQ(clockReads, c.clockReads);
    EXPECT_EQ(conferenceLoads, c.conferenceLoads);
  }
}

TEST_F(ConditionExpressionTest, ConferenceTestEvaluatesTheStoredCondition) {
  SetConference('@', "GF");
  // Lower case and a space on purpose: without the clean-up that typed conditions get, the 's'
  // would be an unlisted test and CB would come out true.
  SetConference('B', "s 50");
  SetConference('E', "CA&GF");
  SetConference('G', "CB");
  SetConference('Z', "S50");
  struct Case {
    const char* text;
    bool expected;
    int conferenceLoads;
  };
  // Each evaluated C test loads the table again, so CE counts two: one for E and one for the CA in
  // its condition. '?' and '[' are the characters just outside '@' to 'Z'.
  const Case cases[] = {
      {"C@", true, 1},
      {"CA", true, 1},
      {"CB", false, 1},
      {"CD", true, 1},  // an empty condition holds
      {"CZ", false, 1},
      {"!CZ", true, 1},
      {"CE", true, 2},
      {"CG", false, 2},
      // No conference behind these: false, and nothing is loaded.
      {"C1", false, 0},
      {"C[", false, 0},
      {"C?", false, 0},
      {"C", false, 0},
      {"S20&C", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("condition '") + c.text + "'");
    conferenceLoads = 0;
    EXPECT_EQ(Evaluate(c.text), c.expected);
    EXPECT_EQ(conferenceLoads, c.conferenceLoads);
    // EvaluateCondition restarts its count of C tests only at depth 0, so a depth left raised
    // would carry the old count and nesting into the next condition.
    EXPECT_EQ(ctx.depth, 0);
  }
}

TEST_F(ConditionExpressionTest, ConferenceConditionStopsAtItsEntry) {
  // Entry H claims more characters than its entry holds; the bytes past it
  // are entry I's, whose '%' would make H false if they were read.
  uint8_t* h = &conferences[('H' - '@') * CONFERENCE_ENTRY_SIZE];
  SetFieldText(h, "S20");
  // Overwrites the length SetFieldText stored; the text itself stays S20.
  h[0] = 255;
  // Bytes 1 to 3 hold S20. The rest become spaces, which the evaluator strips, so reading up to
  // the entry's end still gives S20.
  for (size_t i = 4; i < CONFERENCE_ENTRY_SIZE; ++i) h[i] = ' ';
  SetConference('I', "%");
  EXPECT_TRUE(Evaluate("CH"));
  EXPECT_FALSE(Evaluate("CI"));
}

TEST_F(ConditionExpressionTest, ConferenceCyclesEndAtTheDepthLimit) {
  SetConference('J', "CJ");
  SetConference('K', "CL");
  SetConference('L', "S20&CK");
  SetConference('M', "!CM");
  struct Case {
    const char* text;
    bool expected;
  };
  // With a limit of 8, CM loads eight times and the ninth test is false without loading. Eight
  // negations of false give false, which is what the odd-or-even expression yields.
  const Case cases[] = {
      {"CJ", false},
      {"CK", false},
      {"CJ|S20", true},
      {"CM", MAX_CONFERENCE_DEPTH % 2 == 1},  // the innermost false, negated at each level
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("condition '") + c.text + "'");
    conferenceLoads = 0;
    EXPECT_EQ(Evaluate(c.text), c.expected);
    // Each level names just one conference, so loads equal levels; the innermost test, cut off by
    // the limit, adds none.
    EXPECT_EQ(conferenceLoads, MAX_CONFERENCE_DEPTH);
    EXPECT_EQ(ctx.depth, 0);
  }
}

}  // namespace
}  // namespace kora
