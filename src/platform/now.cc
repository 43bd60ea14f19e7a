#include "platform/now.h"

namespace kora {

UnixTime UnixNow(Env& env) {
  // Date and time come from one clock reading, so a run started at midnight
  // cannot pair the old date with the new time.
  return UnixTimeOf(env.LocalNow());
}

}  // namespace kora
