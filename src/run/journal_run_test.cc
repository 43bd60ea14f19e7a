// Whole runs on a small board through RunSession: stopped at every write and
// run again, undone, undone over another program's change, previewed.
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "journal/journal_format.h"
#include "testing/repair_fixture.h"
#include "testing/test_files.h"
#include "testing/test_board.h"
#include "run/session.h"
#include "testing/test_console.h"
#include "testing/test_env.h"

namespace kora {
namespace {

using testfiles::ReadText;
using testfiles::WriteText;

namespace fs = std::filesystem;
using testboard::RUN_START;
using testboard::UserBytes;
using Files = std::map<std::string, std::string>;


std::string Le(uint32_t v, int size) {
  std::string s;
  for (int i = 0; i < size; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

std::string IndexName(const std::string& name, int record) {
  std::string e(39, '\0');
  e[0] = static_cast<char>(name.size());
  e.replace(1, name.size(), name);
  return e.replace(37, 2, Le(static_cast<uint32_t>(record), 2));
}

struct User {
  const char* handle;
  const char* realName;
  int32_t number;
  int32_t awayDays;
  std::vector<std::pair<int, uint8_t>> votes;  // question, answer
};

// Five users; the rule S0,365 deletes Ben, Dan and Eve (records 1, 3, 4),
// whose votes come off VOTING.DAT's three questions.
const std::vector<User> USERS = {
    {"Ann", "Ann Ash", 1, 10, {{0, 2}}},
    {"Ben", "Ben Black", 2, 400, {{0, 1}, {2, 3}}},
    {"Cat", "Cat Crow", 3, 20, {}},
    {"Dan", "Dan Dark", 4, 400, {{0, 2}, {1, 1}}},
    {"Eve", "Eve Elm", 5, 500, {{1, 2}}},
};

class JournalRunTest : public ::testing::Test {
 protected:
  // Drive C: is `dir`: C:\BBS\CONFIG.MG, data in C:\DATA\, rules in C:\KORA.CFG.
  void Build(const TempDir& dir) {
    std::string config(SYSTEM_CONFIG_SIZE, '\0');
    config.replace(2, 9, "\x08" "C:\\DATA\\");
    WriteText(dir.File("BBS/CONFIG.MG"), config);
    WriteText(dir.File("KORA.CFG"), "S0,365\r\n");
    std::string users, names, ids, voting;
    for (size_t r = 0; r < USERS.size(); ++r) {
      const User& u = USERS[r];
      UserBytes b;
      b.Handle(u.handle).RealName(u.realName).UserNumber(u.number).AwayDays(u.awayDays);
      for (auto [q, v] : u.votes) b.Vote(q, v);
      users.append(reinterpret_cast<const char*>(b.b.data()), b.b.size());
      names += IndexName(u.handle, static_cast<int>(r)) + IndexName(u.realName, static_cast<int>(r));
      ids += Le(static_cast<uint32_t>(u.number), 4) + Le(static_cast<uint32_t>(r), 2);
    }
    for (int q = 0; q < 3; ++q) {
      std::string rec(VOTING_SIZE, static_cast<char>(0x30 + q));
      rec[0] = 1;
      rec.replace(163, 2, Le(10, 2));
      for (int v = 1; v <= 3; ++v) rec.replace(290 + 63 * v, 2, Le(5, 2));
      voting += rec;
    }
    WriteText(dir.File("DATA/USERS.DAT"), users);
    WriteText(dir.File("DATA/USERS.IDX"), names);
    WriteText(dir.File("DATA/USERID.IDX"), ids);
    WriteText(dir.File("DATA/VOTING.DAT"), voting);
  }

  static Files Snapshot(const TempDir& dir) {
    Files files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      if (!e.is_regular_file() || e.path().filename() == "KORA.JNL") continue;
      files[fs::relative(e.path(), dir.path()).string()] = ReadText(e.path());
    }
    return files;
  }

  static void Prepare(TestEnv& env, const TempDir& dir) {
    env.environment["KORA_DRIVE_C"] = dir.path();
    env.now = LocalDateTime{2001, 9, 9, 1, 46, 40};  // RUN_START
  }

  // One run; its transcript lines go to `lines`.
  int Run(TestEnv& env, const TempDir& dir, std::vector<std::string> extra = {},
          std::vector<std::string>* lines = nullptr) {
    Prepare(env, dir);
    std::vector<std::string> args = {"c:\\kora.cfg", "/P:C:\\BBS", "/E", "/M", "/S"};
    args.insert(args.end(), extra.begin(), extra.end());
    TestConsole screen;
    errors.clear();
    int code = RunSession(args, env, screen.console, [&](std::string_view e) { errors.emplace_back(e); });
    if (lines) *lines = screen.display.lines;
    return code;
  }
  int Run(const TempDir& dir, std::vector<std::string> extra = {},
          std::vector<std::string>* lines = nullptr) {
    TestEnv env;
    return Run(env, dir, std::move(extra), lines);
  }

  static constexpr size_t VOTING_SIZE = 1174;
  std::vector<std::string> errors;  // of the last run, as standard error gets them
};

static_assert(RUN_START == 1000000000);

// The users and files of a report, from "Users deleted:" to the last file.
std::vector<std::string> ReportBody(const std::vector<std::string>& lines) {
  auto begin = std::find_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Users deleted: ", 0) == 0; });
  auto files = std::find_if(begin, lines.end(),
                            [](const std::string& l) { return l.rfind("Files changed: ", 0) == 0; });
  auto end = files == lines.end() ? files : std::find_if(files + 1, lines.end(), [](const std::string& l) {
    return l.rfind("  ", 0) != 0;
  });
  return std::vector<std::string>(begin, end);
}

bool Says(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// Every write of a run (board file or journal) made to fail in turn; the
// next run finishes the stopped one and then runs: the board must end as
// after one run that was never stopped.
TEST_F(JournalRunTest, AStoppedRunFinishedByTheNextEndsAsOneRun) {
  TempDir clean;
  Build(clean);
  const Files before = Snapshot(clean);
  TestEnv cleanEnv;
  ASSERT_EQ(Run(cleanEnv, clean), 0);
  const Files expected = Snapshot(clean);
  ASSERT_NE(expected, before);
  const size_t writes = cleanEnv.CountCalls("write");
  ASSERT_GT(writes, 10u);

  for (size_t k = 0; k < writes; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    TempDir dir;
    Build(dir);
    TestEnv stopped;
    stopped.FailCall("write", IoStatus::Error(ERR_DISK_WRITE, "injected"), static_cast<int>(k));
    ASSERT_EQ(Run(stopped, dir), ERR_DISK_WRITE);
    const bool interrupted = Snapshot(dir) != before;
    // Told what comes next exactly when there is a run to finish, last.
    const std::string journal = ReadText(dir.File("DATA/KORA.JNL"));
    const bool running = journal.size() >= JOURNAL_HEADER_SIZE && journal[JOURNAL_STATE_OFFSET] == 0;
    const std::string next = "kora: the run stopped part-way: the next run finishes it; "
                             "\"kora c:\\kora.cfg /P:C:\\BBS /U\" undoes it\n";
    EXPECT_EQ(!errors.empty() && errors.back() == next, running) << (errors.empty() ? "" : errors.back());
    if (interrupted) {
      EXPECT_TRUE(running);
    }
    std::vector<std::string> lines;
    ASSERT_EQ(Run(dir, {}, &lines), 0);
    EXPECT_EQ(Snapshot(dir), expected);
    if (interrupted) {
      EXPECT_TRUE(Says(lines, "Finishing an interrupted run")) << k;
    }
  }
}

// A read of the bytes a write replaces that comes back short, at every
// write of a run: the run ends with error 100 before that write, and the
// next run finishes it as one run.
TEST_F(JournalRunTest, AShortReadOfOldBytesEndsTheRunBeforeItsWrite) {
  TempDir clean;
  Build(clean);
  TestEnv cleanEnv;
  ASSERT_EQ(Run(cleanEnv, clean), 0);
  const Files expected = Snapshot(clean);
  // The journal reads what a write replaces just before it: on the file,
  // read, (size), seek, write; its own entry goes out in between.
  std::vector<int> preReads;
  int reads = 0;
  for (size_t i = 0; i < cleanEnv.calls.size(); ++i) {
    if (cleanEnv.calls[i].op != "read") continue;
    for (size_t j = i + 1; j < cleanEnv.calls.size(); ++j) {
      const TestEnv::Call& c = cleanEnv.calls[j];
      if (c.handle != cleanEnv.calls[i].handle || c.op == "seek" || c.op == "size") continue;
      if (c.op == "write" && c.a == cleanEnv.calls[i].a && c.a > 1) preReads.push_back(reads);
      break;
    }
    ++reads;
  }
  ASSERT_GT(preReads.size(), 10u);
  for (int k : preReads) {
    SCOPED_TRACE("read " + std::to_string(k));
    TempDir dir;
    Build(dir);
    TestEnv shortRead;
    shortRead.ShortRead(1, k);
    ASSERT_EQ(Run(shortRead, dir), ERR_READ_PAST_END);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("came back short"), std::string::npos) << errors[0];
    // The write whose old bytes came back short was never made.
    int seen = 0;
    for (size_t i = 0; i < shortRead.calls.size(); ++i) {
      if (shortRead.calls[i].op != "read" || seen++ != k) continue;
      for (size_t j = i + 1; j < shortRead.calls.size(); ++j) {
        EXPECT_FALSE(shortRead.calls[j].op == "write" && shortRead.calls[j].handle == shortRead.calls[i].handle);
      }
    }
    ASSERT_EQ(Run(dir), 0);
    EXPECT_EQ(Snapshot(dir), expected);
  }
}

// The journal of a run that ended is replaced by the next run, which needs
// only its header: a large run's journal is never read whole for it.
TEST_F(JournalRunTest, ARunAfterAnEndedRunReadsOnlyTheJournalsHeader) {
  TempDir dir;
  Build(dir);
  ASSERT_EQ(Run(dir), 0);
  TestEnv second;
  ASSERT_EQ(Run(second, dir), 0);
  int64_t journalBytesRead = 0;
  for (const TestEnv::Call& c : second.calls) {
    if (c.op == "read" && c.path.size() >= 8 && c.path.compare(c.path.size() - 8, 8, "KORA.JNL") == 0) {
      journalBytesRead += c.a;
    }
  }
  EXPECT_GT(journalBytesRead, 0);
  EXPECT_LE(journalBytesRead, int64_t{JOURNAL_HEADER_SIZE});
}

TEST_F(JournalRunTest, UndoGivesBackTheBoardAndASecondUndoChangesNothing) {
  TempDir dir;
  Build(dir);
  const Files before = Snapshot(dir);
  ASSERT_EQ(Run(dir), 0);
  ASSERT_NE(Snapshot(dir), before);
  std::vector<std::string> lines;
  ASSERT_EQ(Run(dir, {"/U"}, &lines), 0);
  EXPECT_EQ(Snapshot(dir), before);
  EXPECT_TRUE(Says(lines, " left alone")) << lines.back();
  EXPECT_FALSE(Says(lines, "Left alone"));
  ASSERT_EQ(Run(dir, {"/U"}, &lines), 0);
  EXPECT_TRUE(Says(lines, "undone already"));
  EXPECT_EQ(Snapshot(dir), before);
}

// The finishing of a stopped run stopped in its turn: the journal holds the
// run's entries and those of the finishing, and the next run still ends it
// as one run, without a vote taken off twice.
TEST_F(JournalRunTest, AStoppedFinishingIsFinishedByTheNextRun) {
  TempDir clean;
  Build(clean);
  ASSERT_EQ(Run(clean), 0);
  const Files expected = Snapshot(clean);
  for (int k : {3, 4, 6, 8, 11}) {
    for (int j = 0; j < 8; ++j) {
      SCOPED_TRACE("run stopped at write " + std::to_string(k) + ", finishing at " + std::to_string(j));
      TempDir dir;
      Build(dir);
      TestEnv first, second;
      first.FailCall("write", IoStatus::Error(ERR_DISK_WRITE, "injected"), k);
      second.FailCall("write", IoStatus::Error(ERR_DISK_WRITE, "injected"), j);
      ASSERT_EQ(Run(first, dir), ERR_DISK_WRITE);
      ASSERT_EQ(Run(second, dir), ERR_DISK_WRITE);
      ASSERT_EQ(Run(dir), 0);
      EXPECT_EQ(Snapshot(dir), expected);
    }
  }
}

// An undo of a run that was stopped takes back what it got to, including
// a write it announced but did not make.
TEST_F(JournalRunTest, UndoOfAStoppedRunGivesBackTheBoard) {
  for (int k : {1, 2, 5, 9, 14}) {
    SCOPED_TRACE(k);
    TempDir dir;
    Build(dir);
    const Files before = Snapshot(dir);
    TestEnv stopped;
    stopped.FailCall("write", IoStatus::Error(ERR_DISK_WRITE, "injected"), k);
    ASSERT_EQ(Run(stopped, dir), ERR_DISK_WRITE);
    ASSERT_EQ(Run(dir, {"/U"}), 0);
    EXPECT_EQ(Snapshot(dir), before);
    // Nothing is left to finish: the next run is an ordinary one.
    std::vector<std::string> lines;
    ASSERT_EQ(Run(dir, {}, &lines), 0);
    EXPECT_FALSE(Says(lines, "Finishing an interrupted run"));
  }
}

// An undo stopped at any of its writes is taken up by the next run, which
// then runs as usual: the board ends as after a run on the board from
// before the undone run.
TEST_F(JournalRunTest, AStoppedUndoIsEndedByTheNextRun) {
  TempDir clean;
  Build(clean);
  ASSERT_EQ(Run(clean), 0);
  const Files afterOneRun = Snapshot(clean);
  TestEnv undoEnv;
  ASSERT_EQ(Run(undoEnv, clean, {"/U"}), 0);
  const size_t writes = undoEnv.CountCalls("write");
  for (size_t k = 0; k < writes; ++k) {
    SCOPED_TRACE(k);
    TempDir dir;
    Build(dir);
    ASSERT_EQ(Run(dir), 0);
    TestEnv stopped;
    stopped.FailCall("write", IoStatus::Error(ERR_DISK_WRITE, "injected"), static_cast<int>(k));
    ASSERT_EQ(Run(stopped, dir, {"/U"}), ERR_DISK_WRITE);
    std::vector<std::string> lines;
    ASSERT_EQ(Run(dir, {}, &lines), 0);
    EXPECT_EQ(Snapshot(dir), afterOneRun);
    EXPECT_FALSE(Says(lines, "Finishing an interrupted run"));
    EXPECT_FALSE(Says(lines, "Left alone"));  // what was given back already is no change
  }
}

// The selection pass writes each file's records as a batch announced to the
// journal in one write before the first of them (two selection files, a
// last-read file). A run stopped at every write of the run, by a failing
// write and by one that makes only part of its record, inside a batch and
// at its edges: the next run finishes it as one run, and an undo instead
// gives back the board from before the run, whatever of the batch was
// made, not made or made in part.
TEST_F(JournalRunTest, AStopInsideABatchOfWritesIsFinishedOrUndone) {
  auto build = [this](const TempDir& dir) {
    Build(dir);
    using repairfixture::Area;
    testfiles::WriteFile(dir.File("DATA/MAREAS.DAT"),
                         repairfixture::AreasFile({Area("C:\\MSGS\\", "EMAIL", 1, 1),
                                                   Area("C:\\MSGS\\", "LOCAL", 2, 0)}));
    WriteText(dir.File("MSGS/EMAIL.MSI"), "aAbBcCdDeEfF");
    WriteText(dir.File("MSGS/LOCAL.MSI"), "gGhHiIjJkK");
    WriteText(dir.File("MSGS/LOCAL.SQL"), "0000111122223333444455556666");
    WriteText(dir.File("MSGS/LOCAL.SQD"), "");
    WriteText(dir.File("MSGS/LOCAL.SQI"), "");
  };
  auto run = [&](TestEnv& env, const TempDir& dir, std::vector<std::string> extra = {}) {
    Prepare(env, dir);
    std::vector<std::string> all = {"c:\\kora.cfg", "/P:C:\\BBS", "/E", "/S"};
    all.insert(all.end(), extra.begin(), extra.end());
    TestConsole screen;
    return RunSession(all, env, screen.console, [](std::string_view) {});
  };
  TempDir clean;
  build(clean);
  const Files before = Snapshot(clean);
  TestEnv cleanEnv;
  ASSERT_EQ(run(cleanEnv, clean), 0);
  const Files expected = Snapshot(clean);
  ASSERT_NE(expected.at("MSGS/LOCAL.SQL"), before.at("MSGS/LOCAL.SQL"));
  ASSERT_NE(expected.at("MSGS/EMAIL.MSI"), before.at("MSGS/EMAIL.MSI"));
  const size_t writes = cleanEnv.CountCalls("write");

  for (size_t k = 0; k < writes; ++k) {
    for (bool inPart : {false, true}) {
      for (bool undo : {false, true}) {
        SCOPED_TRACE("write " + std::to_string(k) + (inPart ? " made in part" : " failed") +
                     (undo ? ", then undone" : ", then finished"));
        TempDir dir;
        build(dir);
        TestEnv stopped;
        if (inPart) {
          stopped.ShortWrite(1, static_cast<int>(k));
        } else {
          stopped.FailCall("write", IoStatus::Error(ERR_DISK_WRITE, "injected"), static_cast<int>(k));
        }
        ASSERT_EQ(run(stopped, dir), ERR_DISK_WRITE);
        TestEnv next;
        ASSERT_EQ(run(next, dir, undo ? std::vector<std::string>{"/U"} : std::vector<std::string>{}), 0);
        const Files now = Snapshot(dir), & want = undo ? before : expected;
        for (const auto& [path, bytes] : want) EXPECT_EQ(now.at(path), bytes) << path;
      }
    }
  }
}

TEST_F(JournalRunTest, UndoLeavesARecordChangedSinceAloneAndSaysSo) {
  TempDir dir;
  Build(dir);
  const Files before = Snapshot(dir);
  ASSERT_EQ(Run(dir), 0);
  // Another program writes Dan's record (record 3) after the run.
  std::string users = ReadText(dir.File("DATA/USERS.DAT"));
  users[3 * USER_RECORD_SIZE + 1] = 'X';
  WriteText(dir.File("DATA/USERS.DAT"), users);

  std::vector<std::string> lines;
  ASSERT_EQ(Run(dir, {"/U"}, &lines), 0);
  EXPECT_TRUE(Says(lines, "Left alone: " + dir.File("DATA/USERS.DAT")));
  Files after = Snapshot(dir);
  const std::string& undone = after.at("DATA/USERS.DAT");
  const std::string& original = before.at("DATA/USERS.DAT");
  for (size_t r = 0; r < USERS.size(); ++r) {
    SCOPED_TRACE(r);
    const std::string record = undone.substr(r * USER_RECORD_SIZE, USER_RECORD_SIZE);
    EXPECT_EQ(record, r == 3 ? users.substr(r * USER_RECORD_SIZE, USER_RECORD_SIZE)
                             : original.substr(r * USER_RECORD_SIZE, USER_RECORD_SIZE));
  }
  after.erase("DATA/USERS.DAT");
  Files rest = before;
  rest.erase("DATA/USERS.DAT");
  EXPECT_EQ(after, rest);
}

TEST_F(JournalRunTest, APreviewChangesNothingAndReportsWhatTheRunThenDoes) {
  TempDir dir;
  Build(dir);
  const Files before = Snapshot(dir);
  std::map<std::string, fs::file_time_type> stamps;
  for (const auto& [path, bytes] : before) stamps[path] = fs::last_write_time(dir.File(path));

  TestEnv previewEnv;
  std::vector<std::string> preview;
  ASSERT_EQ(Run(previewEnv, dir, {"/N"}, &preview), 0);
  EXPECT_EQ(Snapshot(dir), before);
  for (const auto& [path, stamp] : stamps) EXPECT_EQ(fs::last_write_time(dir.File(path)), stamp) << path;
  EXPECT_FALSE(fs::exists(dir.File("DATA/KORA.JNL")));
  EXPECT_EQ(previewEnv.CountCalls("write"), 0u);
  EXPECT_EQ(previewEnv.CountCalls("create"), 0u);

  std::vector<std::string> real;
  ASSERT_EQ(Run(dir, {}, &real), 0);
  // A preview says so in its first and last lines, and so does its report.
  ASSERT_GE(preview.size(), 2u);
  EXPECT_EQ(preview.front(), "Preview: nothing will be changed.");
  EXPECT_EQ(preview.back(), "Preview: nothing was changed.");
  EXPECT_TRUE(Says(preview, "Report of a preview: nothing was changed; a run would do this."));
  EXPECT_TRUE(Says(preview, "End of the preview: nothing was changed."));
  EXPECT_FALSE(Says(real, "Preview"));
  EXPECT_FALSE(ReportBody(real).empty());
  EXPECT_EQ(ReportBody(preview), ReportBody(real));
}

// A second program on the board (another KORA run holds the journal's lock):
// a run, an undo and a preview all stop at once and change nothing.
TEST_F(JournalRunTest, ARunStopsWhenAnotherHoldsTheBoard) {
  TempDir dir;
  Build(dir);
  ASSERT_EQ(Run(dir), 0);
  const Files afterRun = Snapshot(dir);
  const std::string journal = ReadText(dir.File("DATA/KORA.JNL"));
  const std::string said = "another KORA run is working on this board: " + dir.File("DATA/KORA.JNL");
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"/U"}, std::vector<std::string>{"/N"}}) {
    SCOPED_TRACE(extra.empty() ? "run" : extra[0]);
    TestEnv held;
    held.fileLockBusy = true;
    std::vector<std::string> lines;
    EXPECT_EQ(Run(held, dir, extra, &lines), EXIT_BOARD_HELD);
    EXPECT_TRUE(Says(lines, said));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("kora: " + said, 0), 0u) << errors[0];
    EXPECT_EQ(Snapshot(dir), afterRun);
    EXPECT_EQ(ReadText(dir.File("DATA/KORA.JNL")), journal);
    for (const TestEnv::Call& c : held.calls) {
      EXPECT_TRUE(c.op != "write" && c.op != "create") << c.op << " " << c.path;
      EXPECT_EQ(c.path.find("DATA/USERS"), std::string::npos) << c.op << " " << c.path;
    }
    ASSERT_EQ(held.CountCalls("holdlock"), 1u);
  }
  // A real holder on the host: this process's own second open is kept out too.
  HeldFileLock other;
  bool busy = true;
  ASSERT_TRUE(DefaultEnv().HoldFileLock(dir.File("DATA/KORA.JNL"), false, &other, &busy).ok());
  ASSERT_FALSE(busy);
  EXPECT_EQ(Run(dir), EXIT_BOARD_HELD);
  EXPECT_EQ(Run(dir, {"/N"}), 0);  // previews share
  ASSERT_TRUE(DefaultEnv().ReleaseFileLock(dir.File("DATA/KORA.JNL"), &other, false).ok());
  EXPECT_EQ(Run(dir), 0);
}

// The lock is exclusive for whatever writes and shared for a preview; a run
// on a board without a journal that changes nothing leaves none behind.
TEST_F(JournalRunTest, TheBoardLockIsSharedOnlyByPreviewsAndLeavesNoFile) {
  TempDir dir;
  Build(dir);
  WriteText(dir.File("KORA.CFG"), "S0,9999\r\n");  // nobody is that long away
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"/U"}, std::vector<std::string>{"/N"}}) {
    SCOPED_TRACE(extra.empty() ? "run" : extra[0]);
    TestEnv env;
    ASSERT_EQ(Run(env, dir, extra), 0);
    ASSERT_EQ(env.CountCalls("holdlock"), 1u);
    for (const TestEnv::Call& c : env.calls) {
      if (c.op == "holdlock") {
        EXPECT_EQ(c.a, extra == std::vector<std::string>{"/N"} ? 0 : 1);
      }
    }
    EXPECT_EQ(env.CountCalls("releaselock"), 1u);
    EXPECT_FALSE(fs::exists(dir.File("DATA/KORA.JNL")));
  }
}

TEST_F(JournalRunTest, TheReportNamesEveryDeletedUserAndEveryChangedFile) {
  TempDir dir;
  Build(dir);
  std::vector<std::string> lines;
  ASSERT_EQ(Run(dir, {"/R:C:\\REPORT.TXT"}, &lines), 0);
  const std::vector<std::string> expected = {
      "Report of the run.",
      "Ran at: 2001-09-09 01:46:40 (host clock)",
      "Now: 2001-09-09 01:46:40 (host clock)",
      "Board: C:\\BBS\\ (CONFIG.MG: " + dir.File("BBS/CONFIG.MG") + ")",
      "Rule file: C:\\KORA.CFG (" + dir.File("KORA.CFG") + "), 1 rule",
      "     1  S0,365                          3 deleted",
      "Switches: /E /M /S /R:C:\\REPORT.TXT",
      "Users deleted: 3",
      "  Record  User no.  Handle                Real name             Rule    Days  Rule text",
      "       1         2  Ben                   Ben Black                1     400  S0,365",
      "       3         4  Dan                   Dan Dark                 1     400  S0,365",
      "       4         5  Eve                   Eve Elm                  1     500  S0,365",
      "Files changed: 4",
      "  " + dir.File("DATA/USERID.IDX") + ": 3 records changed",
      "  " + dir.File("DATA/USERS.DAT") + ": 3 records changed",
      "  " + dir.File("DATA/USERS.IDX") + ": 6 records changed",
      "  " + dir.File("DATA/VOTING.DAT") + ": 3 records changed",
  };
  ASSERT_GE(lines.size(), expected.size() + 2);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
  EXPECT_EQ(lines[expected.size()], "Done.");  // the closing lines stay last
  std::string file;
  for (const std::string& l : expected) file += l + "\n";
  EXPECT_EQ(ReadText(dir.File("REPORT.TXT")), file);
}

}  // namespace
}  // namespace kora
