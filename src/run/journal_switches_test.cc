// The journal's switches on the command line: /N, /U and /R:<file>.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "run/command_line.h"
#include "testing/test_console.h"
#include "testing/test_env.h"

namespace kora {
namespace {

// Parses a table of switch lists with ParseCommandLine and checks which of preview, undo and
// report file each list sets. The switches follow one fixed rule file name, and each case has its
// own console. Upper and lower case, "/" and "-", and outer spaces are covered, as are joined
// forms such as "/NU", which must set nothing.
TEST(JournalSwitchesTest, PreviewUndoAndReportFile) {
  TempDir dir;
  for (const char* file : {"BBS/CONFIG.MG", "KORA.CFG"}) {
    // An output stream makes no directories, so BBS must exist before CONFIG.MG is written into
    // it.
    std::filesystem::create_directories(std::filesystem::path(dir.File(file)).parent_path());
    std::ofstream(dir.File(file)) << "x";
  }
  TestEnv env;
  env.environment["KORA_DRIVE_C"] = dir.path();
  env.environment["MARIGOLD"] = "C:\\BBS";
  struct Case {
    std::vector<std::string> switches;
    bool preview, undo;
    std::string report;
  };
  const Case cases[] = {
      {{}, false, false, ""},
      {{"/n"}, true, false, ""},
      {{"-U"}, false, true, ""},
      {{"/r:/Srv/Reports/Run.txt"}, false, false, "/Srv/Reports/Run.txt"},  // letters kept
      {{" /R:c:\\Kora.Rep ", "/N"}, true, false, "c:\\Kora.Rep"},
      {{"/R:"}, false, false, ""},   // no file: nothing asked
      {{"/NU", "/UN", "/N:x"}, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches.empty() ? "none" : c.switches[0]);
    std::vector<std::string> args = {"c:\\kora.cfg"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    TestConsole screen;
    CommandLine line = ParseCommandLine(args, env, screen.console);
    EXPECT_EQ(line.options.preview, c.preview);
    EXPECT_EQ(line.options.undo, c.undo);
    EXPECT_EQ(line.options.reportFile, c.report);
  }
}

}  // namespace
}  // namespace kora
