#include "platform/file_sync.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kora {

IoStatus SyncFileData(FileHandle f) {
  while (::fdatasync(f) != 0) {
    if (errno == EINTR) continue;
    // A file system that cannot sync (a pipe, some network mounts) has
    // nothing more to give; the data is as durable as it gets there.
    if (errno == EINVAL || errno == EROFS) return IoStatus::Ok();
    return IoStatus::Error(kErrDiskWrite, std::strerror(errno));
  }
  return IoStatus::Ok();
}

}  // namespace kora
