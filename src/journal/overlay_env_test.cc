#include "journal/overlay_env.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/test_files.h"
#include "testing/test_env.h"

namespace kora {
namespace {

using testfiles::ReadText;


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
  ASSERT_TRUE(env.Seek(f, 4).ok());
  ASSERT_TRUE(env.Write(f, "XYZ", 3, &put).ok());
  EXPECT_EQ(ReadAll(env, f), "abcdXYZ");
  ASSERT_TRUE(env.Seek(f, 9).ok());
  ASSERT_TRUE(env.Write(f, "!", 1, &put).ok());
  EXPECT_EQ(ReadAll(env, f), std::string("abcdXYZ\0\0!", 10));
  ASSERT_TRUE(env.Close(f).ok());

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
  EXPECT_EQ(env.Write(12345, "x", 1, &put).dosError, ERR_FILE_NOT_OPEN);
}

}  // namespace
}  // namespace kora
