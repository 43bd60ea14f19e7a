// The two user indexes beside USERS.DAT. Neither is ever created: a missing
// index ends the run at its open (error 2). Each has one entry buffer that
// every read fills and every write writes, and the record group rules of
// record_group.h (routines OpenUserNameIndex, ReadUserNameIndex,
// WriteUserNameIndex, CloseUserNameIndex and the same with UserId).
//
// USERS.IDX, 39-byte entries:
//   offset size  type      field         use here
//   0      37    text(36)  name          handle or real name as the board stored it;
//                                        bytes behind the text never touched
//   37     2     i16       recordNumber  never read; -1 detaches the entry
//
// USERID.IDX, 6-byte entries:
//   offset size  type      field         use here
//   0      4     i32       userNumber    key matched against deleted users
//   4      2     i16       recordNumber  never read; -1 detaches the entry
#pragma once

#include <array>
#include <cstdint>

#include "board/record_group.h"
#include "util/bytes.h"
#include "util/text.h"

namespace kora {

constexpr uint32_t USER_NAME_INDEX_SIZE = 39;
constexpr uint32_t USER_ID_INDEX_SIZE = 6;

struct UserNameIndexEntry {
  std::array<uint8_t, USER_NAME_INDEX_SIZE> bytes{};

  // A length byte above 36 would reach into recordNumber: the name is then
  // the 36 characters the field holds, never more.
  Text name() const { return ReadFieldText(&bytes[0], 37); }
  int16_t recordNumber() const { return GetI16(&bytes[37]); }
  void setRecordNumber(int16_t v) { PutI16(&bytes[37], v); }
};

struct UserIdIndexEntry {
  std::array<uint8_t, USER_ID_INDEX_SIZE> bytes{};

  int32_t userNumber() const { return GetI32(&bytes[0]); }
  int16_t recordNumber() const { return GetI16(&bytes[4]); }
  void setRecordNumber(int16_t v) { PutI16(&bytes[4], v); }
};

// USERS.IDX: dataPath + "USERS.IDX".
class UserNameIndex : public RecordGroup<UserNameIndexEntry> {
 public:
  explicit UserNameIndex(Env& env)
      : RecordGroup(env, {"USERS.IDX", "OpenUserNameIndex", "UserNameIndexCount", "ReadUserNameIndex",
                          "WriteUserNameIndex"}) {}
};

// USERID.IDX: dataPath + "USERID.IDX".
class UserIdIndex : public RecordGroup<UserIdIndexEntry> {
 public:
  explicit UserIdIndex(Env& env)
      : RecordGroup(env, {"USERID.IDX", "OpenUserIdIndex", "UserIdIndexCount", "ReadUserIdIndex",
                          "WriteUserIdIndex"}) {}
};

}  // namespace kora
