#include "journal/journal_env.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/test_files.h"
#include "testing/test_env.h"

namespace kora {
namespace {

using testfiles::WriteText;

struct Seen : ChangeListener {
  struct Write {
    std::string path;
    int64_t offset, sizeBefore;
    ByteVector oldBytes, newBytes;
  };
  void BeforeWrite(const WriteEvent& e) override {
    writes.push_back({e.path, e.offset, e.sizeBefore, e.oldBytes, ByteVector(e.newBytes, e.newBytes + e.newLength)});
  }
  void BeforeCreate(const CreateEvent& e) override { creates.push_back({e.path, e.existed ? 1 : 0, 0, e.previous, {}}); }
  std::vector<Write> writes, creates;
};

ByteVector B(const std::string& s) { return ByteVector(s.begin(), s.end()); }

// The bytes handed over are those the write replaces: inside the file,
// across its end (only those there), wholly past it (none); the write still
// lands where it was aimed and the position moves on as without the journal.
TEST(JournalEnvTest, ListenersSeeTheBytesAWriteReplaces) {
  struct Case {
    int64_t offset;
    std::string data;
    std::string oldBytes;
    int64_t sizeBefore;
  };
  const Case cases[] = {{2, "xy", "cd", WRITE_INSIDE_FILE}, {4, "xyz", "ef", 6}, {6, "xy", "", 6},
                        {8, "x", "", 6}, {0, "", "", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    TempDir dir;
    WriteText(dir.File("F"), "abcdef");
    JournalEnv env(DefaultEnv());
    Seen seen;
    env.AddListener(&seen);
    FileHandle f;
    ASSERT_TRUE(env.OpenExisting(dir.File("F"), false, &f).ok());
    ASSERT_TRUE(env.Seek(f, c.offset).ok());
    size_t put = 0;
    ASSERT_TRUE(env.Write(f, c.data.data(), c.data.size(), &put).ok());
    ASSERT_TRUE(env.Write(f, "!", 1, &put).ok());  // goes on after the first write
    ASSERT_TRUE(env.Close(f).ok());
    ASSERT_EQ(seen.writes.size(), 2u);
    EXPECT_EQ(seen.writes[0].path, dir.File("F"));
    EXPECT_EQ(seen.writes[0].offset, c.offset);
    EXPECT_EQ(seen.writes[0].sizeBefore, c.sizeBefore);
    EXPECT_EQ(seen.writes[0].oldBytes, B(c.oldBytes));
    EXPECT_EQ(seen.writes[0].newBytes, B(c.data));
    EXPECT_EQ(seen.writes[1].offset, c.offset + static_cast<int64_t>(c.data.size()));

    std::string expected = "abcdef";
    const size_t end = static_cast<size_t>(c.offset) + c.data.size() + 1;
    if (expected.size() < end) expected.resize(end, '\0');
    expected.replace(static_cast<size_t>(c.offset), c.data.size() + 1, c.data + "!");
    std::ifstream in(dir.File("F"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
  }
}

TEST(JournalEnvTest, ACreateHandsOverWhatTheFileHeld) {
  TempDir dir;
  WriteText(dir.File("OLD"), "before");
  JournalEnv env(DefaultEnv());
  Seen seen;
  env.AddListener(&seen);
  FileHandle f;
  ASSERT_TRUE(env.Create(dir.File("OLD"), &f).ok());
  ASSERT_TRUE(env.Close(f).ok());
  ASSERT_TRUE(env.Create(dir.File("NEW"), &f).ok());
  ASSERT_TRUE(env.Close(f).ok());
  ASSERT_EQ(seen.creates.size(), 2u);
  EXPECT_EQ(seen.creates[0].offset, 1);
  EXPECT_EQ(seen.creates[0].oldBytes, B("before"));
  EXPECT_EQ(seen.creates[1].offset, 0);
  EXPECT_TRUE(seen.creates[1].oldBytes.empty());
}

// A listener that cannot keep the change stops it: the file keeps its bytes.
TEST(JournalEnvTest, AThrowingListenerStopsTheWrite) {
  struct Refuses : ChangeListener {
    void BeforeWrite(const WriteEvent&) override { throw std::runtime_error("journal full"); }
    void BeforeCreate(const CreateEvent&) override { throw std::runtime_error("journal full"); }
  } refuses;
  TempDir dir;
  WriteText(dir.File("F"), "abc");
  TestEnv base;
  JournalEnv env(base);
  env.AddListener(&refuses);
  FileHandle f;
  ASSERT_TRUE(env.OpenExisting(dir.File("F"), false, &f).ok());
  size_t put = 0;
  EXPECT_THROW(env.Write(f, "xyz", 3, &put), std::runtime_error);
  EXPECT_THROW(env.Create(dir.File("G"), &f), std::runtime_error);
  EXPECT_EQ(base.CountCalls("write"), 0u);
  EXPECT_EQ(base.CountCalls("create"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.File("G")));
}

// A read of the bytes to be replaced that brings fewer than the file holds
// there ends the write with error 100 before it is announced or made; one
// that stops at the file's end is no fault.
TEST(JournalEnvTest, AShortReadOfTheOldBytesStopsTheWrite) {
  struct Case {
    int64_t offset;
    size_t readBytes;
    bool fails;
  };
  const Case cases[] = {{0, 0, true}, {1, 3, true}, {2, 3, true}, {4, 1, true}, {4, 2, false}, {6, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " read " + std::to_string(c.readBytes));
    TempDir dir;
    WriteText(dir.File("F"), "abcdef");
    TestEnv base;
    JournalEnv env(base);
    Seen seen;
    env.AddListener(&seen);
    FileHandle f;
    ASSERT_TRUE(env.OpenExisting(dir.File("F"), false, &f).ok());
    ASSERT_TRUE(env.Seek(f, c.offset).ok());
    base.ShortRead(c.readBytes);
    size_t put = 9;
    IoStatus s = env.Write(f, "WXYZ", 4, &put);
    ASSERT_TRUE(env.Close(f).ok());
    std::ifstream in(dir.File("F"), std::ios::binary);
    const std::string now(std::istreambuf_iterator<char>(in), {});
    if (c.fails) {
      EXPECT_EQ(s.dosError, ERR_READ_PAST_END);
      EXPECT_EQ(put, 0u);
      EXPECT_TRUE(seen.writes.empty());
      EXPECT_EQ(base.CountCalls("write"), 0u);
      EXPECT_EQ(now, "abcdef");
    } else {
      EXPECT_TRUE(s.ok());
      ASSERT_EQ(seen.writes.size(), 1u);
      EXPECT_EQ(seen.writes[0].oldBytes.size(), static_cast<size_t>(6 - c.offset));
    }
  }
}

// Announced writes are handed over together, each with the bytes it replaces:
// those the program gave, or else read from the file in one read, as the
// writes before it in the batch leave them; past the end the size is asked.
// Made as announced they say nothing more; one made otherwise is a write of
// its own.
TEST(JournalEnvTest, AnnouncedWritesAreHandedOverTogether) {
  TempDir dir;
  WriteText(dir.File("F"), "abcdefgh");
  TestEnv base;
  JournalEnv env(base);
  struct Batches : Seen {
    std::vector<size_t> sizes;
    void BeforeWrites(const WriteEvent* events, size_t count) override {
      sizes.push_back(count);
      ChangeListener::BeforeWrites(events, count);
    }
  } seen;
  env.AddListener(&seen);
  FileHandle f;
  ASSERT_TRUE(env.OpenExisting(dir.File("F"), false, &f).ok());
  const uint8_t given[] = {'?', '?'};
  const PlannedWrite planned[] = {
      {1, reinterpret_cast<const uint8_t*>("XY"), 2, nullptr, 0},
      {2, reinterpret_cast<const uint8_t*>("Z"), 1, nullptr, 0},   // over the write before
      {6, reinterpret_cast<const uint8_t*>("PQR"), 3, nullptr, 0},  // past the end
      {4, reinterpret_cast<const uint8_t*>("MN"), 2, given, 2},     // as the program read them
  };
  const size_t readsBefore = base.CountCalls("read");
  ASSERT_TRUE(env.AnnounceWrites(f, planned, 4).ok());
  EXPECT_EQ(base.CountCalls("read"), readsBefore + 1);
  EXPECT_EQ(base.CountCalls("size"), 1u);
  ASSERT_EQ(seen.sizes, std::vector<size_t>{4});
  ASSERT_EQ(seen.writes.size(), 4u);
  EXPECT_EQ(seen.writes[0].oldBytes, B("bc"));
  EXPECT_EQ(seen.writes[0].sizeBefore, WRITE_INSIDE_FILE);
  EXPECT_EQ(seen.writes[1].oldBytes, B("Y"));
  EXPECT_EQ(seen.writes[2].oldBytes, B("gh"));
  EXPECT_EQ(seen.writes[2].sizeBefore, 8);
  EXPECT_EQ(seen.writes[3].oldBytes, B("??"));
  EXPECT_EQ(seen.writes[3].newBytes, B("MN"));

  size_t put = 0;
  for (const PlannedWrite& p : planned) {
    ASSERT_TRUE(env.Seek(f, p.offset).ok());
    ASSERT_TRUE(env.Write(f, p.bytes, p.length, &put).ok());
  }
  EXPECT_EQ(seen.writes.size(), 4u) << "a write made as announced was handed over again";
  ASSERT_TRUE(env.AnnounceWrites(f, planned, 1).ok());
  ASSERT_TRUE(env.Seek(f, 0).ok());
  ASSERT_TRUE(env.Write(f, "!", 1, &put).ok());
  ASSERT_EQ(seen.writes.size(), 6u) << "a write that was not the one announced went unseen";
  EXPECT_EQ(seen.writes[5].oldBytes, B("a"));
  ASSERT_TRUE(env.Close(f).ok());
  std::ifstream in(dir.File("F"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "!XZdMNPQR");
}

}  // namespace
}  // namespace kora
