// What opening a message base tells the sysop: each file it created (the
// transcript and the report name them already; on a screen they would be
// lost, so they go to standard error), and two sets of one base's files.
#pragma once

#include "msgbase/base_files.h"

namespace kora {

struct RunContext;

void TellOfBaseFiles(RunContext& ctx, const BaseOpenNotes& notes);

}  // namespace kora
