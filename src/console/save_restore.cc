/*
 * Copies the screen cells to a caller's buffer and back.
 */
#include "console/save_restore.h"

namespace kora {

VideoMode DetectVideo() { return VideoMode{}; }

void SaveScreen(const Console& console, uint8_t* buffer) { console.screen().SaveTo(buffer); }

void RestoreScreen(Console& console, const uint8_t* buffer) {
  console.screen().RestoreFrom(buffer);
  // The cells were changed without a console write, so the display must be told.
  console.Changed();
}

}  // namespace kora
