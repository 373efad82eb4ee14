// A channel end that keeps what the downloader writes, for tests of the writer and the commands.
#pragma once

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/interactive/interactive.h"

namespace p2p_test {

// Serves reads from lines queued with AddInput, first in first out, and keeps each Write as a
// separate entry; one mutex guards both lists, so a writer thread and the test can use it at the
// same time.
class RecordingChannel : public base::IInteractive {
 public:
  bool Open() override { return true; }
  bool ReadLine(std::string& line) override {
    std::lock_guard<std::mutex> guard(lock_);
    // An empty queue reads as the end of input.
    if (input_.empty()) return false;
    line = input_.front();
    input_.erase(input_.begin());
    return true;
  }
  bool Write(std::string_view bytes) override {
    std::lock_guard<std::mutex> guard(lock_);
    writes_.emplace_back(bytes);
    return true;
  }
  void Close() override {}

  void AddInput(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    input_.push_back(line);
  }
  // Everything written, joined and split at line feeds.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string all;
    for (const auto& w : writes_)
      all += w;
    std::vector<std::string> lines;
    std::istringstream in(all);
    std::string line;
    while (std::getline(in, line))
      lines.push_back(line);
    return lines;
  }
  std::vector<std::string> Writes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return writes_;
  }
  // Only the writes are cleared; queued input stays.
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    writes_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> input_;
  std::vector<std::string> writes_;
};

}  // namespace p2p_test
