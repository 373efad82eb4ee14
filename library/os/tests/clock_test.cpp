/*
 * Checks that the tick counter advances at least as far as a sleep.
 */
#include "os/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, TickCountAdvancesWithSleep) {
  const auto before = os::TickCount();
  os::SleepMs(30);
  const auto after = os::TickCount();
  EXPECT_GE(after - before, 30u);
}

}  // namespace
