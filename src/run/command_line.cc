#include "run/command_line.h"

#include <optional>

#include "console/screens.h"
#include "platform/dos_path.h"
#include "platform/env.h"
#include "platform/file_exists.h"

namespace kora {
namespace {

const Text ERROR_PREFIX = "|09\xFE |11ERROR   - |03";
constexpr const char* TRY_HELP = "try kora --help";

// Where the board directory came from, for the hint when CONFIG.MG is not
// there: "/P:", the name of the variable, or empty for the program's own
// directory.
struct Directory {
  Text path;
  std::string source;
};

// The board directory before any switch is looked at: the first non-empty
// variable wins, even when CONFIG.MG is not there; the program's own
// directory only when none is set.
Directory DefaultDirectory(Env& env) {
  for (const char* name : {"MARIGOLD", "MG", "BBS"}) {
    std::optional<std::string> value = env.GetEnv(name);
    if (value && !value->empty()) return {Capped(*value), name};
  }
  return {Capped(ProgramDirectory(env)), ""};
}

// The argument as the sysop typed it, quoted when it would not stand out.
std::string Shown(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t") == std::string::npos) return argument;
  return "\"" + argument + "\"";
}

// Why a path that FileExists did not find may be missing: its drive is not
// mapped. Empty when the drive is mapped or the path has none.
std::string DriveHint(Env& env, const Text& dosPath) {
  ResolvedPath resolved = ResolveDosPath(env, dosPath);
  return resolved.status.ok() ? std::string() : resolved.status.hostText;
}

// The usage screen with `message`; standard error gets the arguments ignored
// so far (a forgotten colon often explains the mistake) and `sysopLine`.
[[noreturn]] void Fail(Console& console, const Text& message, const CommandLine& line,
                       const std::string& sysopLine) {
  std::vector<std::string> sysopLines = line.warnings;
  for (const std::string& w : sysopLines) console.Note(TranscriptEvent::kLine, "Warning: " + w);
  sysopLines.push_back(sysopLine);
  FatalError(console, Capped(ERROR_PREFIX + message), std::move(sysopLines));
}

// /L:<n> with n a number of users, 0 or more. A limit that cannot be read is
// a usage error: a sysop who asked for one must not get a run without it.
// `number` is empty when the colon is missing. False for such a limit.
bool ApplyLimit(const Text& number, RunOptions& o) {
  const int32_t n = TextToInt(number);
  if (n < 0) return false;
  o.deletionLimit = n;
  return true;
}

// The days of /W:<days>, 1 to MAX_WARN_DAYS in decimal digits; nothing otherwise.
std::optional<uint16_t> WarnDays(const Text& digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int days = std::stoi(digits);
  if (days < 1 || days > MAX_WARN_DAYS) return std::nullopt;
  return static_cast<uint16_t>(days);
}

// One switch after the rule file; false when the argument is none. A limit
// that does not read is kept in `badLimit`, a /W whose days do not read in
// `badWarn` (the first one of each): a run the sysop meant to warn before it
// deletes does not go ahead without the warnings.
bool ApplySwitch(const std::string& argument, CommandLine& line, Directory& directory,
                 std::optional<std::string>& badLimit, std::optional<std::string>& badWarn) {
  Text word = UpperCase(TrimLeading(TrimTrailing(argument, ' '), ' '));
  if (word.empty() || (word[0] != '/' && word[0] != '-')) return false;
  Text rest = word.substr(1);
  RunOptions& o = line.options;
  if (rest == "C") o.confirmDeletions = true;
  else if (rest == "E") o.skipEmail = true;
  else if (rest == "M") o.skipSelections = true;
  else if (rest == "V") o.skipVotes = true;
  else if (rest == "S") o.skipShortMessages = true;
  else if (rest == "OD") o.overrideNoDeletion = true;
  else if (rest == "OL") o.overrideLockedOut = true;
  else if (rest.size() >= 3 && rest.compare(0, 2, "P:") == 0) directory = {rest.substr(2), "/P:"};
  else if (rest == "N") o.preview = true;
  else if (rest == "U") o.undo = true;
  else if (rest == "T") o.listAfterScreen = true;
  else if (rest.size() >= 3 && rest.compare(0, 2, "R:") == 0) {
    // A host file name: its letters stay as the sysop typed them.
    o.reportFile = TrimLeading(TrimTrailing(argument, ' '), ' ').substr(3);
  } else if (!rest.empty() && rest[0] == 'W') {
    // "/W", "/W14": warnings were meant, so the days are read or refused.
    std::optional<uint16_t> days = rest.compare(0, 2, "W:") == 0 ? WarnDays(rest.substr(2)) : std::nullopt;
    if (days) {
      o.warnDays = *days;
    } else if (!badWarn) {
      badWarn = argument;
    }
  } else if (!rest.empty() && rest[0] == 'L') {
    // "/L", "/L50": a limit was meant, so it is read as one or refused.
    if (!ApplyLimit(rest.compare(0, 2, "L:") == 0 ? rest.substr(2) : Text(), o) && !badLimit) {
      badLimit = argument;
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, Env& env, Console& console) {
  CommandLine line;
  Directory directory = DefaultDirectory(env);

  if (args.empty()) {
    Fail(console, "Invalid number of command line parameters", line,
         std::string("no <configfile>: kora <configfile> [option(s)] (") + TRY_HELP + ")");
  }

  line.ruleFileName = Capped(StripChar(UpperCase(args[0]), ' '));
  if (!FileExists(env, line.ruleFileName)) {
    std::string hint = DriveHint(env, line.ruleFileName);
    if (hint.empty() && !line.ruleFileName.empty() &&
        (line.ruleFileName[0] == '/' || line.ruleFileName[0] == '-')) {
      hint = "the rule file comes first: kora <configfile> [option(s)]";
    }
    Fail(console, "Couldn't find " + line.ruleFileName, line,
         "Couldn't find " + line.ruleFileName + (hint.empty() ? "" : "; " + hint) + " (" + TRY_HELP + ")");
  }

  line.options = RunOptions{};
  std::optional<std::string> badLimit, badWarn;
  for (size_t i = 1; i < args.size(); ++i) {
    if (!ApplySwitch(args[i], line, directory, badLimit, badWarn)) {
      line.warnings.push_back(Shown(args[i]) + " ignored: not a switch (see kora --help)");
    }
  }
  if (badLimit) {
    Fail(console, "Not a number of users: " + UpperCase(*badLimit), line,
         Shown(*badLimit) + ": the limit is a number of users, as in /L:50 (" + TRY_HELP + ")");
  }
  if (badWarn) {
    const Text shown = TrimLeading(TrimTrailing(*badWarn, ' '), ' ');
    Fail(console, "Invalid " + shown + ": use /W:<days>, 1 to " + IntToText(MAX_WARN_DAYS) + " days", line,
         Shown(*badWarn) + ": the days ahead to warn, 1 to " + IntToText(MAX_WARN_DAYS) + ", as in /W:14 (" +
             TRY_HELP + ")");
  }

  line.bbsDirectory = AddBackslash(directory.path);
  const Text configPath = line.bbsDirectory + "CONFIG.MG";
  if (!FileExists(env, configPath)) {
    std::string hint = DriveHint(env, configPath);
    if (hint.empty() && directory.source.empty()) {
      hint = "no board directory was named, so the program's own was searched; set MARIGOLD to "
             "the board directory or give /P:<path>";
    } else if (hint.empty()) {
      hint = "the directory comes from " + directory.source;
    }
    Fail(console, "Couldn't find " + configPath, line, "Couldn't find " + configPath + "; " + hint);
  }
  return line;
}

}  // namespace kora
