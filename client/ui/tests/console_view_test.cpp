// The console view's output: one tagged line per change without a terminal (what scripts and
// the integration tests read), a redrawn line on a terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ui/console_view.h"

namespace {

// Captures what the view writes.
class Captured {
 public:
  // A temporary file the view writes into; closing it in the destructor also removes it.
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  std::FILE* File() { return file_; }
  // Flushes the view's writes, then reads the whole file from its start.
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
      text.append(buffer, n);
    return text;
  }

 private:
  std::FILE* file_;
};

TEST(ConsoleView, WithoutATerminalEveryChangeIsOneTaggedLine) {
  Captured out;
  ui::ConsoleView view(out.File(), false);
  view.SetStatusText("正在检查更新...");
  view.SetStatusText("正在检查更新...");  // unchanged: no second line
  view.SetPatchName("patch1.0.1.zr");
  view.SetSizeLabel("未知大小");
  view.SetProgressBar(0);
  view.SetProgressBar(0);
  view.SetProgressBar(33);
  view.ClearStatusText();  // the slogans: nothing to print
  view.SetStatusText("客户端已经是最新版本。");
  view.Finish();
  // Repeated values, the cleared status and Finish add no lines without a terminal.
  EXPECT_EQ(out.Text(),
            "[status] 正在检查更新...\n"
            "[patch] patch1.0.1.zr\n"
            "[size] 未知大小\n"
            "[progress] 0%\n"
            "[progress] 33%\n"
            "[status] 客户端已经是最新版本。\n");
}

TEST(ConsoleView, OnATerminalTheLineIsRedrawnAndEachPatchKeepsItsOwn) {
  Captured out;
  ui::ConsoleView view(out.File(), true);
  // The first patch has no earlier line to end, so no newline precedes it.
  view.SetPatchName("patch1.0.1.zr");
  view.SetProgressBar(50);
  // A new patch ends the old line, which keeps its bar at 50% of 30 cells: 15 filled, 15 empty.
  view.SetPatchName("patch1.0.2.zr");
  view.SetStatusText("正在下载...");
  view.Finish();
  const std::string text = out.Text();
  // No status yet, so the patch name and its trailing blank end the line.
  EXPECT_NE(text.find("\r\033[K[###############---------------] 50% patch1.0.1.zr \n"),
            std::string::npos)
      << text;
  // The percentage carries over to the new patch's line; the size label was cleared with the old
  // patch.
  EXPECT_NE(text.find("50% patch1.0.2.zr 正在下载...\n"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
}

TEST(ConsoleView, ServerTextsCannotActOnTheTerminal) {
  // A status text and a patch name as a hostile server could make them.
  const std::string status = "失败\x1b]0;owned\x07 404\x1b[2J\nnext line\r";
  const std::string patch =
      "patch\x1b[31m1.0.1.zr\xc2\x9b"
      "1m";
  // Both modes must strip the same controls.
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "lines");
    Captured out;
    ui::ConsoleView view(out.File(), terminal);
    view.SetPatchName(patch);
    view.SetStatusText(status);
    view.SetSizeLabel(
        "大小:\x07"
        "1.00 MB");
    view.Finish();
    const std::string text = out.Text();
    if (terminal) {
      // The redrawn line orders patch, size, status whatever the order of the calls.
      EXPECT_NE(text.find("patch1.0.1.zr 大小:1.00 MB 失败 404 next line \n"), std::string::npos)
          << testing::PrintToString(text);
    } else {
      // Line mode prints in call order, one sanitised line each.
      EXPECT_EQ(text,
                "[patch] patch1.0.1.zr\n"
                "[status] 失败 404 next line \n"
                "[size] 大小:1.00 MB\n");
    }
    // The view's own redraw is the only escape sequence left.
    std::string rest = text;
    // Removes the view's own return-and-erase prefixes before looking for other escapes.
    for (std::size_t at; (at = rest.find("\r\033[K")) != std::string::npos;)
      rest.erase(at, 4);
    EXPECT_EQ(rest.find('\033'), std::string::npos) << testing::PrintToString(text);
    EXPECT_EQ(rest.find('\a'), std::string::npos) << testing::PrintToString(text);
  }
}

TEST(ConsoleView, ProgressBarTextIsClampedAndProportional) {
  const struct {
    int percent;
    const char* bar;
  } cases[] = {{-5, "[----]"}, {0, "[----]"},   {49, "[#---]"},
               {50, "[##--]"}, {100, "[####]"}, {250, "[####]"}};
  for (const auto& c : cases)
    EXPECT_EQ(ui::ProgressBarText(c.percent, 4), c.bar) << c.percent;
}

}  // namespace
