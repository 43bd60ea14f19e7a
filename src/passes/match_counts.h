// How many entries of the deletion list a key matches.
//
// The repair passes scan the whole list for every record they visit and make
// one write per matching entry. These tables give that number directly, built
// once per pass, so a pass costs the same per record however long the list is
// and still makes exactly the writes the scan would make, duplicates included.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "passes/deletion_list.h"

namespace kora {

// By user number.
class UserNumberMatches {
 public:
  explicit UserNumberMatches(const DeletionList& list);

  // Entries whose userNumber is `number`.
  int Count(int32_t number) const;
  // Writes of a record owned by `owner` when each match zeroes the record
  // and the scan goes on with the zeroed record: the first entry of that
  // owner matches, then every later entry of user number 0.
  int WipeWrites(int32_t owner) const;

 private:
  std::unordered_map<int32_t, int> count_;
  std::unordered_map<int32_t, int> wipeWrites_;
};

// By name checksum (real name or handle).
class NameMatches {
 public:
  // `counts` says which checksums may match at all; the others are never
  // taken as a deleted user's name. Empty: every checksum may.
  explicit NameMatches(const DeletionList& list, std::function<bool(uint32_t)> counts = {});

  // Entries whose real name or handle checksums to `crc`.
  int Count(uint32_t crc) const;
  // Entries whose real name or handle checksums to `a` or to `b`.
  int Count(uint32_t a, uint32_t b) const;

 private:
  static uint64_t PairKey(uint32_t a, uint32_t b);
  std::unordered_map<uint32_t, int> single_;
  // Entries whose two names are the two different checksums of the key.
  std::unordered_map<uint64_t, int> pair_;
};

}  // namespace kora
