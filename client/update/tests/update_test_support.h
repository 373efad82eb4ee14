// Shared by the update tests: a client directory with a real nginx serving a web root, and the
// process log file, opened once for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/log_file.h"
#include "app/settings.h"
#include "base/test_support/temp_dir.h"
#include "client_dir_fixture.h"
#include "doubles/nginx_server.h"

namespace update_testing {

// The text of the process log ("Log/zezaza.log" under a directory that lives as long as the
// test program). The logger binds one file per process, so every test shares it; tests look
// for lines written after they noted the size.
inline std::string LogText() {
  static testing_support::TempDir root;
  // Removed at exit; an open log file in it does not stop that on Linux.
  static const bool opened = [] {
    const bool ok = app::ProcessLogger().Open(root.Path(), "zezaza.log") == 0;
    app::SetLogSink(&app::ProcessLogger());
    return ok;
  }();
  return opened ? root.Read("Log/zezaza.log") : "";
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
