// Copies of the whole screen, for the confirmation screen that is shown over
// the progress display and taken away again.
//
// Screen copy, 4000 bytes: the 2000 cells row by row from the top left, each
// cell its character then its attribute. The screen buffer of a run holds
// SCREEN_BUFFER_SIZE bytes; its last two bytes are never used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"

namespace kora {

constexpr size_t SCREEN_BUFFER_SIZE = 4002;

// Where the text memory is and whether writes must wait for the retrace. The
// host has no adapter to probe: the screen is the console's own cell model.
struct VideoMode {
  uint16_t videoSegment = 0xB800;
  bool needsSnowAvoidance = false;
};

VideoMode DetectVideo();

// Neither touches the cursor nor textAttribute.
void SaveScreen(const Console& console, uint8_t* buffer);
void RestoreScreen(Console& console, const uint8_t* buffer);

}  // namespace kora
