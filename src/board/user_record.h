// USERS.DAT: the board's user file, one 694-byte record per account.
//
// A record is read whole, changed in place and written back whole, so every
// byte the program does not own survives. Little-endian, no alignment.
//
//   offset size type       field          use here
//   0      37   text(36)   handle         shown; its name checksum is listed
//   37     37   text(36)   realName       shown; its name checksum is listed
//   74     31   text       address        shown (text at the start of the stretch)
//   105    42   text       location       shown
//   147    21   text       voicePhone     shown
//   168    42   text       dataPhone      shown
//   210    4    i32        lastOnTime     time of the last call (UnixTime)
//   214    18   -          never touched
//   232    9    text(8)    birthDate      MM/DD/YY
//   241    1    char       sex            'M' or 'F'
//   242    210  -          never touched
//   452    1    u8         modeCode       0..3 (tests XT XA XV XR)
//   453    3    -          never touched
//   456    1    bits       optionBits     bit 2 XI, bit 4 XP, bit 5 XX
//   457    1    bits       statusFlags    bit 0 locked out, bit 1 deleted
//   458    1    -          never touched
//   459    1    u8         securityLevel
//   460    3    flag set   acFlags        members 0..23 (14 = no deletion)
//   463    4    flag set   flags1         letters: code c at bit c%8 of byte c/8-8
//   467    4    flag set   flags2
//   471    4    i32        userNumber     set to 0 by the deletion
//   475    3    -          never touched
//   478    4    u32        deleteMarker   set to all ones by the deletion
//   482    24   -          never touched
//   506    2    u16        mCount
//   508    138  -          never touched
//   646    4    i32        pCount
//   650    6    -          never touched
//   656    2    u16        timesCalled
//   658    2    i16        tCount
//   660    4    -          never touched
//   664    30   u8[30]     votes          answer per question, 0 = no vote
#pragma once

#include <array>
#include <cstdint>

#include "util/bytes.h"
#include "util/text.h"

namespace kora {

constexpr uint32_t USER_RECORD_SIZE = 694;
constexpr uint8_t STATUS_LOCKED_OUT = 0x01;
constexpr uint8_t STATUS_DELETED = 0x02;
constexpr int AC_NO_DELETION = 14;
constexpr int VOTE_QUESTIONS = 30;

class UserRecord {
 public:
  std::array<uint8_t, USER_RECORD_SIZE> bytes{};

  Text handle() const { return ReadFieldText(&bytes[0], 37); }
  Text realName() const { return ReadFieldText(&bytes[37], 37); }
  Text address() const { return ReadFieldText(&bytes[74], 31); }
  Text location() const { return ReadFieldText(&bytes[105], 42); }
  Text voicePhone() const { return ReadFieldText(&bytes[147], 21); }
  Text dataPhone() const { return ReadFieldText(&bytes[168], 42); }
  int32_t lastOnTime() const { return GetI32(&bytes[210]); }
  Text birthDate() const { return ReadFieldText(&bytes[232], 9); }
  uint8_t sex() const { return bytes[241]; }
  uint8_t modeCode() const { return bytes[452]; }
  uint8_t optionBits() const { return bytes[456]; }
  uint8_t statusFlags() const { return bytes[457]; }
  uint8_t securityLevel() const { return bytes[459]; }
  // Member k of the AC flag set.
  bool acFlag(int k) const { return k >= 0 && k < 24 && (bytes[460 + k / 8] >> (k % 8)) & 1; }
  // Flag letters by character code 64..95; other codes are not members.
  bool flag1(int code) const { return LetterFlag(463, code); }
  bool flag2(int code) const { return LetterFlag(467, code); }
  int32_t userNumber() const { return GetI32(&bytes[471]); }
  uint32_t deleteMarker() const { return GetU32(&bytes[478]); }
  uint16_t mCount() const { return GetU16(&bytes[506]); }
  int32_t pCount() const { return GetI32(&bytes[646]); }
  uint16_t timesCalled() const { return GetU16(&bytes[656]); }
  int16_t tCount() const { return GetI16(&bytes[658]); }
  // The record holds votes for questions 0..29 only; any other question has
  // no vote byte and reads as "no vote" rather than a byte outside the record.
  uint8_t vote(int question) const {
    return question >= 0 && question < VOTE_QUESTIONS ? bytes[664 + question] : 0;
  }
  void setVote(int question, uint8_t answer) {
    if (question >= 0 && question < VOTE_QUESTIONS) bytes[664 + question] = answer;
  }

  // The deletion: the deleted bit, user number 0, delete marker all ones.
  // Nothing else of the record changes.
  void MarkDeleted() {
    bytes[457] |= STATUS_DELETED;
    PutI32(&bytes[471], 0);
    PutU32(&bytes[478], 0xFFFFFFFFu);
  }

 private:
  bool LetterFlag(size_t offset, int code) const {
    if (code < 64 || code > 95) return false;
    return (bytes[offset + code / 8 - 8] >> (code % 8)) & 1;
  }
};

}  // namespace kora
