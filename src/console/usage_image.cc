/*
 * Builds the usage screen in memory as character and attribute pairs and hands out one shared
 * copy. A Picture starts as blanks, then the banner frame, the syntax line, the options and the
 * notes are laid over it at fixed positions, a later write replacing what a cell held. UsageImage
 * does this on its first call and returns the same bytes from then on.
 */
#include "console/usage_image.h"

#include <string_view>

#include "console/screens.h"
#include "util/text.h"

namespace kora {

namespace {

constexpr uint8_t BLANK = ' ';
constexpr uint8_t LIGHT_SHADE = 176, MEDIUM_SHADE = 177, DARK_SHADE = 178;
constexpr uint8_t FULL_BLOCK = 219, LOWER_HALF = 220, UPPER_HALF = 223, SMALL_SQUARE = 254;

class Picture {
 public:
  Picture() {
    for (int row = 1; row <= USAGE_IMAGE_ROWS; ++row)
      for (int column = 1; column <= 80; ++column) Set(column, row, BLANK, 0x07);
  }
  // Columns and rows count from 1: (1, 1) is byte 0 and (80, 16) is bytes 2558 and 2559. Nothing
  // checks the range, and column 81 would land in column 1 of the next row.
  void Set(int column, int row, uint8_t ch, uint8_t attr) {
    size_t at = static_cast<size_t>(((row - 1) * 80 + (column - 1)) * 2);
    bytes[at] = ch;
    bytes[at + 1] = attr;
  }
  void Write(int column, int row, std::string_view text, uint8_t attr) {
    for (char c : text) Set(column++, row, static_cast<uint8_t>(c), attr);
  }
  // One framed banner row: edge character, a blank, 77 characters, the block.
  void FramedRow(int row, uint8_t edge, std::string_view text, uint8_t textAttr) {
    Set(1, row, edge, 0x19);
    Set(2, row, BLANK, 0x19);
    // Padding gives the blanks after the text its attribute too, so the background runs unbroken
    // through column 79.
    Write(3, row, PadRight(text, 77), textAttr);
    Set(80, row, FULL_BLOCK, 0x08);
  }
  UsageImageBytes bytes{};
};

UsageImageBytes BuildUsageImage() {
  Picture p;
  // Half blocks on black make the frame begin halfway down row 1 and end halfway down row 5.
  for (int column = 1; column <= 79; ++column) p.Set(column, 1, LOWER_HALF, 0x09);
  p.Set(80, 1, LOWER_HALF, 0x01);
  p.FramedRow(2, DARK_SHADE, PROGRAM_TITLE, 0x1F);
  p.FramedRow(3, MEDIUM_SHADE, NOTICE_LINE1, 0x19);
  p.FramedRow(4, LIGHT_SHADE, NOTICE_LINE2, 0x17);
  p.Set(1, 5, UPPER_HALF, 0x01);
  for (int column = 2; column <= 80; ++column) p.Set(column, 5, UPPER_HALF, 0x08);

  p.Set(1, 6, SMALL_SQUARE, 0x09);
  p.Write(3, 6, "Syntax  -", 0x0B);
  p.Write(13, 6, "KORA.EXE <configfile> [option(s)]", 0x03);
  p.Set(1, 7, SMALL_SQUARE, 0x09);
  p.Write(3, 7, "Options -", 0x0B);

  struct OptionLine {
    const char* leftSwitch;
    const char* leftText;
    const char* rightSwitch;
    const char* rightText;
  };
  static constexpr OptionLine OPTIONS[] = {
      {"/P:<path>", "Specify path to CONFIG.MG", "/E", "DON'T adjust e-mail messages"},
      {"/C", "Confirm deletions", "/M", "DON'T adjust *.MSI files"},
      {"/OD", "Override no-deletion AC flag", "/V", "DON'T adjust voting results"},
      {"/OL", "Override locked-out status", "/S", "DON'T adjust short messages"},
  };
  // Four options fill rows 9 to 12, leaving row 13 blank before the notes at row 14. A left text
  // has 30 columns, 13 to 42, before the right switch overwrites it.
  int row = 9;
  for (const OptionLine& o : OPTIONS) {
    p.Write(3, row, o.leftSwitch, 0x0F);
    p.Write(13, row, o.leftText, 0x07);
    p.Write(43, row, o.rightSwitch, 0x0F);
    p.Write(46, row, o.rightText, 0x07);
    ++row;
  }

  // The sentence below is split after \xFF because the f of "for" would otherwise be read as
  // another hex digit.
  p.Set(1, 14, SMALL_SQUARE, 0x09);
  p.Write(3, 14, "Notes   -", 0x0B);
  // Character 255 shows as a blank between the two halves of the sentence.
  p.Write(13, 14, "See KORA.DOC or sample KORA.CFG\xFF" "for information on the format", 0x03);
  p.Write(13, 15, "of the configuration file.", 0x03);
  return p.bytes;
}

}  // namespace

const UsageImageBytes& UsageImage() {
  // A static local is initialized once, even with several threads calling, and the reference stays
  // valid until the program exits.
  static const UsageImageBytes IMAGE = BuildUsageImage();
  return IMAGE;
}

}  // namespace kora
