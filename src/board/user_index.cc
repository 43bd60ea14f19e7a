/*
 * Forwards the calls of the two user indexes to their record files, each with its own file name,
 * entry size and routine names for failure reports. Reads and writes share the index's one entry
 * buffer, so a caller reads an entry, changes it there and writes it back before the next read
 * replaces it.
 */
#include "board/user_index.h"

namespace kora {

UserNameIndex::UserNameIndex(Env& env) : file_(env, "USERS.IDX", USER_NAME_INDEX_SIZE) {}

void UserNameIndex::Open(const SystemConfig& config) {
  file_.Open(config.dataPath() + "USERS.IDX", OPEN_MODE_READ_WRITE, "OpenUserNameIndex");
}

int32_t UserNameIndex::RecordCount() { return file_.RecordCount("UserNameIndexCount"); }

bool UserNameIndex::Read(int32_t n) {
  return file_.ReadRecord(n, entry.bytes.data(), "ReadUserNameIndex");
}

bool UserNameIndex::ReadFresh(int32_t n) {
  return file_.ReadRecordFresh(n, entry.bytes.data(), "ReadUserNameIndex");
}

// Stores whatever the buffer holds. After a Read that returned false this is still an earlier
// entry, which would then overwrite record n.
bool UserNameIndex::Write(int32_t n) {
  return file_.WriteRecord(n, entry.bytes.data(), "WriteUserNameIndex");
}

void UserNameIndex::Close() { file_.Close(); }

UserIdIndex::UserIdIndex(Env& env) : file_(env, "USERID.IDX", USER_ID_INDEX_SIZE) {}

void UserIdIndex::Open(const SystemConfig& config) {
  file_.Open(config.dataPath() + "USERID.IDX", OPEN_MODE_READ_WRITE, "OpenUserIdIndex");
}

int32_t UserIdIndex::RecordCount() { return file_.RecordCount("UserIdIndexCount"); }

bool UserIdIndex::Read(int32_t n) {
  return file_.ReadRecord(n, entry.bytes.data(), "ReadUserIdIndex");
}

bool UserIdIndex::ReadFresh(int32_t n) {
  return file_.ReadRecordFresh(n, entry.bytes.data(), "ReadUserIdIndex");
}

bool UserIdIndex::Write(int32_t n) {
  return file_.WriteRecord(n, entry.bytes.data(), "WriteUserIdIndex");
}

void UserIdIndex::Close() { file_.Close(); }

}  // namespace kora
