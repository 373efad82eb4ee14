#include "base/interactive/line_buffer.h"

namespace base {

bool LineBuffer::TakeLine(std::string& line) {
  const std::size_t lf = buffer_.find('\n', start_);
  if (lf == std::string::npos) {
    buffer_.erase(0, start_);
    start_ = 0;
    return false;
  }
  line.assign(buffer_, start_, lf - start_);
  start_ = lf + 1;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return true;
}

}  // namespace base
