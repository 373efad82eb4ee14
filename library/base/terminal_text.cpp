#include "base/terminal_text.h"

namespace base {

namespace {

constexpr char32_t kEsc = 0x1B;
constexpr char32_t kBel = 0x07;
constexpr char32_t kInvalid = 0xFFFFFFFF;

// One character of `text` from `at`: its code point and byte count; kInvalid and one byte for a
// byte that does not start a well-formed UTF-8 sequence (overlong forms and surrogates included).
struct Decoded {
  char32_t code;
  std::size_t length;
};

Decoded DecodeAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) return {first, 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t smallest = 0;
  if ((first & 0xE0) == 0xC0) {
    length = 2, code = first & 0x1F, smallest = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, code = first & 0x0F, smallest = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, code = first & 0x07, smallest = 0x10000;
  } else {
    return {kInvalid, 1};
  }
  if (at + length > text.size()) return {kInvalid, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {kInvalid, 1};
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return {kInvalid, 1};
  return {code, length};
}

bool IsC1(char32_t c) {
  return c >= 0x80 && c <= 0x9F;
}

// What an escape sequence is, by its introducer (the byte after ESC, or the C1 character).
enum class Sequence { kControl, kString, kOther };

Sequence KindOfC1(char32_t c) {
  switch (c) {
    case 0x9B:  // CSI
      return Sequence::kControl;
    case 0x90:  // DCS
    case 0x98:  // SOS
    case 0x9D:  // OSC
    case 0x9E:  // PM
    case 0x9F:  // APC
      return Sequence::kString;
    default:
      return Sequence::kOther;
  }
}

class Cleaner {
 public:
  Cleaner(std::string_view text, LineFeeds lineFeeds) : text_(text), lineFeeds_(lineFeeds) {}

  std::string Run() {
    while (at_ < text_.size()) {
      const Decoded d = Take();
      if (d.code == kInvalid) {
        out_ += '?';
      } else if (d.code == kEsc) {
        SkipAfterEsc();
      } else if (IsC1(d.code)) {
        SkipSequence(KindOfC1(d.code));
      } else if (d.code == '\n') {
        out_ += lineFeeds_ == LineFeeds::kKeep ? '\n' : ' ';
      } else if (d.code == '\t' || d.code == '\v' || d.code == '\f' || d.code == '\r') {
        out_ += ' ';
      } else if (d.code >= 0x20 && d.code != 0x7F) {
        out_.append(text_.substr(at_ - d.length, d.length));
      }
      // Any other C0 control, and DEL, is dropped.
    }
    return out_;
  }

 private:
  Decoded Take() {
    const Decoded d = DecodeAt(text_, at_);
    at_ += d.length;
    return d;
  }

  Decoded Peek() const { return at_ < text_.size() ? DecodeAt(text_, at_) : Decoded{0, 0}; }

  // ESC with the 7-bit form of a C1 introducer ("[", "]", "P", ...), or ESC, intermediate bytes
  // and a final byte.
  void SkipAfterEsc() {
    const Decoded next = Peek();
    if (next.length == 0) return;
    if (next.code >= 0x40 && next.code <= 0x5F) {
      at_ += next.length;
      SkipSequence(KindOfC1(next.code + 0x40));
      return;
    }
    while (Peek().length != 0 && Peek().code >= 0x20 && Peek().code <= 0x2F)
      at_ += Peek().length;
    if (Peek().length != 0 && Peek().code >= 0x30 && Peek().code <= 0x7E) at_ += Peek().length;
  }

  void SkipSequence(Sequence kind) {
    if (kind == Sequence::kControl) {
      // Parameter and intermediate bytes, then one final byte.
      while (Peek().length != 0 && Peek().code >= 0x20 && Peek().code <= 0x3F)
        at_ += Peek().length;
      if (Peek().length != 0 && Peek().code >= 0x40 && Peek().code <= 0x7E) at_ += Peek().length;
    } else if (kind == Sequence::kString) {
      // Up to BEL, ST (ESC "\" or U+009C) or the end of the text.
      while (at_ < text_.size()) {
        const Decoded d = Take();
        if (d.code == kBel || d.code == 0x9C) return;
        if (d.code == kEsc) {
          // ESC "\" ends the string; ESC with anything else ends it and starts a sequence.
          if (Peek().length != 0 && Peek().code == '\\') {
            at_ += 1;
          } else {
            SkipAfterEsc();
          }
          return;
        }
      }
    }
    // Any other C1 control stands alone.
  }

  std::string_view text_;
  LineFeeds lineFeeds_;
  std::size_t at_ = 0;
  std::string out_;
};

}  // namespace

std::string TerminalSafeText(std::string_view text, LineFeeds lineFeeds) {
  return Cleaner(text, lineFeeds).Run();
}

}  // namespace base
