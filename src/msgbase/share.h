// The open mode of the run and the file-sharing probe.
//
// openMode is the DOS open mode with which every existing board file is
// opened: access in bits 0..2 (0 read, 2 read and write), sharing in bits 4..6
// (0 compatibility, 4 deny none). It starts at DEFAULT_OPEN_MODE and becomes
// SHARED_OPEN_MODE when a message base is opened while file sharing is
// present, so other programs may keep the bases open while KORA works.
//
// On the host the sharing bits have no counterpart: there are no deny modes,
// and RecordFile::Open (board/record_file.h) opens the file for reading and
// writing in either mode. The mode is still kept, so the run follows the same
// steps as on the board's own machine.
#pragma once

#include <cstdint>

namespace kora {

constexpr uint8_t DEFAULT_OPEN_MODE = 2;    // read and write, compatibility
constexpr uint8_t SHARED_OPEN_MODE = 0x42;  // read and write, deny none

struct ShareState {
  bool fileSharingPresent = false;
  uint8_t openMode = DEFAULT_OPEN_MODE;
};

// File sharing is always present on the host: several processes may hold a
// file open and lock byte ranges of it.
void DetectFileSharing(ShareState& share);
// Takes the mode only when file sharing is present.
void SetShareMode(ShareState& share, uint8_t mode);

}  // namespace kora
