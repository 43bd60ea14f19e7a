// The open USERS.DAT (records laid out in user_record.h) and its group of
// routines: OpenUserFile, ReadUserRecord, WriteUserRecord, CloseUserFile, with
// the record group rules of record_group.h.
#pragma once

#include "board/record_group.h"
#include "board/user_record.h"

namespace kora {

class UserFile : public RecordGroup<UserRecord> {
 public:
  explicit UserFile(Env& env)
      : RecordGroup(env, {"USERS.DAT", "OpenUserFile", "UserRecordCount", "ReadUserRecord", "WriteUserRecord"}) {}
};

}  // namespace kora
