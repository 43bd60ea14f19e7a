/*
 * Runs OverlayEnv over a TestEnv on a real temporary directory and compares two views of one file:
 * what the overlay returns, and what plain stream and filesystem calls find on disk. Changes go in
 * through the overlay's handles, are read back through the same or a reopened handle, and must
 * leave the disk as it was. One test follows a short fixed sequence, one checks error codes, and
 * one drives random writes against a string that plays the part of the file.
 */
#include "journal/overlay_env.h"

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "testing/test_files.h"
#include "testing/test_env.h"

namespace kora {
namespace {

using testfiles::ReadText;


// Moves the handle's position: it rewinds to 0 and reads on from there, so a caller seeks again
// before its next write. The string is cut to the count read, so a read shorter than the reported
// size shows as a mismatch.
std::string ReadAll(Env& env, FileHandle f) {
  int64_t size = 0;
  EXPECT_TRUE(env.Size(f, &size).ok());
  std::string s(static_cast<size_t>(size), '\0');
  size_t got = 0;
  EXPECT_TRUE(env.Seek(f, 0).ok());
  EXPECT_TRUE(env.Read(f, s.data(), s.size(), &got).ok());
  s.resize(got);
  return s;
}

// Writes and created files are seen by the same run and reach nothing on disk.
TEST(OverlayEnvTest, ChangesLiveInMemoryOnly) {
  TempDir dir;
  std::ofstream(dir.File("F"), std::ios::binary) << "abcdef";
  const auto stamp = std::filesystem::last_write_time(dir.File("F"));
  TestEnv base;
  OverlayEnv env(base);

  FileHandle f;
  ASSERT_TRUE(env.OpenExisting(dir.File("F"), false, &f).ok());
  size_t put = 0;
  // Writing 3 bytes at 4 of a 6-byte file replaces "ef" and adds one byte, so this covers
  // overwriting and growing in one call.
  ASSERT_TRUE(env.Seek(f, 4).ok());
  ASSERT_TRUE(env.Write(f, "XYZ", 3, &put).ok());
  EXPECT_EQ(ReadAll(env, f), "abcdXYZ");
  // The file now ends at 7, so a write at 9 leaves bytes 7 and 8 unwritten. They must read as
  // zeros, and the size becomes 10; the expected string needs its explicit length because of those
  // zeros.
  ASSERT_TRUE(env.Seek(f, 9).ok());
  ASSERT_TRUE(env.Write(f, "!", 1, &put).ok());
  EXPECT_EQ(ReadAll(env, f), std::string("abcdXYZ\0\0!", 10));
  ASSERT_TRUE(env.Close(f).ok());

  // The changes have to outlive the handle that made them: a new handle on the same path sees
  // them.
  FileHandle again;
  ASSERT_TRUE(env.OpenExisting(dir.File("F"), false, &again).ok());
  EXPECT_EQ(ReadAll(env, again), std::string("abcdXYZ\0\0!", 10));
  ASSERT_TRUE(env.Close(again).ok());

  FileHandle g;
  ASSERT_TRUE(env.Create(dir.File("NEW"), &g).ok());
  ASSERT_TRUE(env.Write(g, "new", 3, &put).ok());
  ASSERT_TRUE(env.Close(g).ok());
  EXPECT_EQ(env.Stat(dir.File("NEW")), EntryKind::kFile);
  std::vector<std::string> names;
  ASSERT_TRUE(env.ListDirectory(dir.path() + "/", &names));
  EXPECT_NE(std::find(names.begin(), names.end(), "NEW"), names.end());
  ASSERT_TRUE(env.OpenExisting(dir.File("NEW"), false, &g).ok());
  EXPECT_EQ(ReadAll(env, g), "new");
  ASSERT_TRUE(env.Close(g).ok());

  EXPECT_EQ(ReadText(dir.File("F")), "abcdef");
  EXPECT_EQ(std::filesystem::last_write_time(dir.File("F")), stamp);
  EXPECT_FALSE(std::filesystem::exists(dir.File("NEW")));
  // The calls that reached the base are counted as well, since a comparison of contents alone
  // would miss a write of equal bytes.
  EXPECT_EQ(base.CountCalls("write"), 0u);
  EXPECT_EQ(base.CountCalls("create"), 0u);
  for (const TestEnv::Call& c : base.calls) EXPECT_NE(c.op, "lock");
  EXPECT_EQ(env.ChangedPaths(), (std::set<std::string>{dir.File("F"), dir.File("NEW")}));
}

TEST(OverlayEnvTest, ErrorsOfTheBoardStayErrors) {
  TempDir dir;
  TestEnv base;
  OverlayEnv env(base);
  FileHandle f;
  EXPECT_EQ(env.OpenExisting(dir.File("MISSING"), false, &f).dosError, ERR_FILE_NOT_FOUND);
  EXPECT_EQ(env.Create(dir.File("NO/SUCH/DIR"), &f).dosError, ERR_PATH_NOT_FOUND);
  size_t put = 0;
  // No open returned this handle, so the write must fail rather than start an overlay.
  EXPECT_EQ(env.Write(12345, "x", 1, &put).dosError, ERR_FILE_NOT_OPEN);
}

// Writes of every kind (short, long over equal and unequal bytes, runs of
// one value, overlapping, past the end, into a file made anew), with reads and
// reopenings between them: what the run reads is always what a plain copy of
// the file with the same writes holds.
TEST(OverlayEnvTest, ReadsShowEveryWriteLaidOverTheFile) {
  TempDir dir;
  // The fixed seed makes each run draw the same sequence, so a failing step number can be
  // reproduced.
  std::mt19937 rng(5);
  std::string onDisk(3000, '\0');
  for (char& c : onDisk) c = static_cast<char>(rng() % 4);  // long runs of equal bytes
  std::ofstream(dir.File("F"), std::ios::binary) << onDisk;
  TestEnv base;
  OverlayEnv env(base);
  // The second round creates over a path that exists on disk and still carries the first round's
  // changes. Its model starts empty, so neither may show through.
  for (bool created : {false, true}) {
    SCOPED_TRACE(created ? "created" : "on disk");
    std::string model = created ? std::string() : onDisk;
    FileHandle f;
    ASSERT_TRUE((created ? env.Create(dir.File("F"), &f) : env.OpenExisting(dir.File("F"), false, &f)).ok());
    for (int step = 0; step < 600; ++step) {
      const size_t at = rng() % 3300, n = rng() % 5 == 0 ? 1 + rng() % 700 : 1 + rng() % 6;
      std::string bytes(n, '\0');
      // Kind 0 is a run of one value. Kind 1 repeats the model's byte about seven times in eight,
      // which gives long writes scattered differences. Kind 2 is random throughout.
      const int kind = static_cast<int>(rng() % 3);
      for (size_t i = 0; i < n; ++i) {
        const size_t p = at + i;
        bytes[i] = kind == 0 ? 'x' : kind == 1 && p < model.size() && rng() % 8 ? model[p]
                                                                                 : static_cast<char>(rng());
      }
      size_t put = 0;
      ASSERT_TRUE(env.Seek(f, static_cast<int64_t>(at)).ok());
      ASSERT_TRUE(env.Write(f, bytes.data(), n, &put).ok());
      // The model must grow first: replace throws when the start lies past the end, and the zeros
      // stand for the gap such a write leaves.
      if (model.size() < at + n) model.resize(at + n, '\0');
      model.replace(at, n, bytes);
      if (step % 50 == 0) {
        ASSERT_TRUE(env.Close(f).ok());
        ASSERT_TRUE(env.OpenExisting(dir.File("F"), false, &f).ok());
      }
      // The start can lie past the end and the length can be 0; both must give an empty read
      // without an error.
      const size_t from = rng() % 3400, length = rng() % 900;
      std::string got(length, '?');
      size_t read = 0;
      ASSERT_TRUE(env.Seek(f, static_cast<int64_t>(from)).ok());
      ASSERT_TRUE(env.Read(f, got.data(), length, &read).ok());
      got.resize(read);
      ASSERT_EQ(got, from < model.size() ? model.substr(from, length) : std::string()) << "step " << step;
    }
    EXPECT_EQ(ReadAll(env, f), model);
    ASSERT_TRUE(env.Close(f).ok());
  }
  EXPECT_EQ(ReadText(dir.File("F")), onDisk);
}

}  // namespace
}  // namespace kora
