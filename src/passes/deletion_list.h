// The list of the users deleted in this run.
//
// One entry per deleted user, in record order: the name checksums of the
// upper-cased real name and handle, the user number the record had before the
// deletion cleared it, and the record number in USERS.DAT. The block is
// allocated once with the capacity the candidate search counted and never
// grows; the deletion pass alone fills it, every later pass only reads it.
//
// Beside it, the name checksums of the users who stay: a deleted user's name
// that another account still carries must not be treated as gone. They are
// kept as a plain array of checksums, sorted at the first lookup: two per
// user of a full board is half a megabyte, where a node-based set took ten
// times that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/deleted_user.h"

namespace kora {

class DeletionList {
 public:
  // Room for `capacity` entries; throws IoFailure 203 (at RunMaintenance)
  // when the memory cannot be had. Drops the entries the list held.
  void Allocate(size_t capacity);
  // False, and nothing stored, when the list is full.
  bool Append(const DeletedUser& entry);
  size_t size() const { return entries_.size(); }
  size_t capacity() const { return capacity_; }
  // 0-based.
  const DeletedUser& operator[](size_t i) const { return entries_.at(i); }
  // Frees the entries and the remaining names.
  void Release();

  void AddRemainingName(uint32_t crc);
  bool IsRemainingName(uint32_t crc) const;

 private:
  std::vector<DeletedUser> entries_;
  size_t capacity_ = 0;
  // Sorted and without repeats up to sortedUpTo_; names added since follow.
  mutable std::vector<uint32_t> remaining_;
  mutable size_t sortedUpTo_ = 0;
};

}  // namespace kora
