#include "passes/email_purge.h"

#include "board/message_area.h"
#include "console/pipe.h"
#include "console/screens.h"
#include "passes/base_notes.h"
#include "passes/match_counts.h"
#include "passes/run_context.h"
#include "util/name_crc.h"
#include "util/text.h"

namespace kora {

namespace {

uint32_t NameKey(std::string_view name) { return NameCrc(UpperCase(name)); }

// While a base's lock is waited for, one line under the progress says so.
LockWaitNotice ScreenWaitNotice(Console& console) {
  return [&console](const RecordFile& file, bool waiting) { ShowLockWait(console, file.boardName(), waiting); };
}

// A message's writes, one per matching entry (a failed lock skips that one
// write; the next try is made all the same). True when none of them was
// made because the lock was refused.
template <typename Base, typename Mark>
bool AllRefused(int writes, Base& base, Mark mark) {
  bool marked = false, refused = false;
  for (int w = 0; w < writes; ++w) {
    if (mark()) {
      marked = true;
    } else {
      refused = refused || base.lockRefused();
    }
  }
  return refused && !marked;
}

struct MessageNames {
  uint32_t receiver = 0, sender = 0;
};

MessageNames JamNames(JamBase& jam) {
  jam.FindSubfield(JAM_SENDER_NAME);
  const uint32_t sender = NameKey(jam.foundSubfieldText());
  jam.FindSubfield(JAM_RECEIVER_NAME);
  return {NameKey(jam.foundSubfieldText()), sender};
}

void Skipped(RunContext& ctx, SkippedMark mark) {
  if (ctx.observer) ctx.observer->MarkSkipped(mark);
}

void PurgeJam(RunContext& ctx, const Text& basePath, const NameMatches& names) {
  JamBase& jam = ctx.jam;
  jam.SetLockWaitNotice(ScreenWaitNotice(ctx.console));
  jam.Open(ctx.config.drives, basePath);
  TellOfBaseFiles(ctx, jam.openNotes());
  jam.ReadHeaderInfo();
  const int32_t messages = jam.MessageCount();
  for (int32_t i = 0; i < messages; ++i) {
    ShowProgress(ctx.console, i + 1, messages);
    if (!jam.ReadMessageHeader(i)) continue;
    const int64_t at = jam.currentHeaderOffset();
    // A message marked already loses nothing when its lock is refused.
    const bool marked = (JamMessageAttribute(jam.messageHeader().data()) & JAM_MSG_DELETED) != 0;
    const MessageNames n = JamNames(jam);
    if (AllRefused(names.Count(n.receiver, n.sender), jam, [&] { return jam.MarkMessageDeleted(i); }) && !marked) {
      Skipped(ctx, SkippedMark{BASE_TYPE_JAM, basePath, jam.headerFilePath(), i, at, n.receiver, n.sender});
    }
  }
  jam.Close();
  jam.SetLockWaitNotice({});
}

void PurgeSquish(RunContext& ctx, const Text& basePath, const NameMatches& names) {
  SquishBase& squish = ctx.squish;
  squish.SetLockWaitNotice(ScreenWaitNotice(ctx.console));
  squish.Open(ctx.config.drives, basePath);
  TellOfBaseFiles(ctx, squish.openNotes());
  squish.ReadBaseHeader();
  const int32_t messages = squish.MessageCount();
  for (int32_t i = 0; i < messages; ++i) {
    ShowProgress(ctx.console, i + 1, messages);
    // A record pointing into the base header names no message.
    if (!squish.ReadMessageHeader(i)) continue;
    const int64_t at = squish.currentFrameOffset();
    const uint32_t receiver = NameKey(squish.toName());
    const uint32_t sender = NameKey(squish.fromName());
    if (AllRefused(names.Count(receiver, sender), squish, [&] { return squish.MarkMessageFree(i); })) {
      Skipped(ctx, SkippedMark{BASE_TYPE_SQUISH, basePath, squish.dataFilePath(), i, at, receiver, sender});
    }
  }
  squish.Close();
  squish.SetLockWaitNotice({});
}

// One skipped mark, with its base open: made, refused again, or no longer
// to be made because the message there is another one now.
enum class Retry { kMade, kRefused, kGone };

Retry RetryJam(JamBase& jam, const SkippedMark& m) {
  if (m.message >= jam.MessageCount() || !jam.ReadMessageHeader(m.message)) return Retry::kGone;
  const MessageNames n = JamNames(jam);
  if (jam.currentHeaderOffset() != m.headerOffset || n.receiver != m.receiverCrc || n.sender != m.senderCrc) {
    return Retry::kGone;
  }
  if (jam.MarkMessageDeleted(m.message)) return Retry::kMade;
  return jam.lockRefused() ? Retry::kRefused : Retry::kGone;
}

Retry RetrySquish(SquishBase& squish, const SkippedMark& m) {
  if (m.message >= squish.MessageCount() || !squish.ReadMessageHeader(m.message)) return Retry::kGone;
  if (squish.currentFrameOffset() != m.headerOffset || NameKey(squish.toName()) != m.receiverCrc ||
      NameKey(squish.fromName()) != m.senderCrc) {
    return Retry::kGone;
  }
  if (squish.MarkMessageFree(m.message)) return Retry::kMade;
  return squish.lockRefused() ? Retry::kRefused : Retry::kGone;
}

}  // namespace

void RetrySkippedMarks(RunContext& ctx, const std::vector<SkippedMark>& marks) {
  if (marks.empty()) return;
  ShowBanner(ctx.console);
  ShowPassHeader(ctx.console, "|03Processing: |11Marking e-mail that earlier runs found locked");
  const ShareState share = ctx.share;
  const int32_t total = static_cast<int32_t>(marks.size());
  // Base by base, in the order the marks were skipped.
  std::vector<bool> done(marks.size(), false);
  int32_t shown = 0;
  for (size_t first = 0; first < marks.size(); ++first) {
    if (done[first]) continue;
    const SkippedMark& base = marks[first];
    const bool jam = base.baseType == BASE_TYPE_JAM;
    if (jam) {
      ctx.jam.SetLockWaitNotice(ScreenWaitNotice(ctx.console));
      ctx.jam.Open(ctx.config.drives, base.basePath);
      TellOfBaseFiles(ctx, ctx.jam.openNotes());
      ctx.jam.ReadHeaderInfo();
    } else {
      ctx.squish.SetLockWaitNotice(ScreenWaitNotice(ctx.console));
      ctx.squish.Open(ctx.config.drives, base.basePath);
      TellOfBaseFiles(ctx, ctx.squish.openNotes());
      ctx.squish.ReadBaseHeader();
    }
    for (size_t i = first; i < marks.size(); ++i) {
      const SkippedMark& m = marks[i];
      if (done[i] || m.baseType != base.baseType || m.basePath != base.basePath) continue;
      done[i] = true;
      ShowProgress(ctx.console, ++shown, total);
      const Retry r = jam ? RetryJam(ctx.jam, m) : RetrySquish(ctx.squish, m);
      if (r != Retry::kRefused && ctx.observer) ctx.observer->MarkResolved(m);
    }
    if (jam) {
      ctx.jam.Close();
      ctx.jam.SetLockWaitNotice({});
    } else {
      ctx.squish.Close();
      ctx.squish.SetLockWaitNotice({});
    }
  }
  // The run's own passes then open their files as they would have.
  ctx.share = share;
}

void PurgeEmail(RunContext& ctx) {
  AreaFile areas(ctx.env);
  areas.Open(ctx.config, ctx.share.openMode);
  areas.Read(0);
  areas.Close();
  const MessageAreaRecord& area = areas.record;

  ShowBanner(ctx.console);
  ShowPassHeader(ctx.console, "|03Processing: |11Deleting e-mail to/from deleted users");

  static const uint32_t EMPTY_NAME = NameCrc("");
  const DeletionList& list = ctx.deletionList;
  const NameMatches names(list, [&](uint32_t crc) {
    return crc != EMPTY_NAME && !list.IsRemainingName(crc);
  });
  switch (area.baseType()) {
    case BASE_TYPE_JAM:
      PurgeJam(ctx, AreaBasePath(area), names);
      break;
    case BASE_TYPE_SQUISH:
      PurgeSquish(ctx, AreaBasePath(area), names);
      break;
    default:
      break;  // no base of a known kind: nothing is opened
  }
}

}  // namespace kora
