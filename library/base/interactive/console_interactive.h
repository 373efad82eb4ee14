// The channel over the downloader's own console: commands are lines on standard input, reports
// go to standard output. A reader thread collects input lines into a queue, so ReadLine never
// blocks; Close wakes the reader even while it waits for input. A line longer than
// LineBuffer::kMaxLine is dropped whole and reading goes on after it.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/interactive/interactive.h"

namespace base {

class ConsoleInteractive : public IInteractive {
 public:
  // The descriptors default to standard input and output; tests hand in pipes. They are not
  // closed here.
  explicit ConsoleInteractive(int inputFd = 0, int outputFd = 1);
  ~ConsoleInteractive() override;
  ConsoleInteractive(const ConsoleInteractive&) = delete;
  ConsoleInteractive& operator=(const ConsoleInteractive&) = delete;

  bool Open() override;
  bool ReadLine(std::string& line) override;
  bool Write(std::string_view bytes) override;
  void Close() override;

 private:
  class StdinReader;

  std::unique_ptr<StdinReader> reader_;
  int inputFd_;
  int outputFd_;
};

}  // namespace base
