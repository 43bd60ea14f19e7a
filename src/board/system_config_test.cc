/*
 * Checks the configuration fields at their offsets, the loading of two files of which a single
 * record is used, and the bounds of a conference entry's condition text. Both loaders go through
 * one table of cases, so they are held to the same results and the same failure reports. Each case
 * makes its own directory and environment, so an injected failure cannot reach the next case.
 */
#include "board/system_config.h"

#include <gtest/gtest.h>

#include "board/conference.h"
#include "testing/test_files.h"
#include "testing/test_env.h"
#include "util/run_end.h"

namespace kora {
namespace {

using testfiles::Bytes;
using testfiles::PutText;

TEST(SystemConfigTest, FieldsAtTheirOffsets) {
  SystemConfig c;
  PutText(c.bytes.data(), 2, "C:\\BBS\\DATA\\");
  // The length byte is at 2 and the twelve characters at 3 to 14, so 15 is the first byte behind
  // the text.
  c.bytes[2 + 1 + 12] = 'X';  // behind the text: not part of it
  PutText(c.bytes.data(), 402, "D:\\MSGS");
  c.bytes[3167] = 11;
  c.bytes[3167 + 30] = 50;
  c.bytes[3422] = 99;
  c.bytes[3423] = 77;  // first byte after the table
  EXPECT_EQ(c.dataPath(), "C:\\BBS\\DATA\\");
  EXPECT_EQ(c.messagePath(), "D:\\MSGS");
  EXPECT_EQ(c.minRatioPercent(0), 11);
  EXPECT_EQ(c.minRatioPercent(30), 50);
  EXPECT_EQ(c.minRatioPercent(255), 99);
  EXPECT_EQ(c.minRatioTable()[255], 99);
  EXPECT_EQ(c.minRatioTable(), &c.bytes[3167]);

  // The length byte alone sets the size: the 'X' and the zeros behind the old path now count as
  // characters. The field limit of 400 bytes cuts nothing, since a one-byte length ends at offset
  // 257.
  c.bytes[2] = 255;  // a full-length text is read whole
  EXPECT_EQ(c.dataPath().size(), 255u);
  EXPECT_EQ(SystemConfig().dataPath(), "");
}

// Both files that are read as a single record: CONFIG.MG and CONFRENC.DAT.
struct SingleRecordCase {
  const char* fileName;
  uint32_t size;
  const char* where;
  // Takes the directory without its final separator and returns the loaded record as plain bytes,
  // so that two different result types can be compared with one fixture. The lambdas add the "/"
  // because the loaders join directory and name with nothing in between.
  std::function<Bytes(Env&, const std::string& dir)> load;
};

const SingleRecordCase SINGLE_RECORD_FILES[] = {
    {"CONFIG.MG", SYSTEM_CONFIG_SIZE, "ReadSystemConfig",
     [](Env& env, const std::string& dir) {
       SystemConfig c = ReadSystemConfig(env, dir + "/");
       return Bytes(c.bytes.begin(), c.bytes.end());
     }},
    {"CONFRENC.DAT", CONFERENCE_RECORD_SIZE, "LoadConferenceTable",
     [](Env& env, const std::string& dir) {
       ConferenceTable t;
       LoadConferenceTable(env, testfiles::ConfigWithDataPath(dir + "/"), t);
       return Bytes(t.begin(), t.end());
     }},
};

TEST(SingleRecordFileTest, ReadsOnlyTheFirstRecordAndClosesIt) {
  for (const SingleRecordCase& f : SINGLE_RECORD_FILES) {
    SCOPED_TRACE(f.fileName);
    TempDir dir;
    TestEnv env;
    Bytes fixture;
    // Neighbouring bytes differ, so a read that starts a few bytes off gives another result. The
    // 100 bytes behind the record must not turn up in it.
    for (uint32_t i = 0; i < f.size + 100; ++i) fixture.push_back(static_cast<uint8_t>(i % 251));
    testfiles::WriteFile(dir.File(f.fileName), fixture);
    EXPECT_EQ(f.load(env, dir.path()), Bytes(fixture.begin(), fixture.begin() + f.size));
    // The comparison above shows that a file was opened, so equal counts mean that it was closed
    // as well.
    EXPECT_EQ(env.CountCalls("open"), env.CountCalls("close"));
    EXPECT_EQ(testfiles::ReadFile(dir.File(f.fileName)), fixture);  // never written
  }
}

TEST(SingleRecordFileTest, EveryFailureEndsTheRun) {
  struct Failure {
    const char* what;
    int code;
    std::function<void(TestEnv&, TempDir&, const SingleRecordCase&)> arrange;
  };
  const Failure FAILURES[] = {
      {"missing", 2, [](TestEnv&, TempDir&, const SingleRecordCase&) {}},
      {"one byte short", 100,
       [](TestEnv&, TempDir& dir, const SingleRecordCase& f) {
         // Open and seek still succeed on this file; the full read of one record is the step that
         // comes up short, with 7075 of 7076 bytes for CONFIG.MG.
         testfiles::WriteFile(dir.File(f.fileName), Bytes(f.size - 1, 1));
       }},
      {"open refused", 5,
       [](TestEnv& env, TempDir& dir, const SingleRecordCase& f) {
         // The file is complete here and in the cases below, so the injected error is the one
         // reason to fail.
         testfiles::WriteFile(dir.File(f.fileName), Bytes(f.size, 1));
         env.FailCall("open", IoStatus::Error(5, "access denied"));
       }},
      {"seek fails", 5,
       [](TestEnv& env, TempDir& dir, const SingleRecordCase& f) {
         testfiles::WriteFile(dir.File(f.fileName), Bytes(f.size, 1));
         env.FailCall("seek", IoStatus::Error(5, "injected"));
       }},
      {"read fails", 5,
       [](TestEnv& env, TempDir& dir, const SingleRecordCase& f) {
         testfiles::WriteFile(dir.File(f.fileName), Bytes(f.size, 1));
         env.FailCall("read", IoStatus::Error(5, "injected"));
       }},
      {"close fails", 5,
       [](TestEnv& env, TempDir& dir, const SingleRecordCase& f) {
         testfiles::WriteFile(dir.File(f.fileName), Bytes(f.size, 1));
         env.FailCall("close", IoStatus::Error(5, "injected"));
       }},
  };
  for (const SingleRecordCase& f : SINGLE_RECORD_FILES) {
    for (const Failure& failure : FAILURES) {
      SCOPED_TRACE(std::string(f.fileName) + ": " + failure.what);
      TempDir dir;
      TestEnv env;
      failure.arrange(env, dir, f);
      try {
        f.load(env, dir.path());
        // Reached when the load returns normally. ADD_FAILURE records that without leaving the
        // test, so the remaining cases still run.
        ADD_FAILURE() << "the run went on";
      } catch (const IoFailure& e) {
        EXPECT_EQ(e.code, failure.code);
        EXPECT_EQ(e.where, f.where);
        EXPECT_EQ(e.boardFile, f.fileName);
      }
    }
  }
}

// An entry is 103 bytes, a length byte and up to 102 characters, and entry k starts at 103 * k.
// Entry 26 starts at 2678, and its length byte of 255 must be cut to 102 characters. The numbers
// -1 and 27, on either side of the range, must give an empty text.
TEST(ConferenceTest, ConditionOfEachEntryStaysInsideIt) {
  ConferenceTable t{};
  PutText(t.data(), 0, "S20");                // '@'
  PutText(t.data(), 103, "FA|S50");           // 'A'
  t[103 * 2] = 0;                             // 'B': empty
  t[103 * 26] = 255;                          // 'Z': length byte beyond the entry
  for (size_t i = 103 * 26 + 1; i < t.size(); ++i) t[i] = 'z';
  struct Case {
    int entry;
    std::string condition;
  };
  const Case CASES[] = {
      {0, "S20"}, {1, "FA|S50"}, {2, ""}, {26, std::string(102, 'z')}, {-1, ""}, {27, ""},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(ConferenceCondition(t, c.entry), c.condition);
  }
}

}  // namespace
}  // namespace kora
