// Splitting a received byte stream into lines ended by a line feed. No I/O: both channel ends
// append what they received and take complete lines out.
#pragma once

#include <string>
#include <string_view>

namespace base {

class LineBuffer {
 public:
  void Append(std::string_view bytes) { buffer_.append(bytes); }
  // The text before the first line feed, which is consumed with it. False (and nothing consumed)
  // while no line feed has arrived: a partial line waits for the rest.
  bool TakeLine(std::string& line);
  // Bytes received after the last line feed.
  std::size_t Pending() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;  // consumed prefix, dropped lazily so taking many lines stays linear
};

}  // namespace base
