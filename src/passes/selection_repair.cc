/*
 * Walks the message areas and, for the users on the deletion list, resets their records in an
 * area's selection file and, in a Squish area, their last-read records. The deletion list must be
 * filled beforehand and is only read here. Selection changes go through a write batch, last-read
 * resets to the Squish base as one list of record indexes. An area's files are closed before the
 * next area is read.
 */
#include "passes/selection_repair.h"

#include <new>
#include <vector>

#include "board/message_area.h"
#include "console/screens.h"
#include "passes/base_notes.h"
#include "passes/progress.h"
#include "passes/run_context.h"
#include "platform/file_exists.h"
#include "util/run_end.h"

namespace kora {

namespace {

constexpr const char* WHERE = "RepairSelections";

// A failed allocation becomes an IoFailure, so that the error carries the name of the selection
// file the memory was for.
std::vector<uint8_t> SelectionBuffer(RecordFile& file, int32_t records) {
  try {
    return std::vector<uint8_t>(static_cast<size_t>(records) * SELECTION_RECORD_SIZE);
  } catch (const std::bad_alloc&) {
    throw IoFailure(ERR_OUT_OF_MEMORY, WHERE, file.boardName(), file.hostPath(),
                    "out of memory for the selection file");
  }
}

void RepairSelectionFile(RunContext& ctx, const MessageAreaRecord& area) {
  SelectionFile selection(ctx.env);
  selection.Open(area, ctx.config, ctx.share.openMode);
  RecordFile& file = selection.file();
  const int32_t records = selection.RecordCount();
  std::vector<uint8_t> bytes = SelectionBuffer(file, records);
  file.Seek(0, WHERE);
  // The length is given in records, not bytes. In a file of 21 bytes that makes 10 records, and
  // the odd last byte stays out of it.
  file.ReadFull(bytes.data(), static_cast<uint32_t>(records), WHERE);

  // A default of 1 gives 0x00; any other value, 0 and 2 alike, gives 0x01.
  const uint8_t value = area.selectionDefault() == 1 ? 0x00 : 0x01;
  const DeletionList& list = ctx.deletionList;
  // Each record over what the file's read gave, as the writes before left it.
  RecordWriteBatch writes(file, WHERE);
  for (size_t j = 0; j < list.size(); ++j) {
    const int32_t u = list[j].userNumber;
    // A number below 1 would point before the buffer and one above the record count past it. User
    // 12 in a file of 10 records is therefore passed over, and the file does not grow.
    if (u < 1 || u > records) continue;
    uint8_t* record = &bytes[static_cast<size_t>(u - 1) * SELECTION_RECORD_SIZE];
    const uint8_t old[SELECTION_RECORD_SIZE] = {record[0], record[1]};
    record[0] = record[1] = value;
    writes.Add(u - 1, record, old);
  }
  // What the batch still holds must go out while the file is open.
  writes.Flush();
  selection.Close();
}

void ResetLastRead(RunContext& ctx, const MessageAreaRecord& area) {
  ctx.squish.Open(ctx.config.drives, AreaBasePath(area));
  TellOfBaseFiles(ctx, ctx.squish.openNotes());
  const DeletionList& list = ctx.deletionList;
  std::vector<int32_t> records;
  for (size_t j = 0; j < list.size(); ++j) {
    const int32_t u = list[j].userNumber;
    // Only the lower bound is tested here; what happens to a record at or past the end of the
    // last-read file is decided in WriteLastReads, by the file's record count.
    if (u >= 1) records.push_back(u - 1);
  }
  ctx.squish.WriteLastReads(records, LASTREAD_RESET);
  ctx.squish.Close();
}

}  // namespace

void RepairSelections(RunContext& ctx) {
  ShowBanner(ctx.console);
  ShowPassHeader(ctx.console,
                 "|03Processing: |11Fixing user area selections (*.MSI) and lastread pointers");
  AreaFile areas(ctx.env);
  // Opened after the header is shown, so a missing area file ends the run with the pass already
  // named on the screen.
  areas.Open(ctx.config, ctx.share.openMode);
  const int32_t count = areas.RecordCount();
  for (int32_t i = 0; i < count; ++i) {
    ShowProgressOf(ctx.console, i + 1, areas);
    areas.Read(i);
    const MessageAreaRecord& area = areas.record;
    const Text selection = SelectionFileName(area, ctx.config);
    // A path that leads nowhere on the board's drives ends the run, as it
    // does for every other board file; it is not a file that is absent.
    if (BoardFileExists(ctx.env, ctx.config.drives, selection, "OpenSelectionFile",
                        area.baseName() + ".MSI")) {
      RepairSelectionFile(ctx, area);
    }
    // Does not depend on the selection file: a Squish area without one still has its last-read
    // records reset.
    if (area.baseType() == BASE_TYPE_SQUISH) ResetLastRead(ctx, area);
  }
  areas.Close();
}

}  // namespace kora
