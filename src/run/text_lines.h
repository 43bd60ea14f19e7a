// Lines of a DOS text file, read in chunks from a file opened with records of
// one byte.
//
// A line ends at CR; a LF directly after the CR belongs to the line end, a LF
// anywhere else is an ordinary character. Ctrl-Z (1Ah) ends the file, and so
// does the end of the data; a last line without CR still counts. Of a longer
// line only the first 255 characters are kept, the rest up to its end is
// skipped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "board/record_file.h"
#include "util/text.h"

namespace kora {

class TextLineReader {
 public:
  // `where` names the routine in the runtime error line of a failed read.
  TextLineReader(RecordFile& file, const char* where);

  // Whether no line is left: the data is used up or the next byte is Ctrl-Z.
  bool AtEnd();
  // The next line without its end; false (and an empty line) at the end.
  bool ReadLine(Text& line);

 private:
  static constexpr size_t CHUNK = 4096;
  // The next byte without taking it; -1 when the data is used up.
  int Peek();

  RecordFile& file_;
  const char* where_;
  std::array<uint8_t, CHUNK> chunk_{};
  size_t used_ = 0;
  size_t filled_ = 0;
  bool drained_ = false;
};

}  // namespace kora
