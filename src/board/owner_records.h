// MACRO.DAT and SHORTMSG.DAT: records that each belong to one user.
//
//   offset size  type  field       use here
//   0      4     i32   userNumber  owner; a record of a deleted user is zeroed whole
//   4      rest  -     -           never read; zeroed with the record
#pragma once

#include <cstdint>

namespace kora {

constexpr uint32_t MACRO_RECORD_SIZE = 968;
constexpr uint32_t SHORT_MESSAGE_RECORD_SIZE = 165;

}  // namespace kora
