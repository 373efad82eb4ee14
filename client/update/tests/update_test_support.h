// Shared by the update tests: a client directory with a real nginx serving a web root, and the
// process log, captured once for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/test_support/temp_dir.h"
#include "client_dir_fixture.h"
#include "core/settings.h"
#include "doubles/nginx_server.h"
#include "log_capture.h"

namespace update_testing {

// The text of the process log, kept in memory for the whole test program; tests look for lines
// written after they noted the size.
inline std::string LogText() {
  return app_testing::ProcessLogCapture().Text();
}

class UpdateServerTest : public app_testing::ClientDirTest {
 protected:
  void SetUp() override {
    ClientDirTest::SetUp();
    logStart_ = LogText().size();
    ASSERT_TRUE(nginx_.Start(web_.Path())) << nginx_.Error();
  }

  // What the log received during this test.
  std::string NewLog() const { return LogText().substr(logStart_); }
  void SetUpdateSetting(const std::string& key, const std::string& value) {
    ASSERT_TRUE(app::WriteSetting("update.ini", "Setting", key, value));
  }

  testing_support::TempDir web_;
  doubles::NginxServer nginx_;
  std::size_t logStart_ = 0;
};

}  // namespace update_testing
