// The bytes a board file holds at an offset now, for comparing them with
// what the journal says was there or was written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "board/record_file.h"
#include "journal/journal_format.h"

namespace kora {

// As many as `length` bytes at `offset` (fewer at the end of the file, none
// past it: the read tells). The file is opened with records of one byte.
inline ByteVector BytesAt(RecordFile& file, int64_t offset, size_t length, const char* where) {
  ByteVector bytes(length);
  file.Seek(offset, where);
  bytes.resize(file.ReadCountedFresh(bytes.data(), length, where));
  return bytes;
}

// Whether `now` (the bytes at a journaled write's offset, BytesAt) can be
// that write made in part, wholly or not at all: every byte holds what the
// write replaced or what it wrote, and the file has not moved past the sizes
// the write could leave.
inline bool HoldsPartOf(RecordFile& file, const JournalEntry& w, const ByteVector& now, const char* where) {
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] != w.newBytes[i] && (i >= w.oldBytes.size() || now[i] != w.oldBytes[i])) return false;
  }
  if (w.sizeBefore == WRITE_INSIDE_FILE) return now.size() == w.newBytes.size();
  const int64_t size = file.SizeBytes(where);
  const int64_t end = w.offset + static_cast<int64_t>(w.newBytes.size());
  return size >= w.sizeBefore && size <= std::max(w.sizeBefore, end);
}

}  // namespace kora
