// The stored usage picture: 80 x 16 cells, row by row, each cell its
// character (code page 437) then its attribute, 2560 bytes. Only rows 1-15
// are ever shown; row 16 is blank.
//
// Rows 1-5 are the banner frame as ShowBanner draws it; rows 6-16 are on a
// black background: the syntax line, the option summary and the notes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kora {

constexpr int USAGE_IMAGE_ROWS = 16;
constexpr int USAGE_IMAGE_SHOWN_ROWS = 15;
constexpr size_t USAGE_IMAGE_SIZE = 80 * USAGE_IMAGE_ROWS * 2;

using UsageImageBytes = std::array<uint8_t, USAGE_IMAGE_SIZE>;
const UsageImageBytes& UsageImage();

}  // namespace kora
