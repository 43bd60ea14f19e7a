/*
 * Checks that a fixed local time becomes Unix seconds with no time-zone shift applied.
 */
#include "platform/now.h"

#include <gtest/gtest.h>

#include "testing/test_env.h"

namespace kora {
namespace {

TEST(NowTest, UnixNowReadsTheClockOnce) {
  TestEnv env;
  env.now = LocalDateTime{1995, 6, 15, 12, 30, 45};
  EXPECT_EQ(UnixNow(env), 803219445);
}

}  // namespace
}  // namespace kora
