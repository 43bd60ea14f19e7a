/*
 * Passes each call on to the record file for USERS.DAT, adding the record size, the caller's
 * buffer and the routine name that a failure reports; Open has to precede counting, reading and
 * writing.
 */
#include "board/user_file.h"

namespace kora {

UserFile::UserFile(Env& env) : file_(env, "USERS.DAT", USER_RECORD_SIZE) {}

void UserFile::Open(const SystemConfig& config) {
  file_.Open(config.dataPath() + "USERS.DAT", OPEN_MODE_READ_WRITE, "OpenUserFile");
}

int32_t UserFile::RecordCount() { return file_.RecordCount("UserRecordCount"); }

bool UserFile::Read(int32_t n, UserRecord& record) {
  return file_.ReadRecord(n, record.bytes.data(), "ReadUserRecord");
}

bool UserFile::Write(int32_t n, const UserRecord& record) {
  return file_.WriteRecord(n, record.bytes.data(), "WriteUserRecord");
}

void UserFile::Close() { file_.Close(); }

}  // namespace kora
