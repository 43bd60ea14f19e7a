// The bytes a board file holds at an offset now, for comparing them with
// what the journal says was there or was written.
#pragma once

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

}  // namespace kora
