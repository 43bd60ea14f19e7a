// The rule-file reader on any bytes: every rule it keeps is one the rest of
// the run can use, and it reads the file once without writing anything.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "memory_env.h"
#include "run/rule_file.h"
#include "util/run_end.h"

using namespace kora;

// The whole input becomes KORA.CFG, with no flag or length bytes split off, so a saved rule file
// can serve as an input directly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemoryEnv env;
  const fuzz::Bytes rules(data, data + size);
  env.files["/bbs/KORA.CFG"] = rules;
  env.files["/bbs/CONFIG.MG"] = fuzz::Bytes(SYSTEM_CONFIG_SIZE, 0);
  // This copy holds names as well as contents, so the comparison at the end also notices a file
  // created or removed by the reader.
  const auto before = env.files;
  try {
    int ignoredWarnings = 0, lineFeedWarnings = 0, noRuleWarnings = 0, otherWarnings = 0;
    LoadedRules loaded = LoadPurgeRules(env, "/bbs/KORA.CFG", "/bbs/", [&](std::string_view w) {
      // A line's warning quotes the line, which may read like any other.
      if (w.rfind("/bbs/KORA.CFG line ", 0) == 0) {
        return;
      } else if (w.rfind("/bbs/KORA.CFG: the table holds ", 0) == 0) {
        ++ignoredWarnings;
      } else if (w.rfind("/bbs/KORA.CFG: a line ends with LF alone", 0) == 0) {
        ++lineFeedWarnings;
      } else if (w == "/bbs/KORA.CFG: no valid rule, so the run deletes nobody") {
        ++noRuleWarnings;
      } else {
        ++otherWarnings;
      }
    });
    const PurgeRuleTable& t = loaded.table;
    fuzz::Require(t.ruleCount <= MAX_PURGE_RULES, "rule count within the table");
    // However many rules are ignored, one warning is due: 0 ignored needs 0 warnings, 5 ignored
    // needs 1. The second test is needed because two warnings with nothing ignored would satisfy
    // the equality.
    fuzz::Require((loaded.ignoredRules > 0) == (ignoredWarnings == 1) && ignoredWarnings <= 1,
                  "one warning exactly when rules were ignored");
    bool loneLineFeed = false;
    // An LF counts as alone when it is the first byte or does not follow CR: "a\nb" sets the flag,
    // "a\r\nb" does not.
    for (size_t i = 0; i < size; ++i) loneLineFeed = loneLineFeed || (data[i] == '\n' && (i == 0 || data[i - 1] != '\r'));
    // The check runs one way only: a lone LF that brings no warning passes, while a warning
    // without a lone LF, or a second warning, fails.
    fuzz::Require(lineFeedWarnings <= (loneLineFeed ? 1 : 0), "the LF warning once, and only for an LF alone");
    fuzz::Require(otherWarnings == 0, "every other warning names its line");
    fuzz::Require(noRuleWarnings == (t.ruleCount == 0 ? 1 : 0), "the warning of no rule, once, exactly then");
    fuzz::Require(loaded.ignoredRules == 0 || t.ruleCount == MAX_PURGE_RULES, "rules ignored only when full");
    for (uint16_t r = 0; r < t.ruleCount; ++r) {
      const Text& c = t.rules[r].condition;
      fuzz::Require(c.size() <= MAX_CONDITION_LENGTH, "condition length");
      for (char ch : c) {
        fuzz::Require(ch != ' ' && !(ch >= 'a' && ch <= 'z'), "condition without spaces, upper-case");
      }
      fuzz::Require(c.empty() || c[0] != ';', "no comment kept as a rule");
    }
  } catch (const IoFailure&) {
    // A clean end of the run.
  }
  // Standing after the catch, these last two checks also cover a run that ended in IoFailure
  // partway through the load.
  fuzz::Require(env.files == before, "the rule file and CONFIG.MG are never written");
  fuzz::Require(env.openHandles() == 0, "every file closed");
  return 0;
}
