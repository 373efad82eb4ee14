// Splitting a received byte stream into lines ended by a line feed. No I/O: both channel ends
// append what they received and take complete lines out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

class LineBuffer {
 public:
  // No channel line comes near this; a peer that sends more without a line feed is not talking
  // the protocol, and keeping its bytes would let it grow the buffer without end.
  static constexpr std::size_t kMaxLine = 64 * 1024;

  explicit LineBuffer(std::size_t maxLine = kMaxLine) : maxLine_(maxLine) {}

  // Adds received bytes. Each byte is looked at once, here: complete lines are counted and the
  // length of the unfinished one is kept, so taking lines never searches old bytes again. A line
  // longer than the limit is dropped (its bytes up to and including its line feed) and Append
  // returns false; the lines before and after it are kept.
  bool Append(std::string_view bytes);
  // The oldest complete line without its line feed, which is consumed with it. False (and
  // nothing consumed) while no line feed has arrived: a partial line waits for the rest.
  bool TakeLine(std::string& line);
  // Bytes held: complete lines not taken yet and the partial line (none of a line being
  // dropped).
  std::size_t Pending() const { return buffer_.size() - start_; }
  // Forgets everything, the line being dropped included.
  void Clear();

 private:
  std::string buffer_;
  std::size_t start_ = 0;    // consumed prefix, dropped lazily so taking lines stays linear
  std::size_t lines_ = 0;    // complete lines in the buffer
  std::size_t partial_ = 0;  // bytes after the last line feed
  std::size_t maxLine_;
  bool dropping_ = false;  // inside an over-long line: bytes go until its line feed
};

}  // namespace base
