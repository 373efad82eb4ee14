// Test fixture: a temporary client directory installed as clientDir for the test's duration.
#pragma once

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.h"
#include "core/startup_state.h"

namespace app_testing {

// Saves the four start-up globals a test may change and restores them in TearDown. During the test
// clientDir points at dir_ with a trailing slash and launchParameters starts at its defaults.
// clientType is restored afterwards but left as found at the start.
class ClientDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDir_ = app::clientDir;
    savedType_ = app::clientType;
    savedParams_ = app::launchParameters;
    savedRelaunch_ = app::relaunchAfterUpdate;
    app::clientDir = dir_.Path() + "/";
    app::launchParameters = {};
  }
  void TearDown() override {
    app::clientDir = savedDir_;
    app::clientType = savedType_;
    app::launchParameters = savedParams_;
    app::relaunchAfterUpdate = savedRelaunch_;
  }

  testing_support::TempDir dir_;

 private:
  std::string savedDir_;
  int savedType_ = 0;
  app::LaunchParameters savedParams_;
  bool savedRelaunch_ = false;
};

}  // namespace app_testing
