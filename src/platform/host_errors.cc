#include "platform/host_errors.h"

#include <cerrno>
#include <cstring>

namespace kora {

int DosErrorOf(int hostErrno, HostOp op, bool parentMissing) {
  switch (hostErrno) {
    case ENOENT:
      return parentMissing ? ERR_PATH_NOT_FOUND : ERR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:  // DOS refuses to open a directory as a file the same way
      return ERR_ACCESS_DENIED;
    case EBADF:
      // Handles the Env does not know never reach the host, so on a write
      // this is a file opened for reading only, which DOS refuses with 5.
      return op == HostOp::kWrite ? ERR_ACCESS_DENIED : ERR_FILE_NOT_OPEN;
    case ENOMEM:
      return ERR_OUT_OF_MEMORY;
    default:
      break;
  }
  switch (op) {
    case HostOp::kOpen:
      return ERR_ACCESS_DENIED;
    case HostOp::kSize:
    case HostOp::kRead:
      return ERR_READ_PAST_END;
    case HostOp::kWrite:
    case HostOp::kClose:  // a close that fails has not brought the data to disk
      return ERR_DISK_WRITE;
  }
  return ERR_ACCESS_DENIED;
}

IoStatus HostError(int hostErrno, HostOp op, bool parentMissing) {
  return IoStatus::Error(DosErrorOf(hostErrno, op, parentMissing), std::strerror(hostErrno));
}

}  // namespace kora
