/*
 * Drives whole runs through RunSession against a throwaway board on disk and checks what the
 * screen, standard error and exit code show. The fixture writes the board, maps drive C to its
 * temporary directory and points the recording display at `log`, so the display's "finish" and the
 * standard-error lines land in one list whose order can be compared. Tests damage the board or set
 * the interrupt before calling Run, then read the screen rows, the noted lines and `log`. The last
 * test needs no board and asks InformationRequest directly.
 */
#include "run/session.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "board/system_config.h"
#include "run/help.h"
#include "testing/test_console.h"
#include "testing/test_env.h"

namespace kora {
namespace {

// A board without users on drive C:: C:\BBS\CONFIG.MG with the data path
// C:\DATA\, empty USERS.DAT, index files and VOTING.DAT, and C:\KORA.CFG.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    env.environment["KORA_DRIVE_C"] = dir.path();
    // The directories must exist before the first Write, because an ofstream creates files but not
    // their parent directories.
    std::filesystem::create_directories(dir.File("BBS"));
    std::filesystem::create_directories(dir.File("DATA"));
    std::string config(SYSTEM_CONFIG_SIZE, '\0');
    // A length byte and its text: 08h, then the eight characters of C:\DATA\. These 9 bytes
    // replace 9 zero bytes, so the record keeps its size.
    config.replace(2, 9, "\x08" "C:\\DATA\\");
    Write("BBS/CONFIG.MG", config);
    for (const char* file : {"USERS.DAT", "USERS.IDX", "USERID.IDX", "VOTING.DAT"}) {
      Write(std::string("DATA/") + file, "");
    }
    Write("KORA.CFG", "S20,30\r\n");
    screen.display.log = &log;
  }
  // Truncates, so a test can replace a file the constructor wrote. The temporary stream closes at
  // the end of the statement, which puts the bytes on disk before a run reads them.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir.File(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  int Run(std::vector<std::string> args = {"c:\\kora.cfg", "/P:C:\\BBS", "/E", "/M", "/S"}) {
    return RunSession(args, env, screen.console, [this](std::string_view line) {
      log.push_back("stderr " + std::string(line));
    });
  }
  const Screen& shown() const { return screen.console.screen(); }

  TempDir dir;
  TestEnv env;
  TestConsole screen;
  std::vector<std::string> log;  // "finish" and the standard-error lines, in order
};

TEST_F(SessionTest, RunWithoutCandidatesEndsWithTheClosingReport) {
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(screen.Row(2, 3).substr(0, 4), "KORA");
  EXPECT_EQ(screen.Row(7), "Done.");
  EXPECT_EQ(screen.Row(8), "");
  EXPECT_EQ(screen.Row(9), "0 users deleted.");
  EXPECT_EQ(shown().At(1, 7).attr, 0x0A);
  EXPECT_EQ(shown().At(1, 9).attr, 0x0F);
  // Column 1 holds the count and column 2 the blank after it, so the pair pins where the colour
  // changes.
  EXPECT_EQ(shown().At(2, 9).attr, 0x07);
  EXPECT_EQ(shown().cursorRow(), 9);  // no line break after the count
  ASSERT_GE(screen.display.lines.size(), 2u);
  EXPECT_EQ(screen.display.lines[screen.display.lines.size() - 2], "Done.");
  EXPECT_EQ(screen.display.lines.back(), "0 users deleted.");
  EXPECT_EQ(log, std::vector<std::string>{"finish"});
}

TEST_F(SessionTest, FailedFileOperationEndsWithTheRuntimeErrorLine) {
  const struct {
    const char* what;
    std::function<void()> damage;
    int code;
    std::string screenLine;
    std::string sysopLine;  // "{dir}" is the board's host directory
  } cases[] = {
      {"rule file refused",
       [this] { env.FailCall("open", IoStatus::Error(5, "Permission denied")); }, 5,
       "Runtime error 005 at LoadPurgeRules.",
       "kora: C:\\KORA.CFG: {dir}/KORA.CFG: Permission denied (error 5 at LoadPurgeRules)\n"},
      {"user file missing",
       [this] { std::filesystem::remove(dir.File("DATA/USERS.DAT")); }, 2,
       "Runtime error 002 at OpenUserFile.",
       "kora: USERS.DAT: {dir}/DATA/USERS.DAT: No such file or directory (error 2 at OpenUserFile)\n"},
  };
  // The cases share one board and their damage adds up: the second reaches OpenUserFile only if
  // the rule file opens again. Log and noted lines are emptied so that each case sees its own run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    log.clear();
    screen.display.lines.clear();
    EXPECT_EQ(Run(), c.code);
    // Written at the cursor, followed by CR LF.
    EXPECT_EQ(shown().cursorColumn(), 1);
    EXPECT_EQ(screen.Row(shown().cursorRow() - 1), c.screenLine);
    ASSERT_FALSE(screen.display.lines.empty());
    EXPECT_EQ(screen.display.lines.back(), c.screenLine);
    std::string sysop = c.sysopLine;
    // Every sysopLine must contain {dir}; without it find gives npos and replace throws.
    sysop.replace(sysop.find("{dir}"), 5, dir.path());
    EXPECT_EQ(log, (std::vector<std::string>{"finish", "stderr " + sysop}));
  }
}

TEST_F(SessionTest, UsageScreenAndCtrlCEndTheRunWithTheirCodes) {
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "finish", "stderr kora: no <configfile>: kora <configfile> [option(s)] (try kora --help)\n"}));

  log.clear();
  screen.input.interrupt = true;
  EXPECT_EQ(Run(), 255);
  EXPECT_EQ(screen.Row(1), "^C");  // the banner's first character write
  EXPECT_EQ(log, std::vector<std::string>{"finish"});
  // The noted lines were not cleared between the two runs, so this covers both of them.
  for (const std::string& line : screen.display.lines) EXPECT_NE(line, "Done.");
}

TEST_F(SessionTest, IgnoredRulesAreToldBelowTheFinishedScreen) {
  std::string rules;
  for (int i = 1; i <= 26; ++i) rules += "S" + std::to_string(i) + ",30\r\n";
  Write("KORA.CFG", rules);
  EXPECT_EQ(Run(), 0);
  // Exactly two entries: however many rules are ignored, a single standard-error line tells of
  // them.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "finish");
  EXPECT_EQ(log[1].rfind("stderr kora: C:\\KORA.CFG: ", 0), 0u) << log[1];
  EXPECT_EQ(log[1].back(), '\n');
}

TEST(InformationRequestTest, OnlyAFirstArgumentAsks) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> text;
  } cases[] = {
      {{"--help"}, HelpText()},
      {{"--version", "x"}, std::string("KORA ") + KORA_VERSION + "\n"},
      {{"kora.cfg", "--help"}, std::nullopt},
      {{"--HELP"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The empty argument list has no args[0] to name the case by.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(InformationRequest(c.args), c.text);
  }
  for (const char* word : {"<configfile>", "/P:<path>", "/OD", "MARIGOLD", "MG,", "BBS", "KORA_DRIVE_",
                           "NO_COLOR", "255"}) {
    EXPECT_NE(HelpText().find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace kora
