// Opening the files of a message base: each file is opened when it exists
// and created empty when it does not.
//
// On a host whose names are case-sensitive, a base's files are found
// whatever the case of their names, and a file that must be created gets the
// name the board's other software will look for (ChooseBaseFiles): the case
// of the base's existing files, else that of other bases of the same format
// in the directory, else lower-case extensions (what the Linux tossers and
// readers append, and what DOS programs find too, since DOS matches names
// without regard to case).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/record_file.h"
#include "platform/env.h"
#include "util/text.h"

namespace kora {

// The last component of a DOS path ("C:\MAIL\EMAIL.JHR" gives "EMAIL.JHR"):
// the name error messages give the file.
Text BaseFileName(const Text& dosPath);

struct BaseFile {
  // The directory as the base path spells it, then the file's name on the
  // host, or the name it is to be created under.
  Text dosPath;
  // Where that is on the host; empty when the directory cannot be listed
  // (opening the DOS path then fails with the reason).
  std::string hostPath;
  bool exists = false;
};

struct BaseFileChoice {
  std::vector<BaseFile> files;  // one per extension, in the order asked
  // When the directory holds more than one set of this base's files (names
  // that differ in case): which set is worked on and which are left alone.
  // Empty otherwise.
  std::string duplicateNote;
};

// The files of the base at `basePath` (from MAREAS.DAT, without extension)
// with the format's `extensions` (".JDX", ...). A set is the files whose
// names are spelled alike but for the extension, and whose extensions are
// all lower case, all upper case, or neither. Where sets differ only in case,
// the lower-case one is worked on: that is the one the Linux tools read and
// toss into, so it holds the mail; DOS programs find it as well. A missing
// file of the chosen set is named as that set spells its names.
BaseFileChoice ChooseBaseFiles(Env& env, const BoardDrives& board, const Text& basePath,
                               const std::vector<std::string>& extensions);

// What opening a base found out, for the sysop.
struct BaseOpenNotes {
  std::vector<std::string> created;  // host paths of the files created
  std::string duplicateSets;         // BaseFileChoice::duplicateNote
  Text basePath;                     // of the base last opened
};

// (Re)makes `file` for one of the chosen files and opens it in openMode, or
// creates it when it does not exist; true when it was created.
bool OpenOrCreateBaseFile(Env& env, const BoardDrives& board, std::optional<RecordFile>& file,
                          const BaseFile& chosen, uint32_t recordSize, uint8_t openMode,
                          const char* where);

// One file of a base found beside another: where it is kept, its
// extension as DOS spells it, its record size.
struct SiblingFile {
  std::optional<RecordFile>* file;
  const char* extension;  // ".JDX", ...
  uint32_t recordSize;
};

// Opens the other files of the base whose file `knownHostPath` is (an undo
// knows only the host path the run recorded): each spelled as that file
// spells its extension, else in the other case (a set whose extensions
// differ in case). False, with nothing opened, when one of them is missing.
bool OpenSiblingFiles(Env& env, const std::string& knownHostPath, const SiblingFile* files, size_t count,
                      const char* where);

}  // namespace kora
