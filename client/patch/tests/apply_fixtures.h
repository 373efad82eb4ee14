// A client directory with a download folder, scripted answers, short waits and a log file the
// test can read, for the tests that apply, back up and restore patches.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.h"
#include "core/startup_state.h"
#include "core/tests/client_dir_fixture.h"
#include "core/tests/log_capture.h"
#include "core/user_prompt.h"
#include "os/files.h"
#include "os/paths.h"
#include "patch/patch_ui.h"
#include "patch/tests/archive_fixtures.h"

namespace patch_testing {

class ApplyTest : public app_testing::ClientDirTest {
 protected:
  void SetUp() override {
    ClientDirTest::SetUp();
    savedDownload_ = app::downloadDir;
    app::downloadDir = app::clientDir + "download/";
    os::CreateDirectories(app::downloadDir);
    savedDelays_ = patch::Delays();
    patch::Delays() = {std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                       std::chrono::milliseconds(1)};
    app::SetPrompter(prompter_.get());
    logStart_ = app_testing::ProcessLogCapture().Text().size();
    patch::SetStatusHandler([this](const std::string& text) { status_.push_back(text); });
  }
  void TearDown() override {
    patch::SetStatusHandler(nullptr);
    patch::SetSleepFunction(nullptr);
    app::SetPrompter(nullptr);
    patch::Delays() = savedDelays_;
    app::downloadDir = savedDownload_;
    ClientDirTest::TearDown();
  }

  // Answers given to the questions, in order; then Cancel.
  void Answer(std::vector<int> answers) {
    prompter_ = std::make_unique<app::ScriptedPrompter>(std::move(answers));
    app::SetPrompter(prompter_.get());
  }

  void WriteArchive(const std::string& fileName, const std::vector<Section>& sections,
                    std::uint32_t version = kVersion) {
    dir_.Write("download/" + fileName, ArchiveOfBody(Body(sections), {}, version));
  }

  // What this test added to the log.
  std::string Log() const { return app_testing::ProcessLogCapture().Text().substr(logStart_); }
  std::vector<std::string> QuestionTexts() {
    std::vector<std::string> texts;
    for (const auto& q : prompter_->Questions())
      texts.push_back(q.text);
    return texts;
  }

  std::unique_ptr<app::ScriptedPrompter> prompter_ = std::make_unique<app::ScriptedPrompter>();
  std::vector<std::string> status_;

 private:
  std::string savedDownload_;
  patch::PatchDelays savedDelays_;
  std::size_t logStart_ = 0;
};

}  // namespace patch_testing
