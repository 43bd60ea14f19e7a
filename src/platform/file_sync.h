// Making a file's written data durable, for files whose handle came from
// the host Env (DefaultEnv(), or an Env that hands its handles through).
#pragma once

#include "platform/env.h"

namespace kora {

// fdatasync: 0 or the DOS error number with the host's words.
IoStatus SyncFileData(FileHandle f);

}  // namespace kora
