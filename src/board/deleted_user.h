// What identifies a user the run deleted, once the record no longer does:
// the name checksums of the upper-cased real name and handle, the user number
// the record had before the deletion cleared it, and the record number in
// USERS.DAT. The deletion list holds them; the journal keeps them.
#pragma once

#include <cstdint>

namespace kora {

struct DeletedUser {
  uint32_t realNameCrc = 0;
  uint32_t handleCrc = 0;
  int32_t userNumber = 0;
  uint32_t recordIndex = 0;
};

}  // namespace kora
