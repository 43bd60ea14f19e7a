/*
 * Holds one run's deleted users in a block reserved up front, and beside it the checksums of the
 * names that stay. Allocate has to come before Append, which refuses entries beyond the reserved
 * count. Names are added unsorted and put in order by the next lookup; Release empties both
 * halves.
 */
#include "passes/deletion_list.h"

#include <algorithm>
#include <new>

#include "platform/env.h"
#include "util/run_end.h"

namespace kora {

void DeletionList::Allocate(size_t capacity) {
  std::vector<DeletedUser>().swap(entries_);
  // Stays 0 if the reserve throws, so Append then refuses entries.
  capacity_ = 0;
  try {
    entries_.reserve(capacity);
  } catch (const std::bad_alloc&) {
    throw IoFailure(ERR_OUT_OF_MEMORY, "RunMaintenance", "", "", "out of memory for the deletion list");
  } catch (const std::length_error&) {
    throw IoFailure(ERR_OUT_OF_MEMORY, "RunMaintenance", "", "", "out of memory for the deletion list");
  }
  capacity_ = capacity;
}

bool DeletionList::Append(const DeletedUser& entry) {
  if (entries_.size() >= capacity_) return false;
  entries_.push_back(entry);  // within the reserved block: never reallocates
  return true;
}

void DeletionList::Release() {
  std::vector<DeletedUser>().swap(entries_);
  capacity_ = 0;
  std::vector<uint32_t>().swap(remaining_);
  sortedUpTo_ = 0;
}

void DeletionList::AddRemainingName(uint32_t crc) {
  try {
    remaining_.push_back(crc);
  } catch (const std::bad_alloc&) {
    throw IoFailure(ERR_OUT_OF_MEMORY, "DeleteInactiveUsers", "", "", "out of memory for the remaining names");
  }
}

}  // namespace kora

namespace kora {

bool DeletionList::IsRemainingName(uint32_t crc) const {
  // Adding only lengthens the array, so a differing size means unsorted names: 50, 10, 30, 10
  // become 10, 30, 50 with sortedUpTo_ 3.
  if (sortedUpTo_ != remaining_.size()) {
    std::sort(remaining_.begin(), remaining_.end());
    remaining_.erase(std::unique(remaining_.begin(), remaining_.end()), remaining_.end());
    remaining_.shrink_to_fit();
    sortedUpTo_ = remaining_.size();
  }
  return std::binary_search(remaining_.begin(), remaining_.end(), crc);
}

}  // namespace kora
