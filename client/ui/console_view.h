// The launcher window drawn on a terminal, for window mode without a display. On a terminal the
// status line and a progress bar are redrawn in place; otherwise (a pipe, a log file) every
// change becomes one line: "[status] ...", "[patch] ...", "[size] ...", "[progress] N%".
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "downloader/download_view.h"

namespace ui {

class ConsoleView : public downloader::DownloadView {
 public:
  ConsoleView(std::FILE* out, bool terminal);

  void SetStatusText(const std::string& text) override;
  void ClearStatusText() override;
  void SetPatchName(const std::string& text) override;
  void SetSizeLabel(const std::string& text) override;
  void SetProgressBar(int percent) override;
  void HidePatchInfo() override;
  void ShowReadyControls() override;
  void ShowStartingControls() override;

  // Ends the redrawn line so that what follows starts on a fresh one.
  void Finish();

 private:
  void Redraw();
  void Line(const char* tag, const std::string& text);

  std::mutex lock_;
  std::FILE* out_;
  bool terminal_;
  bool lineOpen_ = false;
  std::string status_;
  std::string patchName_;
  std::string sizeLabel_;
  int percent_ = -1;
};

// The progress bar as text: "[#####-----]" with `width` cells.
std::string ProgressBarText(int percent, int width);

}  // namespace ui
