/*
 * Turns template bytes into a WarningTemplate, and a template plus a chosen user into a finished
 * message. Reading passes the raw bytes to the parser, which cuts them into lines, takes the
 * header fields, keeps the rest as body and fills gaps from the built-in template. Placeholders
 * stay in the template as text: parsing just reports unknown ones, and they are replaced when a
 * message is made. Parsing and filling recognise placeholders through the same function, so what
 * is reported is what stays unreplaced.
 */
#include "passes/warning_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>

#include "board/record_file.h"
#include "platform/file_exists.h"
#include "util/calendar.h"

namespace kora {

namespace {

constexpr const char* WHERE = "ReadWarningTemplate";
constexpr char CTRL_Z = 0x1A;

const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Fill uses a name's position here as the index into its values, so this order must match the
// array built in WarningMessage.
const char* const PLACEHOLDERS[] = {"handle", "realname", "lastcall", "deletion", "days", "board"};

// Changes A to Z only; bytes of the code page above ASCII stay as they are.
Text Lower(std::string_view s) {
  Text out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Text Trimmed(std::string_view s) { return TrimTrailing(TrimLeading(s, ' '), ' '); }

// The placeholder name at s[at] ("{name}"), or nothing.
std::optional<Text> PlaceholderAt(std::string_view s, size_t at) {
  // The nearest closing brace ends the name. In "{a {days}" the first brace yields "a {days",
  // which is unknown, and the scan then finds {days} at position 3.
  const size_t close = s.find('}', at);
  if (close == std::string_view::npos) return std::nullopt;
  const Text name = Lower(s.substr(at + 1, close - at - 1));
  for (const char* known : PLACEHOLDERS)
    if (name == known) return name;
  return std::nullopt;
}

void CheckPlaceholders(std::string_view s, const std::string& where, std::vector<std::string>& problems) {
  for (size_t at = s.find('{'); at != std::string_view::npos; at = s.find('{', at + 1)) {
    if (!PlaceholderAt(s, at)) {
      // A brace that is never closed is reported as "{" alone, not with the rest of the line.
      const size_t close = s.find('}', at);
      problems.push_back(where + ": \"" +
                         std::string(s.substr(at, close == std::string_view::npos ? 1 : close - at + 1)) +
                         "\" is no placeholder; kept as written");
    }
  }
}

// CR and LF go as well, since one inside a user's name would break the line it is filled into.
Text WithoutControls(std::string_view s) {
  Text out;
  for (char c : s)
    if (c != '\0' && c != '\x01' && c != '\r' && c != '\n') out.push_back(c);
  return out;
}

Text Fill(std::string_view s, const std::array<Text, 6>& values) {
  Text out;
  for (size_t at = 0; at < s.size();) {
    if (s[at] == '{') {
      if (std::optional<Text> name = PlaceholderAt(s, at)) {
        const size_t k = static_cast<size_t>(
            std::find(std::begin(PLACEHOLDERS), std::end(PLACEHOLDERS), *name) - std::begin(PLACEHOLDERS));
        // Values are appended without being scanned again, so a handle spelled "{days}" appears
        // literally.
        out += values[k];
        at = s.find('}', at) + 1;
        continue;
      }
    }
    out.push_back(s[at++]);
  }
  return out;
}

}  // namespace

WarningTemplate DefaultWarningTemplate() {
  WarningTemplate t;
  t.from = "Sysop";
  t.subject = "Your account: please call before {deletion}";
  t.body = {
      "Hello {handle},",
      "",
      "your last call to {board} was on {lastcall}. Accounts that stay away",
      "for {days} days are removed, and yours will be removed from {deletion} on.",
      "",
      "A call before {deletion} keeps your account.",
  };
  return t;
}

WarningTemplate ParseWarningTemplate(std::string_view file, std::vector<std::string>& problems) {
  const std::string name = WARNING_TEMPLATE_FILE;
  if (file.size() > WARNING_TEMPLATE_LIMIT) {
    problems.push_back(name + ": only the first " + std::to_string(WARNING_TEMPLATE_LIMIT) +
                       " bytes are read");
    file = file.substr(0, WARNING_TEMPLATE_LIMIT);
  }
  // Without a Ctrl-Z, find returns npos and substr keeps everything.
  file = file.substr(0, file.find(CTRL_Z));
  std::vector<Text> lines;
  for (size_t at = 0; at < file.size();) {
    const size_t end = std::min(file.find_first_of("\r\n", at), file.size());
    lines.emplace_back(file.substr(at, end - at));
    at = end;
    // Taking an optional CR and then an optional LF makes CR LF one line end, and a lone CR or LF
    // one as well. "a", CR LF, CR LF, "b" gives three lines, the middle one empty.
    if (at < file.size() && file[at] == '\r') ++at;
    if (at < file.size() && file[at] == '\n') ++at;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const Text clean = WithoutControls(lines[i]);
    // The split has already used up CR and LF, so a difference here can come only from 00h or 01h.
    if (clean != lines[i]) {
      problems.push_back(name + " line " + std::to_string(i + 1) + ": bytes 00h and 01h removed");
      lines[i] = clean;
    }
  }

  WarningTemplate t;
  size_t line = 0;
  for (; line < lines.size(); ++line) {
    const Text& l = lines[line];
    const size_t colon = l.find(':');
    const Text key = colon == Text::npos ? Text() : Lower(l.substr(0, colon));
    Text* field = key == "from"      ? &t.from
                  : key == "subject" ? &t.subject
                  : key == "board"   ? &t.board
                                     : nullptr;
    // A line without a colon has an empty key and stops here, as does one like "Note: x", which
    // becomes body text. When a header is repeated, the later line wins.
    if (field == nullptr) break;
    *field = Trimmed(std::string_view(l).substr(colon + 1));
    CheckPlaceholders(*field, name + " line " + std::to_string(line + 1), problems);
  }
  // Just one empty line is taken as separator; a second one belongs to the body.
  if (line < lines.size() && lines[line].empty()) ++line;
  for (size_t i = line; i < lines.size(); ++i) {
    CheckPlaceholders(lines[i], name + " line " + std::to_string(i + 1), problems);
    t.body.push_back(lines[i]);
  }
  while (!t.body.empty() && Trimmed(t.body.back()).empty()) t.body.pop_back();

  // Each part falls back on its own, so a file with only a From line still gets the built-in
  // subject and body. An empty board stays empty until WarningMessage puts in "this board".
  const WarningTemplate fallback = DefaultWarningTemplate();
  if (t.from.empty()) t.from = fallback.from;
  if (t.subject.empty()) t.subject = fallback.subject;
  if (t.body.empty()) t.body = fallback.body;
  return t;
}

WarningTemplate ReadWarningTemplate(Env& env, const Text& bbsDirectory, std::vector<std::string>& problems) {
  const Text path = bbsDirectory + WARNING_TEMPLATE_FILE;
  if (!FileExists(env, path)) return DefaultWarningTemplate();
  // A record size of 1 makes the read count a number of bytes.
  RecordFile file(env, WARNING_TEMPLATE_FILE, 1);
  file.OpenReadOnly(path, WHERE);
  const int64_t size = file.SizeBytes(WHERE);
  // One byte more than is used, so the parser can tell the file was longer.
  std::string bytes(static_cast<size_t>(std::min<int64_t>(size, WARNING_TEMPLATE_LIMIT + 1)), '\0');
  // An empty file skips the read, and parsing no bytes yields the built-in template.
  if (!bytes.empty()) file.ReadFull(bytes.data(), static_cast<uint32_t>(bytes.size()), WHERE);
  file.CloseChecked(WHERE);
  return ParseWarningTemplate(bytes, problems);
}

// The first 11 characters are the date: "07 Jan 2027" without the time.
Text WarningDate(int64_t t) { return WarningDateTime(t).substr(0, 11); }

Text WarningDateTime(int64_t t) {
  // Clamped first because the 64-bit moment may lie outside UnixTime, and the cast would turn it
  // into another date.
  const LocalDateTime d = DateTimeOf(static_cast<UnixTime>(
      std::clamp<int64_t>(t, std::numeric_limits<UnixTime>::min(), std::numeric_limits<UnixTime>::max())));
  char out[48];
  std::snprintf(out, sizeof out, "%02d %s %04d %02d:%02d", d.day, MONTHS[std::clamp(d.month, 1, 12) - 1], d.year,
                d.hour, d.minute);
  return out;
}

OutgoingMessage WarningMessage(const WarningTemplate& tmpl, const UserToWarn& user,
                               const LocalDateTime& now) {
  const std::array<Text, 6> values = {
      WithoutControls(user.handle),  WithoutControls(user.realName),
      WarningDate(user.lastOnTime),  WarningDateTime(user.deletionTime),
      std::to_string(user.ruleDays), tmpl.board.empty() ? Text("this board") : tmpl.board,
  };
  OutgoingMessage m;
  m.from = Fill(tmpl.from, values);
  // The receiver is the handle as stored, whereas {handle} in the text has its control bytes
  // removed.
  m.to = user.handle;
  m.subject = Fill(tmpl.subject, values);
  for (const Text& line : tmpl.body) m.text += Fill(line, values) + "\r";
  m.written = now;
  return m;
}

}  // namespace kora
