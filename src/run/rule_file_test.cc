/*
 * Feeds rule files, byte by byte as a DOS editor or a host editor might leave them, to
 * LoadPurgeRules and compares the stored rules and the warnings with what is expected. A fixture
 * maps drive C: to a temporary directory, writes the files there and gathers the warnings of each
 * load. Beyond the reading of lines, the tests pin the limit of the rule table, the order in which
 * the rule file and CONFIG.MG are opened and read, and the fields of the failure thrown when a
 * host call goes wrong.
 */
#include "run/rule_file.h"

#include <filesystem>
#include <fstream>
#include <utility>

#include <gtest/gtest.h>

#include "testing/test_env.h"
#include "util/run_end.h"

namespace kora {
namespace {

using Rules = std::vector<std::pair<std::string, uint16_t>>;

// Drive C: holds the rule file KORA.CFG and BBS\CONFIG.MG.
class RuleFileTest : public ::testing::Test {
 protected:
  // BBS has to be made before the Write below, which creates files but no directories. A test that
  // needs settings overwrites this zero-filled CONFIG.MG.
  RuleFileTest() {
    env.environment["KORA_DRIVE_C"] = dir.path();
    std::filesystem::create_directories(dir.File("BBS"));
    Write("BBS/CONFIG.MG", std::string(SYSTEM_CONFIG_SIZE, '\0'));
  }
  // Binary mode keeps CR, LF and Ctrl-Z exactly as given, which the line-end cases depend on. The
  // temporary stream closes at the end of the statement, so the bytes are in the file before Load
  // reads it.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir.File(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  LoadedRules Load() {
    // The view is copied into a string because LoadPurgeRules builds each warning as a temporary
    // that is gone after the call.
    return LoadPurgeRules(env, "C:\\KORA.CFG", "C:\\BBS\\",
                          [this](std::string_view w) { warnings.emplace_back(w); });
  }
  // Reads only the first ruleCount entries, so unused slots of the table never enter the
  // comparison.
  static Rules Stored(const LoadedRules& loaded) {
    Rules rules;
    for (int i = 0; i < loaded.table.ruleCount; ++i) {
      rules.emplace_back(loaded.table.rules[i].condition, loaded.table.rules[i].inactiveDays);
    }
    return rules;
  }
  TempDir dir;
  TestEnv env;
  std::vector<std::string> warnings;
};

TEST_F(RuleFileTest, LinesBecomeRules) {
  const std::string longCondition(45, 'B');
  const std::string lf = "C:\\KORA.CFG: a line ends with LF alone, which does not end a line here: "
                         "the lines of a rule file end with CR LF";
  const std::string none = "C:\\KORA.CFG: no valid rule, so the run deletes nobody";
  // Two limits show in the numbers. 70000 days keep their low 16 bits, 70000 - 65536 = 4464. "S1,"
  // and 251 spaces make 254 characters, so the "3" is the 255th and the "0" is dropped: 3 days,
  // not 30.
  const struct {
    const char* what;
    std::string file;
    Rules rules;
    std::vector<std::string> warnings;  // "line <n>: ..." stands for "C:\KORA.CFG line <n>: ..."
  } cases[] = {
      {"spaces and case", "s20 , 30\r\n", {{"S20", 30}}, {}},
      {"spaces inside the condition", "s 2 0 & f a,7\r\n", {{"S20&FA", 7}}, {}},
      {"comment after spaces", "   ;S20,30\r\nS30,10\r\n", {{"S30", 10}}, {}},
      {"malformed lines skipped, each named",
       "S20\r\nS20,\r\nS20,0\r\nS20,-5\r\nS20,abc\r\nS20,30;OLD\r\nS20,1,2\r\n\r\nS20,30 days\r\n"
       "S20;365\r\nS20,99999999999\r\nS20,\t30\r\n",
       {},
       {"line 1: \"S20\": not a rule: no comma between condition and days",
        "line 2: \"S20,\": not a rule: no days after the comma",
        "line 3: \"S20,0\": not a rule: the days must be 1 or more",
        "line 4: \"S20,-5\": not a rule: the days must be 1 or more",
        "line 5: \"S20,abc\": not a rule: the days are not a number",
        "line 6: \"S20,30;OLD\": not a rule: text after the days (a comment is a line of its own)",
        "line 7: \"S20,1,2\": not a rule: text after the days",
        "line 9: \"S20,30 days\": not a rule: text after the days",
        "line 10: \"S20;365\": not a rule: no comma between condition and days",
        "line 11: \"S20,99999999999\": not a rule: the days are too large a number",
        "line 12: \"S20,\t30\": not a rule: the days are not a number (a tab is not a space here)",
        none}},
      {"comma first: empty condition", ",30\r\n", {{"", 30}}, {}},
      {"condition cut to 40", longCondition + ",9\r\n", {{longCondition.substr(0, 40), 9}},
       {"line 1: \"" + longCondition + ",9\": the condition is cut to its first 40 characters, " +
        longCondition.substr(0, 40)}},
      {"hexadecimal days, last line without CR", "S20,$1E", {{"S20", 30}}, {}},
      {"low 16 bits of the days", "S1,70000\r\nS2,65536\r\nS3,65535\r\n",
       {{"S1", 4464}, {"S2", 0}, {"S3", 65535}},
       {"line 1: \"S1,70000\": 70000 days are kept as 4464 (the most is 65535)",
        "line 2: \"S2,65536\": 65536 days are kept as 0, so this rule matches no user (the most is 65535)"}},
      {"Ctrl-Z between lines ends the file", "S20,30\r\n\x1AS30,40\r\n", {{"S20", 30}}, {}},
      {"Ctrl-Z inside a line ends it and the file", "S20,31\x1A\r\nS30,40\r\n", {{"S20", 31}}, {}},
      {"LF alone is no line end", "S20\nS30,40", {{"S20\nS30", 40}}, {lf}},
      {"LF-only file is one line", "S20,30\nS30,40\n", {}, {lf, none}},
      {"CR CR LF: an empty line between", "S1,1\r\r\nS2,2\r\n", {{"S1", 1}, {"S2", 2}}, {}},
      {"only the first 255 characters count",
       "S1," + std::string(251, ' ') + "30\r\nS2,5\r\n", {{"S1", 3}, {"S2", 5}}, {}},
      {"CR LF split across reads", "S1,1" + std::string(4092, ' ') + "\r\nS2,2", {{"S1", 1}, {"S2", 2}},
       {}},
      {"empty file", "", {}, {none}},
      {"only comments", ";S20,30\r\n", {}, {none}},
      {"tabs are kept", "\tS20,30\r\n", {{"\tS20", 30}},
       {"line 1: \"\tS20,30\": \t: not a test; counts as true"}},
      {"a test the board does not know",
       "Q5,30\r\nS20Q5,40\r\nS2O,365\r\nS,10\r\n",
       {{"Q5", 30}, {"S20Q5", 40}, {"S2O", 365}, {"S", 10}},
       {"line 1: \"Q5,30\": Q5: not a test; counts as true, so this rule matches every user inactive "
        "for 30 days",
        "line 2: \"S20Q5,40\": Q5: not a test; counts as true",
        "line 3: \"S2O,365\": S2O: the letter O after S2 is a test of its own and always true (a zero "
        "was meant?)",
        "line 4: \"S,10\": S: no number after S; this test is false, so this rule matches no user"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write("KORA.CFG", c.file);
    // The fixture lives through the whole loop, so warnings of the case before would otherwise be
    // counted again.
    warnings.clear();
    LoadedRules loaded = Load();
    EXPECT_EQ(Stored(loaded), c.rules);
    EXPECT_EQ(loaded.ignoredRules, 0);
    std::vector<std::string> expected;
    for (const std::string& w : c.warnings) {
      // Only the short "line <n>" form gets the file name put in front; the whole-file warnings
      // already begin with it.
      expected.push_back(w.compare(0, 5, "line ") == 0 ? "C:\\KORA.CFG " + w : w);
    }
    // Order counts too: line warnings come as the lines are read, then the one about LF, then the
    // one about no valid rule.
    EXPECT_EQ(warnings, expected);
  }
}

// Rule i is "S<i>,<i>", so a stored rule shows which line it came from. Of 27 rules the first 25
// stay, S26 and S27 are only counted, and a single warning covers both.
TEST_F(RuleFileTest, RulesBeyondTheTableAreIgnoredWithOneWarning) {
  std::string file;
  for (int i = 1; i <= 27; ++i) file += "S" + std::to_string(i) + "," + std::to_string(i) + "\r\n";
  Write("KORA.CFG", file);
  LoadedRules loaded = Load();
  ASSERT_EQ(loaded.table.ruleCount, MAX_PURGE_RULES);
  EXPECT_EQ(loaded.table.rules[24].condition, "S25");
  EXPECT_EQ(loaded.table.rules[24].inactiveDays, 25);
  EXPECT_EQ(loaded.ignoredRules, 2);
  // Fatal on purpose: the checks below index warnings[0].
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("C:\\KORA.CFG"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("2 more valid rules ignored"), std::string::npos) << warnings[0];
}

TEST_F(RuleFileTest, ConfigIsReadAfterTheRuleFileOpensAndBeforeItsFirstLine) {
  Write("KORA.CFG", "S20,30\r\n");
  Write("BBS/CONFIG.MG", std::string(2, '\0') + "\x05" "DATA\\" + std::string(SYSTEM_CONFIG_SIZE - 8, '\0'));
  LoadedRules loaded = Load();
  EXPECT_EQ(loaded.config.dataPath(), "DATA\\");

  std::vector<std::string> order;
  for (const TestEnv::Call& call : env.calls) {
    // Other host calls may be recorded as well; only these three show the order.
    if (call.op != "open" && call.op != "read" && call.op != "close") continue;
    bool ruleFile = call.path.find("KORA.CFG") != std::string::npos;
    order.push_back(call.op + (ruleFile ? " rules" : " config"));
  }
  // The fixed positions below need five entries.
  ASSERT_GE(order.size(), 5u);
  EXPECT_EQ(order[0], "open rules");
  EXPECT_EQ(order[1], "open config");
  EXPECT_EQ(order[2], "read config");
  EXPECT_EQ(order[3], "close config");
  EXPECT_EQ(order[4], "read rules");
  // Checked from the back, so the number of reads of the rule file stays open.
  EXPECT_EQ(order.back(), "close rules");
  for (const TestEnv::Call& call : env.calls) {
    if (call.op == "open" && call.path == dir.File("KORA.CFG")) {
      EXPECT_EQ(call.a, 1) << "read-only";
    }
  }
}

// The skip counts rest on the order checked in the test above: CONFIG.MG is opened, read once and
// closed while the rule file is open. Another read of CONFIG.MG would move the failure to the
// wrong file.
TEST_F(RuleFileTest, FailuresOfTheRuleFileEndTheRun) {
  Write("KORA.CFG", "S20,30\r\n");
  const struct {
    const char* op;
    int skip;  // calls of op before the failing one
    int code;
  } cases[] = {
      {"open", 0, ERR_ACCESS_DENIED},   // the rule file exists but may not be read
      {"read", 1, ERR_READ_PAST_END},    // the first read after CONFIG.MG's
      {"close", 1, ERR_DISK_WRITE},     // the close after CONFIG.MG's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    env.FailCall(c.op, IoStatus::Error(c.code, "host says no"), c.skip);
    try {
      Load();
      // Reached only when Load returns normally; it does not end the test, so the remaining cases
      // still run.
      ADD_FAILURE() << "no failure";
    } catch (const IoFailure& failure) {
      EXPECT_EQ(failure.code, c.code);
      // The routine's name is the same for open, read and close, since LoadPurgeRules passes it to
      // each step.
      EXPECT_EQ(failure.where, "LoadPurgeRules");
      EXPECT_EQ(failure.boardFile, "C:\\KORA.CFG");
      EXPECT_EQ(failure.hostPath, dir.File("KORA.CFG"));
      EXPECT_EQ(failure.hostText, "host says no");
    }
  }
}

}  // namespace
}  // namespace kora
