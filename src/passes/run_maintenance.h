#pragma once

#include <cstdint>
#include <functional>

namespace kora {

struct RunContext;
enum class RunPass : uint8_t;

// The driver of the passes: banner, user file, search, deletion, the repairs
// in their fixed order (some switched off by the options), the warnings
// (/W), the last banner.
void RunMaintenance(RunContext& ctx);

// The same for a stopped run taken up again from its start: every user is
// measured against ctx.runStartTime, that run's start, as it was.
void ResumeMaintenance(RunContext& ctx);

// The repair passes alone, for the users of ctx.deletionList, with the user
// file open (a run finishing an interrupted one uses them too), then the
// warnings (/W); `ended` names those not to run again, which a stopped run
// ended.
void RunRepairPasses(RunContext& ctx, const std::function<bool(RunPass)>& ended = {});

}  // namespace kora
