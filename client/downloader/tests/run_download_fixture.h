// RunP2PDownload's surroundings in tests: a client folder holding the download set of
// download_fixture.h, a view that records what the job shows, the job on a thread of its own,
// and stand-ins for the downloader program.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/startup_state.h"
#include "download_fixture.h"
#include "downloader/cancel.h"
#include "downloader/download_view.h"
#include "downloader/downloader_control.h"

namespace download_testing {

// What the job showed; the job may run on another thread, so the records are under a lock.
class RecordingView : public downloader::DownloadView {
 public:
  void SetStatusText(const std::string& text) override { Add(statusTexts_, text); }
  void SetSizeLabel(const std::string& text) override { Add(sizeLabels_, text); }
  void SetProgressBar(int percent) override { Add(bars_, percent); }

  std::vector<std::string> StatusTexts() const { return Copy(statusTexts_); }
  std::vector<std::string> SizeLabels() const { return Copy(sizeLabels_); }
  std::vector<int> Bars() const { return Copy(bars_); }
  bool ShowedStatus(const std::string& text) const {
    const auto texts = StatusTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

 private:
  template <typename T>
  void Add(std::vector<T>& list, const T& value) {
    std::lock_guard<std::mutex> guard(lock_);
    list.push_back(value);
  }
  template <typename T>
  std::vector<T> Copy(const std::vector<T>& list) const {
    std::lock_guard<std::mutex> guard(lock_);
    return list;
  }

  mutable std::mutex lock_;
  std::vector<std::string> statusTexts_;
  std::vector<std::string> sizeLabels_;
  std::vector<int> bars_;
};

// True once `done` holds; false after a generous limit (the machine may be busy).
inline bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct RunDownload : DownloadFixture {
  RecordingView view;
  doubles::NginxServer nginx;

  void SetUp() override {
    DownloadFixture::SetUp();
    app::clientDir = dir.Path() + "/";
    downloader::SetDownloadView(&view);
    downloader::SetDownloadPosition(2, 1);
    downloader::ClearCancel();
    downloader::UpdateProgressSnapshot(
        [](downloader::ProgressSnapshot& s) { s = downloader::ProgressSnapshot{}; });
  }
  void TearDown() override {
    // A job a failed test left running is cancelled, so that the test ends.
    if (job.valid()) {
      downloader::RequestCancel();
      job.wait();
    }
    downloader::ClearCancel();
    downloader::SetDownloadView(nullptr);
  }

  // RunP2PDownload on a thread of its own, as the update worker runs it.
  std::future<bool>& StartJob(const std::string& url, const std::string& target) {
    job = std::async(std::launch::async,
                     [url, target] { return downloader::RunP2PDownload(url, target); });
    return job;
  }

  std::future<bool> job;

  // Puts `script` where RunP2PDownload takes its program from: after the first extraction of a
  // launcher run, the file found there is used as it is.
  void InstallStandIn(const std::string& script) {
    std::string path;
    ASSERT_TRUE(downloader::ExtractDownloader(path));
    dir.Write("bin/zl_downloader.exe", script);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
};

// A stand-in that connects like the downloader (the port is its last argument, the token is in
// its environment), sends `reports`, then runs `then` (shell words) in its place.
inline std::string StandIn(const std::string& reports, const std::string& then) {
  return "#!/bin/bash\n"
         "exec 3<>\"/dev/tcp/127.0.0.1/${@: -1}\" || exit 1\n"
         "printf '%s\\n' \"$ZL_CHANNEL_TOKEN\" >&3\n"
         "printf '" +
         reports + "' >&3\n" + then + "\n";
}

}  // namespace download_testing
