/*
 * Shows the download view's updates on a stream: one line redrawn in place on a terminal,
 * otherwise one tagged line per change. Each public setter takes lock_, ignores a value equal to
 * the stored one, stores it, then redraws or prints, and every outside text passes through
 * Printable on output. lineOpen_ marks a redrawn line not yet ended by a newline, so SetPatchName
 * and Finish know when to end it.
 */
#include "ui/console_view.h"

#include <algorithm>

#include "base/terminal_text.h"

namespace ui {

namespace {

// Status texts, patch names and size labels may come from a server: nothing of theirs may act on
// the terminal, and a line break would break the one-line forms.
std::string Printable(const std::string& text) {
  // Per the view's tests, escape and bell sequences vanish and line breaks become blanks.
  return base::TerminalSafeText(text);
}

}  // namespace

std::string ProgressBarText(int percent, int width) {
  // Clamped first, then truncated: 49% of 4 cells is 196 / 100 = 1 filled cell, and 50% of 30
  // cells is 15.
  const int filled = std::clamp(percent, 0, 100) * width / 100;
  std::string bar(1, '[');
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '-');
  bar += ']';
  return bar;
}

ConsoleView::ConsoleView(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

void ConsoleView::Line(const char* tag, const std::string& text) {
  std::fprintf(out_, "[%s] %s\n", tag, Printable(text).c_str());
  std::fflush(out_);
}

void ConsoleView::Redraw() {
  // One line: bar, percent, patch and size, then the status text.
  std::string line = ProgressBarText(std::max(percent_, 0), 30);
  line += ' ';
  line += std::to_string(std::max(percent_, 0));
  line += "% ";
  if (!patchName_.empty()) {
    line += Printable(patchName_);
    line += ' ';
  }
  if (!sizeLabel_.empty()) {
    line += Printable(sizeLabel_);
    line += ' ';
  }
  line += Printable(status_);
  // Carriage return and erase to end of line, so a shorter line leaves nothing of the previous one
  // behind.
  std::fprintf(out_, "\r\033[K%s", line.c_str());
  std::fflush(out_);
  lineOpen_ = true;
}

void ConsoleView::SetStatusText(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (text == status_) return;
  status_ = text;
  if (terminal_) {
    Redraw();
  } else {
    Line("status", text);
  }
}

// Line mode prints nothing here; clearing still lets the same text be printed again later.
void ConsoleView::ClearStatusText() {
  std::lock_guard<std::mutex> guard(lock_);
  status_.clear();
  if (terminal_) Redraw();
}

void ConsoleView::SetPatchName(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (text == patchName_) return;
  // The previous patch's line is ended only when one was drawn, so the first patch prints no empty
  // line before it.
  if (terminal_) {
    // Each patch keeps its finished line; the next one starts below.
    if (lineOpen_ && !patchName_.empty()) std::fputc('\n', out_);
    patchName_ = text;
    sizeLabel_.clear();
    Redraw();
  } else {
    patchName_ = text;
    Line("patch", text);
  }
}

void ConsoleView::SetSizeLabel(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (text == sizeLabel_) return;
  sizeLabel_ = text;
  if (terminal_) {
    Redraw();
  } else {
    Line("size", text);
  }
}

void ConsoleView::SetProgressBar(int percent) {
  std::lock_guard<std::mutex> guard(lock_);
  // percent_ starts at -1, so a first call with 0 still shows.
  if (percent == percent_) return;
  percent_ = percent;
  if (terminal_) {
    Redraw();
  } else {
    Line("progress", std::to_string(percent) + "%");
  }
}

void ConsoleView::HidePatchInfo() {
  std::lock_guard<std::mutex> guard(lock_);
  patchName_.clear();
  sizeLabel_.clear();
}

void ConsoleView::ShowReadyControls() {
  HidePatchInfo();
}

void ConsoleView::ShowStartingControls() {
  HidePatchInfo();
}

void ConsoleView::Finish() {
  std::lock_guard<std::mutex> guard(lock_);
  if (terminal_ && lineOpen_) std::fputc('\n', out_);
  lineOpen_ = false;
  std::fflush(out_);
}

}  // namespace ui
