/*
 * Chooses the users who are close to deletion and writes each a message in the e-mail base.
 * WarnUsers loads the template, scans the user records into a list and hands it to WriteWarnings,
 * which looks up the e-mail area and picks the JAM or Squish appender. Both kinds run through the
 * one loop in WriteInto, which yields an outcome per user in list order. WarnUsers then turns the
 * outcomes into the run's count, the observer's calls and at most one sysop line per kind of
 * trouble.
 */
#include "passes/warnings.h"

#include <algorithm>
#include <type_traits>

#include "board/message_area.h"
#include "console/screens.h"
#include "passes/base_notes.h"
#include "util/calendar.h"

namespace kora {

namespace {

// `place` is a pointer to a member of WarningOutcome, jamPlace or squishPlace, so the shared loop
// can store the appender's result in the field that fits its type.
template <typename Appender, typename Base, typename Record>
void WriteInto(RunContext& ctx, Appender& appender, Base& base, const Text& basePath,
               const std::vector<UserToWarn>& users, const WarningTemplate& tmpl, const LocalDateTime& now,
               bool jam, Record place, std::vector<WarningOutcome>& out) {
  appender.Open(base, ctx.config.drives, basePath);
  TellOfBaseFiles(ctx, base.openNotes());
  // The base is searched once, before the loop; from then on own.Note keeps the result up to date,
  // so it need not be searched again for each user.
  OwnMessages own = appender.FindOwnMessages();
  const UnixTime written = UnixTimeOf(static_cast<uint16_t>(now.year), static_cast<uint16_t>(now.month),
                                      static_cast<uint16_t>(now.day), static_cast<uint16_t>(now.hour),
                                      static_cast<uint16_t>(now.minute), static_cast<uint16_t>(now.second));
  bool lockBusy = false;
  for (const UserToWarn& user : users) {
    WarningOutcome outcome;
    outcome.user = user;
    outcome.jam = jam;
    // Tested before lockBusy, so a user who already has a warning is reported as warned even after
    // the lock failed for someone earlier in the list.
    if (own.WrittenAfter(user.handle, user.lastOnTime)) {
      outcome.result = WarningResult::kAlreadyWarned;
    } else if (lockBusy) {
      outcome.result = WarningResult::kLockBusy;
    } else {
      // Handed to Append, which calls it with the place of the message. The choice must be made at
      // compile time: each appender passes its own type, and the assignment to the other field
      // would not compile.
      const auto tell = [&](const auto& where) {
        if (!ctx.observer) return;
        WarningAppend a{user, jam, appender.controlHostPath(), {}, {}};
        if constexpr (std::is_same_v<std::decay_t<decltype(where)>, JamAppended>) {
          a.jamPlace = where;
        } else {
          a.squishPlace = where;
        }
        ctx.observer->WarningAppending(ctx, a);
      };
      const auto appended = appender.Append(WarningMessage(tmpl, user, now), tell);
      outcome.reason = appended.reason;
      switch (appended.status) {
        case AppendStatus::kAppended:
          outcome.result = WarningResult::kWritten;
          outcome.*place = appended.place;
          // Noted only after a successful append. A second user with the same handle then counts
          // as warned, provided the last call lies before `written`.
          own.Note(user.handle, written);
          break;
        case AppendStatus::kLockBusy:
          outcome.result = WarningResult::kLockBusy;
          lockBusy = true;
          break;
        case AppendStatus::kRefused:
          // Unlike a busy lock, a refusal does not stop the attempts for the users after it.
          outcome.result = WarningResult::kRefused;
          break;
      }
    }
    out.push_back(std::move(outcome));
  }
  appender.Close();
}

}  // namespace

std::vector<WarningOutcome> WriteWarnings(RunContext& ctx, const std::vector<UserToWarn>& users,
                                          const WarningTemplate& tmpl, const LocalDateTime& now) {
  std::vector<WarningOutcome> out;
  // With nobody to warn, MAREAS.DAT is not read and no base is opened or created.
  if (users.empty()) return out;
  AreaFile areas(ctx.env);
  areas.Open(ctx.config, ctx.share.openMode);
  areas.Read(0);
  areas.Close();
  // Refers into `areas`, which must therefore outlive the switch; closing the file leaves the
  // record in place.
  const MessageAreaRecord& area = areas.record;
  switch (area.baseType()) {
    case BASE_TYPE_JAM: {
      JamAppender appender(ctx.env, ctx.share);
      WriteInto(ctx, appender, ctx.jam, AreaBasePath(area), users, tmpl, now, true, &WarningOutcome::jamPlace,
                out);
      break;
    }
    case BASE_TYPE_SQUISH: {
      SquishAppender appender(ctx.env, ctx.share);
      WriteInto(ctx, appender, ctx.squish, AreaBasePath(area), users, tmpl, now, false,
                &WarningOutcome::squishPlace, out);
      break;
    }
    default:
      for (const UserToWarn& user : users) out.push_back({user, WarningResult::kNoBase, {}, false, {}, {}});
      break;
  }
  return out;
}

const char* WarningResultText(WarningResult result) {
  switch (result) {
    case WarningResult::kWritten:
      return "written";
    case WarningResult::kAlreadyWarned:
      return "warned before";
    case WarningResult::kLockBusy:
      return "not written: base locked";
    case WarningResult::kRefused:
      return "not written: base refused it";
    case WarningResult::kNoBase:
      return "not written: no e-mail base";
  }
  // Reached only by a value outside the enum. With no default above, compilers that check enum
  // switches can point out a new result that lacks its text.
  return "";
}

void WarnUsers(RunContext& ctx) {
  std::vector<std::string> problems;
  const WarningTemplate tmpl = ReadWarningTemplate(ctx.env, ctx.bbsDirectory, problems);
  const auto warn = [&](const std::string& line) {
    if (ctx.warnSysop) ctx.warnSysop(line);
  };
  for (const std::string& p : problems) warn(p);  // each names the file and line

  ShowBanner(ctx.console);
  ShowPassHeader(ctx.console, "|03Processing: |11Warning users whose deletion is near");
  std::vector<UserToWarn> users;
  const int32_t n = ctx.users.RecordCount();
  for (int32_t r = 0; r < n; ++r) {
    ShowProgress(ctx.console, r + 1, n);
    // A failed read ends the scan, but the users chosen up to then are still warned.
    if (!ctx.users.Read(r, ctx.user)) break;
    // This `warn` is the chosen user and hides the lambda of the same name until the end of the
    // if.
    if (std::optional<UserToWarn> warn = ChooseWarning(ctx, r, ctx.options.warnDays)) {
      users.push_back(std::move(*warn));
    }
  }

  const std::vector<WarningOutcome> outcomes = WriteWarnings(ctx, users, tmpl, DateTimeOf(ctx.runStartTime));
  size_t busy = 0, noBase = 0;
  std::string refused;
  for (const WarningOutcome& o : outcomes) {
    if (o.result == WarningResult::kWritten) ++ctx.warnedCount;
    if (o.result == WarningResult::kLockBusy) ++busy;
    if (o.result == WarningResult::kNoBase) ++noBase;
    // Keeps the first refusal's reason only, since the sysop gets a single line about it.
    if (o.result == WarningResult::kRefused && refused.empty()) refused = o.reason;
    if (ctx.observer) ctx.observer->UserWarned(ctx, o);
  }
  // One line however many users: the next run tries them all again.
  const auto plural = [](size_t k) { return std::to_string(k) + (k == 1 ? " warning" : " warnings"); };
  if (busy) {
    warn("the e-mail base was locked by another program throughout: " + plural(busy) +
         " not written; the next run tries again");
  }
  if (noBase) {
    warn("the e-mail area (MAREAS.DAT record 0) is neither JAM nor Squish: " + plural(noBase) +
         " not written");
  }
  if (!refused.empty()) {
    warn("the e-mail base takes no new message (" + refused + "): warnings not written");
  }
}

}  // namespace kora
