#include "base/interactive/line_buffer.h"

namespace base {

bool LineBuffer::Append(std::string_view bytes) {
  bool kept = true;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const bool ends = lf != std::string_view::npos;
    const std::size_t piece = ends ? lf + 1 : bytes.size();
    if (dropping_) {
      dropping_ = !ends;
    } else if (partial_ + (ends ? lf : piece) > maxLine_) {
      buffer_.resize(buffer_.size() - partial_);
      partial_ = 0;
      dropping_ = !ends;
      kept = false;
    } else {
      buffer_.append(bytes.data(), piece);
      if (ends) {
        ++lines_;
        partial_ = 0;
      } else {
        partial_ += piece;
      }
    }
    bytes.remove_prefix(piece);
  }
  return kept;
}

bool LineBuffer::TakeLine(std::string& line) {
  if (lines_ == 0) {
    // Only the partial line is left: move it to the front, so the consumed prefix never grows
    // beyond what was taken.
    buffer_.erase(0, start_);
    start_ = 0;
    return false;
  }
  // Known to be there: the search reads only the bytes of the line it returns.
  const std::size_t lf = buffer_.find('\n', start_);
  line.assign(buffer_, start_, lf - start_);
  start_ = lf + 1;
  --lines_;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return true;
}

void LineBuffer::Clear() {
  buffer_.clear();
  start_ = 0;
  lines_ = 0;
  partial_ = 0;
  dropping_ = false;
}

}  // namespace base
