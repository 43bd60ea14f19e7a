/*
 * Keeps the sharing flag and open mode; a mode set before detection is dropped.
 */
#include "msgbase/share.h"

namespace kora {

void DetectFileSharing(ShareState& share) { share.fileSharingPresent = true; }

void SetShareMode(ShareState& share, uint8_t mode) {
  if (share.fileSharingPresent) share.openMode = mode;
}

}  // namespace kora
