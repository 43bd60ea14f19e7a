// The fixed screens: the banner over every screen of a run, the pass header
// with its progress frame, the progress percentage, and the usage screen that
// a fatal error shows before the run ends.
//
// Screen plan (column, row), all on the 80 x 25 model:
//   rows 1-5  banner frame: title on row 2, notice lines on rows 3 and 4
//   row 7     pass header          row 9  "Progress [NNN%]", number in 11-13
//   row 11    while a lock is waited for, the file whose lock it is
//   rows 1-15 usage picture (fatal error), message on row 17
// Each screen also tells the display in words what it shows (transcripts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace kora {

inline constexpr std::string_view PROGRAM_TITLE = "KORA v1.00 - Marigold User Maintenance Utility";
inline constexpr std::string_view NOTICE_LINE1 =
    "Deletes inactive users and repairs every board file that refers to them";
inline constexpr std::string_view NOTICE_LINE2 =
    "Works in place, record by record; nothing is removed, moved or truncated";

// Clears the screen in textAttribute and draws the banner; cursor at 1,7,
// textAttribute 08h afterwards.
void ShowBanner(Console& console);
// The header at row 7 and the empty progress frame at row 9.
void ShowPassHeader(Console& console, std::string_view header);
// done of total, 1 <= done <= total: the rounded percentage, a half up.
void ShowProgress(Console& console, int32_t done, int32_t total);
// While `waiting`, row 11 says that the lock of `fileName` is waited for,
// another program holding it; cleared when the wait ends.
void ShowLockWait(Console& console, std::string_view fileName, bool waiting);
// Usage screen and the message at row 17, then the run ends (RunEnd{1});
// `sysopLines` are the mistake in plain words for standard error.
[[noreturn]] void FatalError(Console& console, std::string_view message,
                             std::vector<std::string> sysopLines = {});
// Rows 1-15 of the usage picture straight onto the screen: the cursor and
// textAttribute stay as they are.
void ShowUsageImage(Console& console);

}  // namespace kora
