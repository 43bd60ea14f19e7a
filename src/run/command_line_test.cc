/*
 * Runs ParseCommandLine on tables of arguments and variables, with a temporary directory standing
 * in for drive C: and a test environment and console in place of the real ones. A parse that
 * succeeds is judged by the CommandLine it returns; one that fails must throw RunEnd, which
 * carries the exit code and the lines for standard error. The cases of a table share one fixture,
 * so each loop first clears the variables that an earlier case may have set.
 */
#include "run/command_line.h"

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "testing/test_console.h"
#include "testing/test_env.h"
#include "util/run_end.h"

namespace kora {
namespace {

// Lists the deletion and skip switches and the warning days in a fixed order, each followed by a
// space, whatever order they were given in: "-Ol" then "/c" gives "C OL ". Preview, undo, the
// report options and the limit are not shown, so tests that use them must look at the options
// themselves.
std::string Letters(const RunOptions& o) {
  std::string s;
  if (o.confirmDeletions) s += "C ";
  if (o.skipEmail) s += "E ";
  if (o.skipSelections) s += "M ";
  if (o.skipVotes) s += "V ";
  if (o.skipShortMessages) s += "S ";
  if (o.overrideNoDeletion) s += "OD ";
  if (o.overrideLockedOut) s += "OL ";
  if (o.warnDays) s += "W" + std::to_string(o.warnDays) + " ";
  return s;
}

// Drive C: is a temporary directory holding
//   BBS\CONFIG.MG   OTHER\ (no CONFIG.MG)   PROG\CONFIG.MG (the program's)
//   RULES\KORA.CFG
class CommandLineTest : public ::testing::Test {
 protected:
  // Parsing only asks whether these files exist, so one byte of content is enough. Each test gets
  // a fresh fixture and with it a fresh tree.
  CommandLineTest() {
    for (const char* file : {"BBS/CONFIG.MG", "PROG/CONFIG.MG", "RULES/KORA.CFG"}) {
      std::filesystem::path p = dir.File(file);
      std::filesystem::create_directories(p.parent_path());
      std::ofstream(p) << "x";
    }
    // The directory exists but lacks CONFIG.MG, so a failure there comes from the missing file and
    // not from a bad path.
    std::filesystem::create_directories(dir.File("OTHER"));
    // Only C: is mapped; the cases with D: and E: depend on those drives having no mapping.
    env.environment["KORA_DRIVE_C"] = dir.path();
    // The program's directory is taken from this path, which makes PROG the last resort when no
    // variable and no /P: names a board directory.
    env.executablePath = dir.File("PROG/kora");
  }
  TempDir dir;
  TestEnv env;
  TestConsole screen;
};

// One parse and its outcome. When `fatal` is set, `directory` and `options` are left empty and not
// checked, as no CommandLine comes back.
struct Case {
  const char* what;
  std::map<std::string, std::string> vars;
  std::vector<std::string> args;
  std::string directory;  // expected BbsDirectory; "{prog}" is the program's directory
  std::string options;    // expected switches, as Letters gives them
  std::string fatal;      // expected message without colour codes; "" when the run goes on
};

TEST_F(CommandLineTest, CasesOfArgumentsAndEnvironment) {
  const std::string cfg = "c:\\rules\\kora.cfg";
  // The error prefix as it reads once its colour codes are gone. The space after \xFE also ends
  // the hex escape, which would otherwise take in the E of ERROR.
  const std::string err = "\xFE ERROR   - ";
  // Rows worth knowing before a change: a path from a variable keeps its case, while one from /P:
  // is upper-cased with the whole switch. Of several /W: the last counts, so "/W:14" and "-w:0007"
  // give 7; "0007" just fits the four digits allowed, while "10000" is refused for its length and
  // "0" for its value. "/CE" is not /C plus /E, since a switch must match as a whole word. The /W
  // message repeats the argument as typed but without outer spaces, so " /W14 " appears as "/W14".
  const Case cases[] = {
      {"no argument", {}, {}, "", "", err + "Invalid number of command line parameters"},
      {"missing rule file, upper-cased without spaces", {}, {"c:\\rules\\no such.cfg"}, "", "",
       err + "Couldn't find C:\\RULES\\NOSUCH.CFG"},
      {"a switch first is the rule file", {}, {"/C", cfg}, "", "", err + "Couldn't find /C"},
      {"spaces in the rule file name vanish", {{"MARIGOLD", "C:\\BBS"}}, {"c:\\rules\\ko ra.cfg"},
       "C:\\BBS\\", "", ""},
      {"MARIGOLD without backslash", {{"MARIGOLD", "C:\\BBS"}}, {cfg}, "C:\\BBS\\", "", ""},
      {"MARIGOLD first even without CONFIG.MG", {{"MARIGOLD", "C:\\OTHER"}, {"MG", "C:\\BBS"}},
       {cfg}, "", "", err + "Couldn't find C:\\OTHER\\CONFIG.MG"},
      {"empty MARIGOLD passes to MG", {{"MARIGOLD", ""}, {"MG", "C:\\BBS"}, {"BBS", "C:\\OTHER"}},
       {cfg}, "C:\\BBS\\", "", ""},
      {"BBS last, taken unchanged", {{"BBS", "c:\\bbs\\"}}, {cfg}, "c:\\bbs\\", "", ""},
      {"none set: the program's directory", {}, {cfg}, "{prog}", "", ""},
      {"/P: wins over every variable", {{"MARIGOLD", "C:\\OTHER"}, {"MG", "C:\\OTHER"}},
       {cfg, "/P:C:\\BBS"}, "C:\\BBS\\", "", ""},
      {"/P: with separator, upper-cased", {}, {cfg, "-p:c:\\bbs\\"}, "C:\\BBS\\", "", ""},
      {"a later /P: replaces an earlier one", {}, {cfg, "/P:C:\\OTHER", "/P:C:\\BBS"}, "C:\\BBS\\", "",
       ""},
      {"/P: alone is ignored", {{"MARIGOLD", "C:\\BBS"}}, {cfg, "/P:"}, "C:\\BBS\\", "", ""},
      {"/P: to a directory without CONFIG.MG", {}, {cfg, "/P:C:\\OTHER"}, "", "",
       err + "Couldn't find C:\\OTHER\\CONFIG.MG"},
      {"every switch, any case, / or -, padded", {{"MG", "C:\\BBS"}},
       {cfg, "/c", "-e", " /m ", "/V", "-s", "/od", "-Ol"}, "C:\\BBS\\", "C E M V S OD OL ", ""},
      {"repeats change nothing", {{"MG", "C:\\BBS"}}, {cfg, "/v", "/V", "-v"}, "C:\\BBS\\", "V ", ""},
      {"unknown and malformed words are ignored", {{"MG", "C:\\BBS"}},
       {cfg, "/X", "/CE", "/OLD", "C", "OD", "word", "/", "-"}, "C:\\BBS\\", "", ""},
      {"/W: with its days, any case, either sign", {{"MG", "C:\\BBS"}}, {cfg, "/W:14", "-w:0007"},
       "C:\\BBS\\", "W7 ", ""},
      {"/W: at its bounds", {{"MG", "C:\\BBS"}}, {cfg, "/W:1"}, "C:\\BBS\\", "W1 ", ""},
      {"/W:9999", {{"MG", "C:\\BBS"}}, {cfg, "/W:9999"}, "C:\\BBS\\", "W9999 ", ""},
      {"/W:0 warns nobody: refused", {{"MG", "C:\\BBS"}}, {cfg, "/W:0"}, "", "",
       err + "Invalid /W:0: use /W:<days>, 1 to 9999 days"},
      {"/W:10000", {{"MG", "C:\\BBS"}}, {cfg, "/W:10000"}, "", "",
       err + "Invalid /W:10000: use /W:<days>, 1 to 9999 days"},
      {"/W without days", {{"MG", "C:\\BBS"}}, {cfg, "/W"}, "", "",
       err + "Invalid /W: use /W:<days>, 1 to 9999 days"},
      {"/W14 without the colon", {{"MG", "C:\\BBS"}}, {cfg, " /W14 "}, "", "",
       err + "Invalid /W14: use /W:<days>, 1 to 9999 days"},
      {"/W: with a letter", {{"MG", "C:\\BBS"}}, {cfg, "/w:l4"}, "", "",
       err + "Invalid /w:l4: use /W:<days>, 1 to 9999 days"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Variables left from an earlier row would change the search: a stale MARIGOLD would win over
    // the MG of this row.
    env.environment.erase("MARIGOLD");
    env.environment.erase("MG");
    env.environment.erase("BBS");
    for (const auto& [name, value] : c.vars) env.environment[name] = value;
    // A fatal row leaves its message here, and later rows count the lines.
    screen.display.lines.clear();
    if (!c.fatal.empty()) {
      try {
        ParseCommandLine(c.args, env, screen.console);
        // Reached only when no RunEnd was thrown; without it, a parse that wrongly succeeds would
        // pass unnoticed.
        ADD_FAILURE() << "the run went on";
      } catch (const RunEnd& end) {
        EXPECT_EQ(end.exitCode, 1);
        ASSERT_EQ(screen.display.lines.size(), 1u);
        EXPECT_EQ(screen.display.lines[0], c.fatal);
        // The message must also stand on row 17 of the usage screen, not only in the display's
        // lines.
        EXPECT_EQ(screen.Row(17), c.fatal);
      }
      continue;
    }
    CommandLine line = ParseCommandLine(c.args, env, screen.console);
    // The program's directory is a host path, so it is expected with forward slashes and without a
    // drive letter.
    std::string expected = c.directory == "{prog}" ? dir.path() + "/PROG/" : c.directory;
    EXPECT_EQ(line.bbsDirectory, expected);
    EXPECT_EQ(Letters(line.options), c.options);
    // The same name is right for every row that gets this far, as "ko ra.cfg" loses its space and
    // becomes KORA.CFG too.
    EXPECT_EQ(line.ruleFileName, "C:\\RULES\\KORA.CFG");
    // Ignored words are kept in the warnings for the caller; parsing itself shows nothing on the
    // display when it succeeds.
    EXPECT_TRUE(screen.display.lines.empty());
  }
}

TEST_F(CommandLineTest, WordsThatAreNoSwitchAreNamedAndChangeNothing) {
  env.environment["MG"] = "C:\\BBS";
  const std::string cfg = "c:\\rules\\kora.cfg";
  // "/c" sits among the unknown words to show that they do not stop the parsing. "/P:" and "/R:"
  // have nothing after the colon and so count as no switch, and "/NO" is not taken for /N.
  CommandLine line = ParseCommandLine({cfg, "/NO", "--dry-run", "/?", "/c", "word", "", "/P:", "/R:"},
                                      env, screen.console);
  EXPECT_EQ(Letters(line.options), "C ");
  EXPECT_EQ(line.bbsDirectory, "C:\\BBS\\");
  // The warnings come in argument order and quote the word as typed; the empty argument is put in
  // quotes, as it would otherwise be invisible.
  EXPECT_EQ(line.warnings,
            (std::vector<std::string>{"/NO ignored: not a switch (see kora --help)",
                                      "--dry-run ignored: not a switch (see kora --help)",
                                      "/? ignored: not a switch (see kora --help)",
                                      "word ignored: not a switch (see kora --help)",
                                      "\"\" ignored: not a switch (see kora --help)",
                                      "/P: ignored: not a switch (see kora --help)",
                                      "/R: ignored: not a switch (see kora --help)"}));
  EXPECT_TRUE(screen.display.lines.empty());

  // The counterpart: words that are switches, in either case and with either sign, leave no
  // warning behind.
  line = ParseCommandLine({cfg, "/c", "-OD", "/p:c:\\bbs", "/N", "/u", "/R:x.txt", "/L:5"}, env,
                          screen.console);
  EXPECT_TRUE(line.warnings.empty());
}

TEST_F(CommandLineTest, TheLimitIsANumberOfUsersOrTheRunDoesNotStart) {
  env.environment["MG"] = "C:\\BBS";
  const std::string cfg = "c:\\rules\\kora.cfg";
  // Without /L: no limit is set.
  EXPECT_FALSE(ParseCommandLine({cfg}, env, screen.console).options.deletionLimit);
  // The number may also be hexadecimal with a dollar sign, so "$10" is 16. Zero is a valid limit
  // and must not be refused.
  for (const auto& [word, limit] : std::vector<std::pair<std::string, int>>{
           {"/L:50", 50}, {"-l:0", 0}, {"/L:$10", 16}, {"/L:1", 1}}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(ParseCommandLine({cfg, word}, env, screen.console).options.deletionLimit, limit);
  }
  // Anything that starts with L is taken as an attempt at a limit, so "/L50" and "/LX" end the run
  // instead of being ignored like other unknown words. A number followed by other characters, as
  // in "5x", is refused whole and not cut down to 5.
  for (const std::string word : {"/L", "/L:", "/L50", "/L:many", "/L:-1", "/L:5x", "/LX"}) {
    SCOPED_TRACE(word);
    try {
      ParseCommandLine({cfg, word}, env, screen.console);
      ADD_FAILURE() << "the run went on without its limit";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exitCode, 1);
      // The argument appears as typed, and it is the only line, since nothing was ignored before
      // it.
      EXPECT_EQ(end.sysopLines, std::vector<std::string>{
                                    word + ": the limit is a number of users, as in /L:50 (try kora --help)"});
    }
  }
}

// The line for standard error: the mistake, and what to do about it.
TEST_F(CommandLineTest, UsageErrorsSayWhatToDo) {
  const std::string cfg = "c:\\rules\\kora.cfg";
  // `lines` is the complete text for standard error, in order: one line for each ignored argument,
  // then the mistake itself. An unmapped drive is named in preference to the source of the
  // directory, so the MARIGOLD row with D: does not mention the variable. "-h" comes back as "-H"
  // because the first argument is always read as a rule file name. Of two bad limits only the
  // first is reported, so "/L:y" leaves no trace.
  const struct {
    const char* what;
    std::map<std::string, std::string> vars;
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      {"no argument", {}, {}, {"no <configfile>: kora <configfile> [option(s)] (try kora --help)"}},
      {"-h", {}, {"-h"}, {
       "Couldn't find -H; the rule file comes first: kora <configfile> [option(s)] (try kora --help)"}},
      {"missing rule file", {}, {"c:\\rules\\none.cfg"}, {"Couldn't find C:\\RULES\\NONE.CFG (try kora --help)"}},
      {"rule file on an unmapped drive", {}, {"d:\\kora.cfg"}, {
       "Couldn't find D:\\KORA.CFG; drive D: is not mapped; set KORA_DRIVE_D to the host directory of "
       "drive D: (try kora --help)"}},
      {"MARIGOLD on an unmapped drive", {{"MARIGOLD", "D:\\BBS"}}, {cfg}, {
       "Couldn't find D:\\BBS\\CONFIG.MG; drive D: is not mapped; set KORA_DRIVE_D to the host "
       "directory of drive D:"}},
      {"/P: on an unmapped drive", {}, {cfg, "/P:e:\\bbs"}, {
       "Couldn't find E:\\BBS\\CONFIG.MG; drive E: is not mapped; set KORA_DRIVE_E to the host "
       "directory of drive E:"}},
      {"MG without CONFIG.MG", {{"MG", "C:\\OTHER"}}, {cfg}, {
       "Couldn't find C:\\OTHER\\CONFIG.MG; the directory comes from MG"}},
      {"/P: without CONFIG.MG", {}, {cfg, "/P:C:\\OTHER"}, {
       "Couldn't find C:\\OTHER\\CONFIG.MG; the directory comes from /P:"}},
      // The arguments ignored on the way are said first: they often are the mistake.
      {"/P without its colon", {{"MG", "C:\\OTHER"}}, {cfg, "/P", "c:\\bbs"},
       {"/P ignored: not a switch (see kora --help)", "c:\\bbs ignored: not a switch (see kora --help)",
        "Couldn't find C:\\OTHER\\CONFIG.MG; the directory comes from MG"}},
      {"a stray word, then two bad limits", {{"MG", "C:\\BBS"}}, {cfg, "/X", "/L:x", "/L:y"},
       {"/X ignored: not a switch (see kora --help)",
        "/L:x: the limit is a number of users, as in /L:50 (try kora --help)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // BBS needs no clearing here, because no row of this table sets it.
    env.environment.erase("MARIGOLD");
    env.environment.erase("MG");
    for (const auto& [name, value] : c.vars) env.environment[name] = value;
    try {
      ParseCommandLine(c.args, env, screen.console);
      ADD_FAILURE() << "the run went on";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exitCode, 1);
      EXPECT_EQ(end.sysopLines, c.lines);
    }
  }
  // No variable at all: the program's own directory was searched.
  env.environment.erase("MARIGOLD");
  env.environment.erase("MG");
  // Moves the program to the directory without CONFIG.MG, so the last resort fails as well and the
  // hint has no variable or switch to name.
  env.executablePath = dir.File("OTHER/kora");
  try {
    ParseCommandLine({cfg}, env, screen.console);
    ADD_FAILURE() << "the run went on";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.sysopLines, std::vector<std::string>{
                                  "Couldn't find " + dir.path() + "/OTHER/CONFIG.MG; no board directory was "
                                  "named, so the program's own was searched; set MARIGOLD to the board "
                                  "directory or give /P:<path>"});
  }
}

}  // namespace
}  // namespace kora
