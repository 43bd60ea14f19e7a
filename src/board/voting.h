// VOTING.DAT: the voting booth, one 1174-byte record per question (record t
// is question t; a user record holds votes for questions 0..29).
//
//   offset size  type  field          use here
//   0      1     u8    questionInUse  0: no question in this record
//   1      162   -     -              never touched
//   163    2     u16   totalVotes     votes cast on the question
//   165    1009  -     answerCount    u16 count of vote v (1..14) at 290 + 63*v,
//                                     i.e. 353, 416, ... 1172; every other byte
//                                     of the stretch is never touched
#pragma once

#include <array>
#include <cstdint>

#include "util/bytes.h"

namespace kora {

constexpr uint32_t VOTING_RECORD_SIZE = 1174;
constexpr int VOTE_MAX_ANSWER = 14;

struct VotingRecord {
  std::array<uint8_t, VOTING_RECORD_SIZE> bytes{};

  bool questionInUse() const { return bytes[0] != 0; }
  uint16_t totalVotes() const { return GetU16(&bytes[163]); }
  void setTotalVotes(uint16_t v) { PutU16(&bytes[163], v); }

  // A vote outside 1..14 has no count in the record: it reads as 0 and is
  // never stored, so no byte outside the record is touched.
  static bool HasAnswerCount(int vote) { return vote >= 1 && vote <= VOTE_MAX_ANSWER; }
  uint16_t answerCount(int vote) const {
    return HasAnswerCount(vote) ? GetU16(&bytes[AnswerOffset(vote)]) : 0;
  }
  void setAnswerCount(int vote, uint16_t v) {
    if (HasAnswerCount(vote)) PutU16(&bytes[AnswerOffset(vote)], v);
  }

 private:
  static size_t AnswerOffset(int vote) { return 290 + 63 * static_cast<size_t>(vote); }
};

}  // namespace kora
