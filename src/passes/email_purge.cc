#include "passes/email_purge.h"

#include "board/message_area.h"
#include "console/screens.h"
#include "passes/base_notes.h"
#include "passes/match_counts.h"
#include "passes/run_context.h"
#include "util/name_crc.h"
#include "util/text.h"

namespace kora {

namespace {

uint32_t NameKey(std::string_view name) { return NameCrc(UpperCase(name)); }

void PurgeJam(RunContext& ctx, const Text& basePath, const NameMatches& names) {
  JamBase& jam = ctx.jam;
  jam.Open(ctx.config.drives, basePath);
  TellOfBaseFiles(ctx, jam.openNotes());
  jam.ReadHeaderInfo();
  const int32_t messages = jam.MessageCount();
  for (int32_t i = 0; i < messages; ++i) {
    ShowProgress(ctx.console, i + 1, messages);
    if (!jam.ReadMessageHeader(i)) continue;
    jam.FindSubfield(JAM_SENDER_NAME);
    const uint32_t sender = NameKey(jam.foundSubfieldText());
    jam.FindSubfield(JAM_RECEIVER_NAME);
    const uint32_t receiver = NameKey(jam.foundSubfieldText());
    const int writes = names.Count(receiver, sender);
    // A failed lock skips that one write; the next try is made all the same.
    for (int w = 0; w < writes; ++w) jam.MarkMessageDeleted(i);
  }
  jam.Close();
}

void PurgeSquish(RunContext& ctx, const Text& basePath, const NameMatches& names) {
  SquishBase& squish = ctx.squish;
  squish.Open(ctx.config.drives, basePath);
  TellOfBaseFiles(ctx, squish.openNotes());
  squish.ReadBaseHeader();
  const int32_t messages = squish.MessageCount();
  for (int32_t i = 0; i < messages; ++i) {
    ShowProgress(ctx.console, i + 1, messages);
    // A record pointing into the base header names no message.
    if (!squish.ReadMessageHeader(i)) continue;
    const uint32_t receiver = NameKey(squish.toName());
    const uint32_t sender = NameKey(squish.fromName());
    const int writes = names.Count(receiver, sender);
    for (int w = 0; w < writes; ++w) squish.MarkMessageFree(i);
  }
  squish.Close();
}

}  // namespace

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
