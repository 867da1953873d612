// JSON text written straight from records into one buffer. A writer runs twice
// over the same record: once into a SizeSink, which adds up the bytes it would
// write (texts counted unescaped, numbers at their longest), then into a
// TextSink over a string reserved to that size, so the text is written in one
// pass without the buffer growing. Texts are escaped as the JSON library dumps
// them; ill-formed UTF-8 is first mended to U+FFFD.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace orvane::json_text {

// The longest text of a double in either number form, and of a 64-bit whole number.
inline constexpr std::size_t kMaxNumberChars = 26;
inline constexpr std::size_t kMaxWholeChars = 20;

// Whether any of eight bytes (loaded as one word) is a quote, a backslash or a control
// character, or, with `high`, a byte beyond ASCII: a test that lets plain text pass a word at a time.
inline bool special_byte_in(std::uint64_t bytes, bool high) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  auto zero_in = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
  const std::uint64_t below_space = (bytes - ones * 0x20) & ~bytes & highs;
  return ((high ? bytes & highs : 0) | zero_in(bytes ^ (ones * '"')) | zero_in(bytes ^ (ones * '\\')) |
          below_space) != 0;
}

class SizeSink {
 public:
  void raw(char) { ++size_; }
  void raw(std::string_view text) { size_ += text.size(); }
  void spaces(std::size_t count) { size_ += count; }
  template <std::size_t N>
  void key(const char (&)[N], bool comma) {
    size_ += N + 2 + (comma ? 1 : 0);
  }
  // Escapes only lengthen a text; a text that needs them makes the buffer grow once.
  void text(std::string_view value) { size_ += value.size() + 2; }
  void whole(std::uint64_t) { size_ += kMaxWholeChars; }
  void number(double) { size_ += kMaxNumberChars; }
  void shortest_number(double) { size_ += kMaxNumberChars; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Appends to a string through a cursor into room made ahead of it, so a byte written costs a
// store rather than a string's bookkeeping. The string holds the text once `finish` is called;
// until then it may hold unwritten room after it.
class TextSink {
 public:
  explicit TextSink(std::string& out) : out_(out), cur_(out.data() + out.size()), end_(cur_) {}
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  void raw(char c) {
    room(1);
    *cur_++ = c;
  }
  void raw(std::string_view text) {
    room(text.size());
    std::memcpy(cur_, text.data(), text.size());
    cur_ += text.size();
  }
  void spaces(std::size_t count) {
    room(count);
    std::memset(cur_, ' ', count);
    cur_ += count;
  }
  // A member key written in the code (no escapes), quoted, with its colon, after a comma if asked.
  template <std::size_t N>
  void key(const char (&name)[N], bool comma) {
    room(N + 3);
    char* p = cur_;
    *p = ',';
    p += comma ? 1 : 0;
    *p++ = '"';
    std::memcpy(p, name, N - 1);
    p += N - 1;
    p[0] = '"';
    p[1] = ':';
    cur_ = p + 2;
  }
  // A quoted, escaped text.
  void text(std::string_view value) { escaped(value, false); }
  void whole(std::uint64_t value) {
    room(kMaxWholeChars);
    cur_ = std::to_chars(cur_, cur_ + kMaxWholeChars, value).ptr;
  }
  // A double as the JSON library dumps it ("null" when not finite).
  void number(double value);
  // A double in its shortest round-trip form, ".0" added to a whole one ("null" when not finite).
  void shortest_number(double value);

  // Ends the string at what was written. Writing may go on after.
  void finish() {
    out_.resize(written());
    end_ = cur_;
  }

 private:
  std::size_t written() const { return static_cast<std::size_t>(cur_ - out_.data()); }
  void room(std::size_t count) {
    if (static_cast<std::size_t>(end_ - cur_) < count) grow(count);
  }
  void grow(std::size_t count);
  // `checked`: the text is known to be valid UTF-8.
  void escaped(std::string_view value, bool checked);
  std::string& out_;
  char* cur_;
  char* end_;
};

}  // namespace orvane::json_text
