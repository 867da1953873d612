#include "config/json_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/text.hpp"

namespace orvane::json_text {

namespace {

// Room is made a stretch at a time, within what the string already holds where it can.
constexpr std::size_t kStretch = 64 * 1024;

}  // namespace

void TextSink::grow(std::size_t count) {
  const std::size_t used = written();
  const std::size_t spare = out_.capacity() - used;
  const std::size_t want = used + std::max(count, std::min(kStretch, spare));
  if (want > out_.capacity()) out_.reserve(std::max(want, 2 * out_.capacity()));
  out_.resize(want);
  cur_ = out_.data() + used;
  end_ = out_.data() + want;
}

void TextSink::number(double value) {
  if (!std::isfinite(value)) return raw("null");
  // The library's own formatting, so a record written here reads exactly as its dump.
  room(64);
  cur_ = nlohmann::detail::to_chars(cur_, cur_ + 64, value);
}

void TextSink::shortest_number(double value) {
  if (!std::isfinite(value)) return raw("null");
  room(32);
  // Hours come in quarters: those under 10,000 are written directly, exactly as below.
  if (value >= 0 && value < 10000 && !std::signbit(value)) {
    const double quarters = value * 4;
    if (quarters == std::floor(quarters)) {
      const auto q = static_cast<std::uint32_t>(quarters);
      cur_ = std::to_chars(cur_, cur_ + 8, q >> 2).ptr;
      static constexpr std::string_view kFraction[] = {".0", ".25", ".5", ".75"};
      const std::string_view fraction = kFraction[q & 3];
      std::memcpy(cur_, fraction.data(), fraction.size());
      cur_ += fraction.size();
      return;
    }
  }
  char* const begin = cur_;
  cur_ = std::to_chars(cur_, cur_ + 32, value).ptr;
  if (std::string_view(begin, static_cast<std::size_t>(cur_ - begin)).find_first_of(".e") == std::string_view::npos) {
    cur_[0] = '.';
    cur_[1] = '0';
    cur_ += 2;
  }
}

void TextSink::escaped(std::string_view value, bool checked) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = written();
  // Plain text, the usual case, needs no more room than this.
  room(value.size() + 2);
  *cur_++ = '"';
  std::size_t plain = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Plain text a word at a time; the bytes that need a look are taken one by one.
    while (value.size() - i >= 8) {
      std::uint64_t bytes;
      std::memcpy(&bytes, value.data() + i, 8);
      if (special_byte_in(bytes, !checked)) break;
      i += 8;
    }
    if (i == value.size()) break;
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x80) {
      // Texts from files and the page are valid UTF-8; anything else is mended as the dispatcher
      // would. What comes before the first byte beyond ASCII needs no check.
      if (!checked && !is_valid_utf8(value.substr(i))) {
        cur_ = out_.data() + start;
        return escaped(utf8_lossy(value), true);
      }
      checked = true;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // An escape takes up to six bytes for one: room for it and for the rest of the text.
    room(i - plain + 6 + (value.size() - i) + 1);
    std::memcpy(cur_, value.data() + plain, i - plain);
    cur_ += i - plain;
    plain = i + 1;
    const char* code;
    switch (c) {
      case '"':
        code = "\\\"";
        break;
      case '\\':
        code = "\\\\";
        break;
      case '\b':
        code = "\\b";
        break;
      case '\f':
        code = "\\f";
        break;
      case '\n':
        code = "\\n";
        break;
      case '\r':
        code = "\\r";
        break;
      case '\t':
        code = "\\t";
        break;
      default: {
        const char unicode[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        std::memcpy(cur_, unicode, sizeof unicode);
        cur_ += sizeof unicode;
        continue;
      }
    }
    cur_[0] = code[0];
    cur_[1] = code[1];
    cur_ += 2;
  }
  std::memcpy(cur_, value.data() + plain, value.size() - plain);
  cur_ += value.size() - plain;
  *cur_++ = '"';
}

}  // namespace orvane::json_text
