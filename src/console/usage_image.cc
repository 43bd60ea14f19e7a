#include "console/usage_image.h"

#include <string_view>

#include "console/screens.h"
#include "util/text.h"

namespace kora {

namespace {

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kLightShade = 176, kMediumShade = 177, kDarkShade = 178;
constexpr uint8_t kFullBlock = 219, kLowerHalf = 220, kUpperHalf = 223, kSmallSquare = 254;

class Picture {
 public:
  Picture() {
    for (int row = 1; row <= USAGE_IMAGE_ROWS; ++row)
      for (int column = 1; column <= 80; ++column) Set(column, row, kBlank, 0x07);
  }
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
    Set(2, row, kBlank, 0x19);
    Write(3, row, PadRight(text, 77), textAttr);
    Set(80, row, kFullBlock, 0x08);
  }
  UsageImageBytes bytes{};
};

UsageImageBytes BuildUsageImage() {
  Picture p;
  for (int column = 1; column <= 79; ++column) p.Set(column, 1, kLowerHalf, 0x09);
  p.Set(80, 1, kLowerHalf, 0x01);
  p.FramedRow(2, kDarkShade, kProgramTitle, 0x1F);
  p.FramedRow(3, kMediumShade, kNoticeLine1, 0x19);
  p.FramedRow(4, kLightShade, kNoticeLine2, 0x17);
  p.Set(1, 5, kUpperHalf, 0x01);
  for (int column = 2; column <= 80; ++column) p.Set(column, 5, kUpperHalf, 0x08);

  p.Set(1, 6, kSmallSquare, 0x09);
  p.Write(3, 6, "Syntax  -", 0x0B);
  p.Write(13, 6, "KORA.EXE <configfile> [option(s)]", 0x03);
  p.Set(1, 7, kSmallSquare, 0x09);
  p.Write(3, 7, "Options -", 0x0B);

  struct OptionLine {
    const char* leftSwitch;
    const char* leftText;
    const char* rightSwitch;
    const char* rightText;
  };
  static constexpr OptionLine kOptions[] = {
      {"/P:<path>", "Specify path to CONFIG.MG", "/E", "DON'T adjust e-mail messages"},
      {"/C", "Confirm deletions", "/M", "DON'T adjust *.MSI files"},
      {"/OD", "Override no-deletion AC flag", "/V", "DON'T adjust voting results"},
      {"/OL", "Override locked-out status", "/S", "DON'T adjust short messages"},
  };
  int row = 9;
  for (const OptionLine& o : kOptions) {
    p.Write(3, row, o.leftSwitch, 0x0F);
    p.Write(13, row, o.leftText, 0x07);
    p.Write(43, row, o.rightSwitch, 0x0F);
    p.Write(46, row, o.rightText, 0x07);
    ++row;
  }

  p.Set(1, 14, kSmallSquare, 0x09);
  p.Write(3, 14, "Notes   -", 0x0B);
  // Character 255 shows as a blank between the two halves of the sentence.
  p.Write(13, 14, "See KORA.DOC or sample KORA.CFG\xFF" "for information on the format", 0x03);
  p.Write(13, 15, "of the configuration file.", 0x03);
  return p.bytes;
}

}  // namespace

const UsageImageBytes& UsageImage() {
  static const UsageImageBytes image = BuildUsageImage();
  return image;
}

}  // namespace kora
