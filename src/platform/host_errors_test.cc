/*
 * Runs a table of host errors through DosErrorOf and then HostError, which must agree on the DOS
 * number, with HostError also keeping strerror's text for that errno.
 */
#include "platform/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace kora {
namespace {

TEST(HostErrorsTest, MapsEveryHostErrorToItsDosNumber) {
  struct Case {
    int hostErrno;
    HostOp op;
    bool parentMissing;
    // Plain literals rather than the ERR_ constants, so a changed constant fails here.
    int dos;
  };
  // EBADF is 5 on a write but 103 elsewhere, and ENOSPC, with no case of its own, falls to the
  // operation: 5 on an open, 101 on a write.
  const Case cases[] = {
      {ENOENT, HostOp::kOpen, false, 2},   {ENOENT, HostOp::kOpen, true, 3},
      {ENOTDIR, HostOp::kOpen, false, 3},  {ENAMETOOLONG, HostOp::kOpen, false, 3},
      {EMFILE, HostOp::kOpen, false, 4},   {ENFILE, HostOp::kOpen, false, 4},
      {EACCES, HostOp::kOpen, false, 5},   {EPERM, HostOp::kOpen, false, 5},
      {EROFS, HostOp::kOpen, false, 5},    {ETXTBSY, HostOp::kOpen, false, 5},
      {EISDIR, HostOp::kOpen, false, 5},   {EROFS, HostOp::kWrite, false, 5},
      {EBADF, HostOp::kRead, false, 103},  {EBADF, HostOp::kSize, false, 103},
      {EBADF, HostOp::kClose, false, 103}, {EBADF, HostOp::kWrite, false, 5},
      {EIO, HostOp::kRead, false, 100},    {EIO, HostOp::kSize, false, 100},
      {EIO, HostOp::kWrite, false, 101},   {ENOSPC, HostOp::kWrite, false, 101},
      {EDQUOT, HostOp::kWrite, false, 101}, {EFBIG, HostOp::kWrite, false, 101},
      {EIO, HostOp::kClose, false, 101},   {ENOSPC, HostOp::kClose, false, 101},
      {ENOMEM, HostOp::kOpen, false, 203}, {ENOSPC, HostOp::kOpen, false, 5},
  };
  for (const Case& c : cases) {
    // strerrorname_np, a glibc extension, returns null for an unknown errno, so rows need known
    // ones.
    SCOPED_TRACE(std::string(strerrorname_np(c.hostErrno)) + " op " +
                 std::to_string(static_cast<int>(c.op)) + (c.parentMissing ? " parent missing" : ""));
    EXPECT_EQ(DosErrorOf(c.hostErrno, c.op, c.parentMissing), c.dos);
    IoStatus s = HostError(c.hostErrno, c.op, c.parentMissing);
    EXPECT_EQ(s.dosError, c.dos);
    EXPECT_EQ(s.hostText, std::strerror(c.hostErrno));
  }
}

}  // namespace
}  // namespace kora
