// The failure a step ends the run with, for tests of the one error path.
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include "util/run_end.h"

namespace kora {

// The IoFailure `step` throws. A step that ends without one fails the test,
// and the failure returned then has code -1, which no check expects.
inline IoFailure CaughtFailure(const std::function<void()>& step) {
  try {
    step();
  } catch (const IoFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no failure";
  return IoFailure(-1, "", "", "", "");
}

}  // namespace kora
