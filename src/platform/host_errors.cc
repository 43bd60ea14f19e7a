#include "platform/host_errors.h"

#include <cerrno>
#include <cstring>

namespace kora {

int DosErrorOf(int hostErrno, HostOp op, bool parentMissing) {
  switch (hostErrno) {
    case ENOENT:
      return parentMissing ? kErrPathNotFound : kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:  // DOS refuses to open a directory as a file the same way
      return kErrAccessDenied;
    case EBADF:
      // Handles the Env does not know never reach the host, so on a write
      // this is a file opened for reading only, which DOS refuses with 5.
      return op == HostOp::kWrite ? kErrAccessDenied : kErrFileNotOpen;
    case ENOMEM:
      return kErrOutOfMemory;
    default:
      break;
  }
  switch (op) {
    case HostOp::kOpen:
      return kErrAccessDenied;
    case HostOp::kSize:
    case HostOp::kRead:
      return kErrReadPastEnd;
    case HostOp::kWrite:
    case HostOp::kClose:  // a close that fails has not brought the data to disk
      return kErrDiskWrite;
  }
  return kErrAccessDenied;
}

IoStatus HostError(int hostErrno, HostOp op, bool parentMissing) {
  return IoStatus::Error(DosErrorOf(hostErrno, op, parentMissing), std::strerror(hostErrno));
}

}  // namespace kora
