#include "journal/replay_env.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "journal/journal_session.h"
#include "journal/journal_writer.h"
#include "testing/test_env.h"
#include "testing/test_files.h"

namespace kora {
namespace {

using testfiles::ReadText;
using testfiles::WriteText;

struct Writes : ChangeListener {
  void BeforeWrite(const WriteEvent& e) override { made.emplace_back(e.newBytes, e.newBytes + e.newLength); }
  void BeforeCreate(const CreateEvent&) override { made.emplace_back(); }
  std::vector<std::string> made;
};

// The journal a run leaves that stops after `run`, which changes the board
// through the journal's Env and tells the writer of its passes.
ParsedJournal StoppedRun(const TempDir& dir, const std::function<void(Env&, JournalWriter&)>& run) {
  JournalEnv journaled(DefaultEnv());
  JournalWriter writer(DefaultEnv());
  writer.Start(dir.File("KORA.JNL"), JournalHeader{});
  journaled.AddListener(&writer);
  run(journaled, writer);
  writer.Close();
  return *ReadJournal(DefaultEnv(), dir.File("KORA.JNL"));
}

JournalEntry Pass(EntryType type, RunPass pass) {
  JournalEntry e;
  e.type = type;
  e.pass = static_cast<uint8_t>(pass);
  return e;
}

void WriteAt(Env& env, FileHandle f, int64_t at, const std::string& bytes) {
  size_t put = 0;
  ASSERT_TRUE(env.Seek(f, at).ok());
  ASSERT_TRUE(env.Write(f, bytes.data(), bytes.size(), &put).ok());
  ASSERT_EQ(put, bytes.size());
}

std::string ReadAll(Env& env, FileHandle f) {
  std::string bytes(64, '\0');
  size_t got = 0;
  EXPECT_TRUE(env.Seek(f, 0).ok());
  EXPECT_TRUE(env.Read(f, bytes.data(), bytes.size(), &got).ok());
  bytes.resize(got);
  return bytes;
}

int64_t SizeOf(Env& env, FileHandle f) {
  int64_t size = -1;
  EXPECT_TRUE(env.Size(f, &size).ok());
  return size;
}

// The pass sees the file as it was where it stands in the journal: each
// byte as the earliest change not made again found it, the size before the
// earliest growth. What it does again is not made; the first write that
// differs is made, and from then on the file is seen as it is.
TEST(ReplayEnvTest, APassFollowedAgainSeesTheFileAsTheStoppedRunDid) {
  TempDir dir;
  const std::string f = dir.File("F");
  WriteText(f, "0123456789");
  const ParsedJournal stopped = StoppedRun(dir, [&](Env& env, JournalWriter& writer) {
    writer.Append(Pass(EntryType::kPassBegins, RunPass::kSelections));
    FileHandle h;
    ASSERT_TRUE(env.OpenExisting(f, false, &h).ok());
    WriteAt(env, h, 2, "ab");
    WriteAt(env, h, 10, "XY");  // grows the file
    WriteAt(env, h, 3, "c");    // over the first write
    ASSERT_TRUE(env.Close(h).ok());
  });
  ASSERT_EQ(ReadText(f), "01ac456789XY");

  JournalEnv below(DefaultEnv());
  Writes live;
  below.AddListener(&live);
  ReplayEnv replay(below);
  replay.Arm(stopped, 0);
  EXPECT_TRUE(replay.Follow(EntryType::kPassBegins, [](const JournalEntry& e) {
    return e.pass == static_cast<uint8_t>(RunPass::kSelections);
  }));
  FileHandle h;
  ASSERT_TRUE(replay.OpenExisting(f, false, &h).ok());
  EXPECT_EQ(SizeOf(replay, h), 10);
  EXPECT_EQ(ReadAll(replay, h), "0123456789");
  WriteAt(replay, h, 2, "ab");
  EXPECT_EQ(ReadAll(replay, h), "01ab456789");
  WriteAt(replay, h, 10, "XY");
  EXPECT_EQ(SizeOf(replay, h), 12);
  EXPECT_EQ(ReadAll(replay, h), "01ab456789XY");
  EXPECT_TRUE(live.made.empty());
  EXPECT_EQ(ReadText(f), "01ac456789XY");
  EXPECT_TRUE(replay.following());

  WriteAt(replay, h, 3, "d");
  EXPECT_FALSE(replay.following());
  EXPECT_EQ(replay.departure(), f);
  EXPECT_EQ(live.made, std::vector<std::string>{"d"});
  EXPECT_EQ(ReadAll(replay, h), "01ad456789XY");
  ASSERT_TRUE(replay.Close(h).ok());
}

// A file the stopped run made is not there for the pass until it makes it
// again, and then it is not emptied: what was written to it stays.
TEST(ReplayEnvTest, AFileTheStoppedRunMadeIsMissingUntilMadeAgain) {
  TempDir dir;
  const std::string g = dir.File("G");
  const ParsedJournal stopped = StoppedRun(dir, [&](Env& env, JournalWriter&) {
    FileHandle h;
    ASSERT_TRUE(env.Create(g, &h).ok());
    WriteAt(env, h, 0, "hello");
    ASSERT_TRUE(env.Close(h).ok());
  });

  JournalEnv below(DefaultEnv());
  Writes live;
  below.AddListener(&live);
  ReplayEnv replay(below);
  replay.Arm(stopped, 0);
  EXPECT_EQ(replay.Stat(g), EntryKind::kMissing);
  std::vector<std::string> names;
  ASSERT_TRUE(replay.ListDirectory(dir.path(), &names));
  EXPECT_EQ(names, std::vector<std::string>{"KORA.JNL"});
  FileHandle h;
  EXPECT_EQ(replay.OpenExisting(g, false, &h).dosError, ERR_FILE_NOT_FOUND);

  ASSERT_TRUE(replay.Create(g, &h).ok());
  EXPECT_EQ(ReadText(g), "hello");
  EXPECT_EQ(SizeOf(replay, h), 0);
  WriteAt(replay, h, 0, "hello");
  EXPECT_FALSE(replay.following());
  EXPECT_TRUE(replay.departure().empty());
  WriteAt(replay, h, 5, "!");
  ASSERT_TRUE(replay.Close(h).ok());
  EXPECT_EQ(live.made, std::vector<std::string>{"!"});
  EXPECT_EQ(ReadText(g), "hello!");
}

// A pass that tells the observer something else than the journal holds next
// ends the following: the files are then seen as they are.
TEST(ReplayEnvTest, AnotherObserverCallEndsTheFollowing) {
  TempDir dir;
  const std::string f = dir.File("F");
  WriteText(f, "0123");
  const ParsedJournal stopped = StoppedRun(dir, [&](Env& env, JournalWriter& writer) {
    writer.Append(Pass(EntryType::kPassBegins, RunPass::kIndexes));
    FileHandle h;
    ASSERT_TRUE(env.OpenExisting(f, false, &h).ok());
    WriteAt(env, h, 0, "x");
    ASSERT_TRUE(env.Close(h).ok());
  });
  JournalEnv below(DefaultEnv());
  ReplayEnv replay(below);
  replay.Arm(stopped, 0);
  EXPECT_FALSE(replay.Follow(EntryType::kPassBegins, [](const JournalEntry& e) {
    return e.pass == static_cast<uint8_t>(RunPass::kMacros);
  }));
  EXPECT_FALSE(replay.following());
  EXPECT_FALSE(replay.departure().empty());
  FileHandle h;
  ASSERT_TRUE(replay.OpenExisting(f, true, &h).ok());
  EXPECT_EQ(ReadAll(replay, h), "x123");
  ASSERT_TRUE(replay.Close(h).ok());
}

}  // namespace
}  // namespace kora
