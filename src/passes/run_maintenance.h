#pragma once

namespace kora {

struct RunContext;

// The driver of the passes: banner, user file, search, deletion, the repairs
// in their fixed order (some switched off by the options), the last banner.
void RunMaintenance(RunContext& ctx);

// The repair passes alone, for the users of ctx.deletionList, with the user
// file open (a run finishing an interrupted one uses them too).
void RunRepairPasses(RunContext& ctx);

}  // namespace kora
