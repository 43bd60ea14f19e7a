/*
 * Checks how a message area record's bytes are read as fields, how the base path and selection
 * file name are derived from them, and how the area and selection files behave when opened, read
 * and closed. The helpers put text straight into the records' byte arrays, so the path tests touch
 * no file. The file tests work in a temporary directory through TestEnv, which counts calls and
 * injects failures.
 */
#include "board/message_area.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_files.h"
#include "testing/test_env.h"
#include "util/run_end.h"

namespace kora {
namespace {

using testfiles::Bytes;
using testfiles::PutText;

MessageAreaRecord Area(const std::string& areaPath, const std::string& baseName) {
  MessageAreaRecord area;
  PutText(area.bytes.data(), 41, areaPath);
  PutText(area.bytes.data(), 82, baseName);
  return area;
}

SystemConfig ConfigWithMessagePath(const std::string& messagePath) {
  SystemConfig config;
  config.drives = HostRootBoardDrives();
  PutText(config.bytes.data(), 402, messagePath);
  return config;
}

TEST(MessageAreaTest, FieldsAtTheirOffsets) {
  MessageAreaRecord area = Area("C:\\MAIL\\", "EMAIL");
  area.bytes[270] = BASE_TYPE_SQUISH;
  area.bytes[330] = 1;
  EXPECT_EQ(area.areaPath(), "C:\\MAIL\\");
  EXPECT_EQ(area.baseName(), "EMAIL");
  // The literal, not the constant, pins the number that is stored in the record.
  EXPECT_EQ(area.baseType(), 2);
  EXPECT_EQ(area.selectionDefault(), 1);

  // Length bytes beyond their stretches stop at the stretch.
  for (size_t i = 42; i < 270; ++i) area.bytes[i] = 'p';
  area.bytes[41] = 255;
  // The fill runs over offset 82, so this length byte is set after it. The path's text lies at 42
  // to 81, 40 bytes, and the name's at 83 to 269, 187 bytes; 255 claims more than either.
  area.bytes[82] = 255;
  EXPECT_EQ(area.areaPath(), std::string(40, 'p'));
  EXPECT_EQ(area.baseName(), std::string(187, 'p'));
}

TEST(MessageAreaTest, DerivedPaths) {
  struct Case {
    const char* areaPath;
    const char* messagePath;
    const char* basePath;
    const char* selectionFile;
  };
  // The base path is the two texts simply joined, so an area path without its last backslash gives
  // C:\MAILEMAIL, while the selection file name gains the backslash. With an empty area path the
  // message path stands in, but for the selection file only.
  const Case CASES[] = {
      {"C:\\MAIL\\", "D:\\MSGS", "C:\\MAIL\\EMAIL", "C:\\MAIL\\EMAIL.MSI"},
      {"C:\\MAIL", "D:\\MSGS", "C:\\MAILEMAIL", "C:\\MAIL\\EMAIL.MSI"},
      {"", "D:\\MSGS", "EMAIL", "D:\\MSGS\\EMAIL.MSI"},
      {"", "D:\\MSGS\\", "EMAIL", "D:\\MSGS\\EMAIL.MSI"},
      {"", "", "EMAIL", "\\EMAIL.MSI"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(std::string("areaPath '") + c.areaPath + "' messagePath '" + c.messagePath + "'");
    MessageAreaRecord area = Area(c.areaPath, "EMAIL");
    SystemConfig config = ConfigWithMessagePath(c.messagePath);
    EXPECT_EQ(AreaBasePath(area), c.basePath);
    EXPECT_EQ(SelectionFileName(area, config), c.selectionFile);
  }
}

TEST(AreaFileTest, BufferStartsZeroAndOutlivesTheClose) {
  TempDir dir;
  TestEnv env;
  MessageAreaRecord stored = Area("X\\", "BASE");
  stored.bytes[270] = BASE_TYPE_JAM;
  testfiles::WriteFile(dir.File("MAREAS.DAT"), Bytes(stored.bytes.begin(), stored.bytes.end()));
  AreaFile areas(env);
  EXPECT_EQ(areas.record.bytes, MessageAreaRecord().bytes);
  areas.Open(testfiles::ConfigWithDataPath(dir.path() + "/"), 0x42);
  ASSERT_TRUE(areas.Read(0));
  areas.Close();
  // Closing leaves the buffer alone, so the record read last can still be used.
  EXPECT_EQ(areas.record.bytes, stored.bytes);
  EXPECT_EQ(areas.record.baseType(), BASE_TYPE_JAM);
}

class SelectionFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestEnv env;
  // Uses dir, which must therefore stay declared before it.
  MessageAreaRecord area = Area(dir.path() + "/", "EMAIL");
  SystemConfig config = testfiles::ConfigWithDataPath("");
};

TEST_F(SelectionFileTest, MissingFileIsCreatedEmpty) {
  SelectionFile selections(env);
  selections.Open(area, config, 2);
  EXPECT_EQ(selections.RecordCount(), 0);
  EXPECT_EQ(selections.currentRecordNumber(), 0);
  selections.Close();
  EXPECT_EQ(selections.currentRecordNumber(), -1);
  EXPECT_TRUE(std::filesystem::exists(dir.File("EMAIL.MSI")));
  EXPECT_EQ(testfiles::ReadFile(dir.File("EMAIL.MSI")).size(), 0u);
}

TEST_F(SelectionFileTest, ExistingFileIsOpenedNotTruncated) {
  Bytes stored = {1, 1, 0, 0, 9};  // an odd last byte belongs to no record
  testfiles::WriteFile(dir.File("EMAIL.MSI"), stored);
  SelectionFile selections(env);
  selections.Open(area, config, 0x42);
  EXPECT_EQ(selections.RecordCount(), 2);
  // A create would truncate, so none may be tried when the file is there.
  EXPECT_EQ(env.CountCalls("create"), 0u);
  selections.Close();
  EXPECT_EQ(testfiles::ReadFile(dir.File("EMAIL.MSI")), stored);
}

TEST_F(SelectionFileTest, RefusedOpenEndsTheRunNamingTheFile) {
  testfiles::WriteFile(dir.File("EMAIL.MSI"), {0, 0});
  // An open refused for a reason other than a missing file must not lead to a create, which would
  // empty the existing one.
  env.FailCall("open", IoStatus::Error(5, "access denied"));
  SelectionFile selections(env);
  try {
    selections.Open(area, config, 2);
    ADD_FAILURE() << "the run went on";
  } catch (const IoFailure& e) {
    EXPECT_EQ(e.code, 5);
    EXPECT_EQ(e.where, "OpenSelectionFile");
    EXPECT_EQ(e.boardFile, "EMAIL.MSI");
  }
}

}  // namespace
}  // namespace kora
