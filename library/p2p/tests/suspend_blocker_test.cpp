/*
 * Tests the suspend blocker in two cases: with no system bus and no bus address, Start fails and
 * nothing is held. With a bus address set and a script named systemd-inhibit first on PATH, Start
 * succeeds and the script receives the expected arguments. The script records its arguments, then
 * runs cat, which waits on its input, so the blocker stays active until Stop.
 */
#include "p2p/shell/suspend_blocker.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.h"
#include "doubles/doubles.h"
#include "os/paths.h"
#include "p2p/constants.h"

namespace {

using doubles::ScopedEnv;
using testing_support::TempDir;

TEST(SuspendBlocker, NothingWithoutASystemBus) {
  // Clearing the variable would not remove a real bus socket, so a machine that has one cannot
  // show the no-bus case.
  if (os::PathExists(p2p::kSystemBusSocket)) GTEST_SKIP() << "this machine has a system bus";
  ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", std::nullopt);
  p2p::SuspendBlocker blocker;
  EXPECT_FALSE(blocker.Start());
  EXPECT_FALSE(blocker.Active());
  blocker.Stop();  // harmless
}

// A stand-in systemd-inhibit that records its arguments and holds until its input ends, as the
// real one holds the inhibitor while "cat" runs.
TEST(SuspendBlocker, HoldsTheInhibitorUntilStopped) {
  TempDir dir;
  // The script writes to a temporary name and then renames it, so the polling loop below never
  // reads a half-written argument list.
  dir.Write("bin/systemd-inhibit",
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$INHIBIT_RECORD.tmp\"\n"
            "mv \"$INHIBIT_RECORD.tmp\" \"$INHIBIT_RECORD\"\nexec cat\n");
  ASSERT_EQ(chmod((dir / "bin/systemd-inhibit").c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  // When PATH is unset, the fallback still lets the script find printf, mv and cat.
  ScopedEnv pathEnv("PATH", dir / "bin" + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent");
  ScopedEnv record("INHIBIT_RECORD", dir / "args");

  p2p::SuspendBlocker blocker;
  ASSERT_TRUE(blocker.Start());
  EXPECT_TRUE(blocker.Active());
  // The file is polled every 5 ms for up to 30 s because the script runs in its own process and
  // writes the file at an unknown time after Start returns.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!dir.Exists("args") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(dir.Read("args"),
            "--what=sleep\n--mode=block\n--who=P2PUpdater\n--why=downloading an update\ncat\n");
  blocker.Stop();  // returns once the holder has ended
  EXPECT_FALSE(blocker.Active());
}

}  // namespace
