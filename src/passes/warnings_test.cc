/*
 * Runs WriteWarnings against real base files in a temporary board and checks the result for each
 * user. The first two tests repeat every step for JAM (type 1) and Squish (type 2), and their
 * steps build on each other: later calls depend on the messages that earlier ones left in the
 * base. The control file's bytes are compared to show that a call which writes no warning leaves
 * it as it was.
 */
#include "passes/warnings.h"

#include <gtest/gtest.h>

#include "testing/repair_fixture.h"

namespace kora {
namespace {

using namespace repairfixture;
using testfiles::BaseFileOnHost;

// The deletion lies 40 days, or 3,456,000 seconds, after the last call. Widening to 64 bits comes
// first, so the sum cannot overflow a 32-bit time.
UserToWarn User(const std::string& handle, UnixTime lastOn) {
  UserToWarn u;
  u.handle = handle;
  u.realName = handle + " Real";
  u.lastOnTime = lastOn;
  u.deletionTime = int64_t{lastOn} + 40 * 86400;
  u.ruleDays = 40;
  return u;
}

std::vector<WarningResult> Results(const std::vector<WarningOutcome>& outcomes) {
  std::vector<WarningResult> out;
  for (const WarningOutcome& o : outcomes) out.push_back(o.result);
  return out;
}

using R = WarningResult;

TEST(WarningsTest, OneWarningPerAbsence) {
  for (uint8_t baseType : {uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(baseType == 1 ? "JAM" : "Squish");
    RepairBoard board;
    WriteFile(board.File("MAREAS.DAT"), AreasFile({Area(board.dir.path() + "/", "EMAIL", baseType)}));
    // The run names the files it makes as the board's other software does.
    const auto control = [&] { return BaseFileOnHost(board.File("EMAIL"), baseType == 1 ? ".JHR" : ".SQD"); };
    const UnixTime lastOn = UnixTimeOf(2026, 11, 1, 20, 0, 0);
    const LocalDateTime night1{2026, 12, 24, 3, 0, 0}, night2{2026, 12, 25, 3, 0, 0};
    const WarningTemplate tmpl = DefaultWarningTemplate();

    // "ann" differs from "Ann" only in case and must count as the same handle; the warning that
    // stops it was written earlier in the same call.
    std::vector<UserToWarn> users = {User("Ann", lastOn), User("Bob", lastOn), User("ann", lastOn)};
    std::vector<WarningOutcome> first = WriteWarnings(board.ctx, users, tmpl, night1);
    EXPECT_EQ(Results(first), (std::vector<R>{R::kWritten, R::kWritten, R::kAlreadyWarned}));
    EXPECT_EQ(first[0].jam, baseType == 1);
    // Index records count from 0, so Bob's message, the second in a new base, is record 1.
    EXPECT_EQ(baseType == 1 ? first[1].jamPlace.indexRecord : first[1].squishPlace.indexRecord, 1);
    const Bytes after = ReadFile(control());

    // The next night: nobody called, nothing is written twice.
    users.pop_back();
    EXPECT_EQ(Results(WriteWarnings(board.ctx, users, tmpl, night2)),
              (std::vector<R>{R::kAlreadyWarned, R::kAlreadyWarned}));
    EXPECT_EQ(ReadFile(control()), after);

    // Bob called after his warning and is away again: a new absence.
    users[1].lastOnTime = UnixTimeOf(2026, 12, 24, 12, 0, 0);
    // Bob's call at noon on 24 Dec is later than his warning of 03:00 that day, so that warning no
    // longer counts. Ann's last call is still 1 Nov, so hers does.
    EXPECT_EQ(Results(WriteWarnings(board.ctx, users, tmpl, night2)),
              (std::vector<R>{R::kAlreadyWarned, R::kWritten}));
    // A warning dated the very second of the last call is not after it.
    users[0].lastOnTime = UnixTimeOf(2026, 12, 24, 3, 0, 0);
    EXPECT_EQ(Results(WriteWarnings(board.ctx, {users[0]}, tmpl, night2)), (std::vector<R>{R::kWritten}));
  }
}

TEST(WarningsTest, ABusyBaseIsTriedAgainTheNextNight) {
  for (uint8_t baseType : {uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(baseType == 1 ? "JAM" : "Squish");
    RepairBoard board;
    WriteFile(board.File("MAREAS.DAT"), AreasFile({Area(board.dir.path() + "/", "EMAIL", baseType)}));
    // 1000 is less than 17 minutes into 1970, so a warning dated 2026 is certain to be later than
    // the last call.
    const std::vector<UserToWarn> users = {User("Ann", 1000)};
    // The base exists, with its header; then another program holds the lock.
    WriteWarnings(board.ctx, {User("Zed", 1000)}, DefaultWarningTemplate(), {2026, 12, 23, 3, 0, 0});
    const Bytes before = ReadFile(BaseFileOnHost(board.File("EMAIL"), baseType == 1 ? ".JHR" : ".SQD"));
    // Makes every attempt to take a lock fail, as if another program held it throughout.
    board.env.lockHook = [](FileHandle, int64_t, int64_t) { return false; };
    EXPECT_EQ(Results(WriteWarnings(board.ctx, users, DefaultWarningTemplate(), {2026, 12, 24, 3, 0, 0})),
              (std::vector<R>{R::kLockBusy}));
    EXPECT_EQ(ReadFile(BaseFileOnHost(board.File("EMAIL"), baseType == 1 ? ".JHR" : ".SQD")), before);
    board.env.lockHook = nullptr;
    // The busy night left nothing in the base for Ann, so she is not taken for warned and gets her
    // message now.
    EXPECT_EQ(Results(WriteWarnings(board.ctx, users, DefaultWarningTemplate(), {2026, 12, 25, 3, 0, 0})),
              (std::vector<R>{R::kWritten}));
  }
}

TEST(WarningsTest, AnAreaOfNoKnownKindGetsNoBase) {
  RepairBoard board;
  WriteFile(board.File("MAREAS.DAT"), AreasFile({Area(board.dir.path() + "/", "EMAIL", 0)}));
  // The empty date does no harm here: without a base no message is built, so `now` goes unused.
  EXPECT_EQ(Results(WriteWarnings(board.ctx, {User("Ann", 1000)}, DefaultWarningTemplate(), {})),
            (std::vector<R>{R::kNoBase}));
  // An unknown base type must not leave new files behind.
  EXPECT_EQ(board.env.CountCalls("create"), 0u);
  EXPECT_TRUE(WriteWarnings(board.ctx, {}, DefaultWarningTemplate(), {}).empty());
}

}  // namespace
}  // namespace kora
