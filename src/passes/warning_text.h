// The text of a warning, from the template file KORAWARN.TXT in the board
// directory or, when there is none, from the built-in template.
//
// The file is plain text in the board's code page, in the shape of a mail:
// header lines first, then the body.
//
//   From: Sysop
//   Subject: Your account on {board}
//   Board: The Marigold Inn
//
//   Hello {handle}, ...
//
// Header lines are "From:", "Subject:" and "Board:" (any letter case, in any
// order); the first line that is none of them ends the header, and an empty
// line there is the separator. Board gives the board's name, as the sysop
// wants it written, for {board}. What is missing or empty comes from the
// built-in template. Lines may end in CR LF, CR or LF; Ctrl-Z ends the file;
// only the first 16 KiB are read. Empty lines at the end of the body are
// dropped.
//
// Placeholders, in From, Subject and the body, letter case aside:
//   {handle}    the user's handle          {realname}  the user's real name
//   {lastcall}  the date of the last call  {deletion}  the moment from which a run deletes the account
//   {days}      the deciding rule's days   {board}     the Board line ("this board" without one)
// Dates are written "07 Jan 2027"; the deletion also gets its minute,
// "07 Jan 2027 18:30", so a user warned on the last day is not told to call
// before a date that has come already. A brace that starts no known placeholder
// is kept as written and reported. Bytes 00h and 01h (which the bases take
// for the end of a text and for control lines) are removed and reported.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/outgoing_message.h"
#include "passes/warning_choice.h"
#include "platform/env.h"
#include "util/text.h"

namespace kora {

constexpr const char* WARNING_TEMPLATE_FILE = "KORAWARN.TXT";
constexpr size_t WARNING_TEMPLATE_LIMIT = 16 * 1024;

struct WarningTemplate {
  Text from;
  Text subject;
  Text board;
  std::vector<Text> body;  // lines, without their ends
};

WarningTemplate DefaultWarningTemplate();

// The template of a file's bytes; each problem found adds one line to
// `problems` (the caller tells the sysop).
WarningTemplate ParseWarningTemplate(std::string_view file, std::vector<std::string>& problems);

// BbsDirectory + KORAWARN.TXT, or the built-in template when that file does
// not exist. A failing open, read or close ends the run.
WarningTemplate ReadWarningTemplate(Env& env, const Text& bbsDirectory, std::vector<std::string>& problems);

// "07 Jan 2027".
Text WarningDate(int64_t t);
// "07 Jan 2027 18:30": the minute is the one the moment falls in, so a call
// before it is always in time.
Text WarningDateTime(int64_t t);

// The message to one user: sender, receiver (the handle), subject and the
// text as CR-ended lines, written at `now`.
OutgoingMessage WarningMessage(const WarningTemplate& tmpl, const UserToWarn& user, const LocalDateTime& now);

}  // namespace kora
