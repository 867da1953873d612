// The configuration read straight from text into its records, and written
// straight from them as text, without a JSON value in between.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "config/json_text.hpp"
#include "config/plan_config.hpp"
#include "core/json_files.hpp"

namespace orvane {

namespace {

using namespace std::string_view_literals;

// Reading. One pass over the bytes fills the records of a well-formed configuration whose
// every value has its kind. Whatever it cannot decide exactly as the value reader would
// (a problem of any kind, a repeated key, a number at the edge of its range, too deep a
// nesting) makes it give up, and the text is then parsed into a value and read by the value
// reader, which gives the message; so the result and every message are the value reader's.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool document(PlanConfig& out) {
    // A byte-order mark is not JSON text; the value path refuses it.
    space();
    if (!record(out)) return false;
    space();
    return p_ == end_;
  }

 private:
  // -- the JSON grammar --------------------------------------------------------------

  [[gnu::always_inline]] void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  [[gnu::always_inline]] bool take(char c) {
    space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool peek(char c) {
    space();
    return p_ != end_ && *p_ == c;
  }
  bool enter() { return ++depth_ <= kMaxJsonDepth; }
  void leave() { --depth_; }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool four_hex(unsigned& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = hex(p_[i]);
      if (digit < 0) return false;
      out = out * 16 + static_cast<unsigned>(digit);
    }
    p_ += 4;
    return true;
  }
  static void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  static bool continuation(unsigned char c, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return c >= lo && c <= hi;
  }
  // The length of the well-formed UTF-8 sequence at p_ (lead byte 0x80 or more), or 0.
  std::size_t utf8_length() const {
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    const std::size_t left = static_cast<std::size_t>(end_ - p_);
    const unsigned char c = s[0];
    if (c >= 0xC2 && c <= 0xDF) return left >= 2 && continuation(s[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      if (left < 3) return 0;
      const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
      const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
      return continuation(s[1], lo, hi) && continuation(s[2]) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      if (left < 4) return 0;
      const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
      const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
      return continuation(s[1], lo, hi) && continuation(s[2]) && continuation(s[3]) ? 4 : 0;
    }
    return 0;
  }

  // The distance from p_ to the first byte that needs a look (a quote, a backslash, a control
  // character or a byte beyond ASCII), or to the end: plain text is passed over in blocks.
  std::size_t plain_run() const {
    const char* q = p_;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // As signed bytes, both the controls and every byte beyond ASCII are below a space.
    const __m128i space = _mm_set1_epi8(0x20);
    while (end_ - q >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
      if (const int mask = _mm_movemask_epi8(hit); mask != 0) return static_cast<std::size_t>(q - p_ + __builtin_ctz(mask));
      q += 16;
    }
#endif
    while (end_ - q >= 8) {
      std::uint64_t bytes;
      std::memcpy(&bytes, q, 8);
      if (json_text::special_byte_in(bytes, true)) break;
      q += 8;
    }
    while (q != end_) {
      const auto c = static_cast<unsigned char>(*q);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++q;
    }
    return static_cast<std::size_t>(q - p_);
  }

  // A string, decoded into `out` (replacing what it held).
  bool string(std::string& out) {
    out.clear();
    if (!take('"')) return false;
    const char* plain = p_;
    while (true) {
      p_ += plain_run();
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(plain, p_);
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t length = utf8_length();
        if (length == 0) return false;
        p_ += length;
        continue;
      }
      out.append(plain, p_);
      if (!escape(out)) return false;
      plain = p_;
    }
  }
  // A member's name: a view of the text itself when it is plain (every name the records know
  // is), else decoded into key_.
  bool key(std::string_view& out) {
    if (!take('"')) return false;
    const char* start = p_;
    p_ += plain_run();
    if (p_ != end_ && *p_ == '"') {
      out = std::string_view(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      return true;
    }
    p_ = start - 1;
    if (!string(key_)) return false;
    out = key_;
    return true;
  }
  bool escape(std::string& out) {
    ++p_;  // the backslash
    if (p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    unsigned cp = 0;
    if (!four_hex(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate is only text with its low surrogate straight after it.
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      unsigned low = 0;
      if (!four_hex(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    put_utf8(out, cp);
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }
  // A number's text by the JSON grammar; `whole` when it has neither fraction nor exponent.
  bool number_text(std::string_view& text, bool& whole) {
    space();
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (digit(*p_)) {
      while (p_ != end_ && digit(*p_)) ++p_;
    } else {
      return false;
    }
    whole = true;
    if (p_ != end_ && *p_ == '.') {
      whole = false;
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      whole = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    text = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return true;
  }
  template <class N>
  static bool convert(std::string_view text, N& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
  }
  // A number as a double, as the parser stores it and the value reader converts it. A whole
  // number beyond 64 bits or a fraction beyond the double range is left to the value path.
  bool number(double& out) {
    std::string_view text;
    bool whole = false;
    if (!number_text(text, whole)) return false;
    if (!whole) return convert(text, out) && std::isfinite(out);
    if (text[0] == '-') {
      std::int64_t n = 0;
      if (!convert(text, n)) return false;
      out = static_cast<double>(n);
    } else {
      std::uint64_t n = 0;
      if (!convert(text, n)) return false;
      out = static_cast<double>(n);
    }
    return true;
  }
  // A whole number of at most `max` ("-0" is the integer 0).
  bool unsigned_number(std::uint64_t max, std::uint64_t& out) {
    std::string_view text;
    bool whole = false;
    if (!number_text(text, whole) || !whole) return false;
    if (text == "-0") {
      out = 0;
      return true;
    }
    if (text[0] == '-') return false;
    return convert(text, out) && out <= max;
  }
  bool literal(std::string_view word) {
    space();
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  // Any value, checked as the parser would and dropped (a key the records do not know).
  bool skip() {
    space();
    if (p_ == end_) return false;
    switch (*p_) {
      case '"':
        return string(scratch_);
      case '{': {
        ++p_;
        if (!enter()) return false;
        if (!take('}')) {
          do {
            if (!string(scratch_) || !take(':') || !skip()) return false;
          } while (take(','));
          if (!take('}')) return false;
        }
        leave();
        return true;
      }
      case '[': {
        ++p_;
        if (!enter()) return false;
        if (!take(']')) {
          do {
            if (!skip()) return false;
          } while (take(','));
          if (!take(']')) return false;
        }
        leave();
        return true;
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default: {
        double ignored = 0;
        return number(ignored);
      }
    }
  }

  // -- the records -------------------------------------------------------------------

  bool read(std::string& out) { return string(out); }
  bool read(double& out) { return number(out); }
  bool read(std::uint32_t& out) {
    std::uint64_t n = 0;
    if (!unsigned_number(std::numeric_limits<std::uint32_t>::max(), n)) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
  }
  bool read(std::uint8_t& out) {
    std::uint64_t n = 0;
    if (!unsigned_number(std::numeric_limits<std::uint8_t>::max(), n)) return false;
    out = static_cast<std::uint8_t>(n);
    return true;
  }
  // A list is read into a scratch list of its kind, kept for the whole text, then moved into
  // a list of its exact length: one allocation a list instead of one each time it doubles.
  template <class T>
  bool read(std::vector<T>& out) {
    if (!take('[')) return false;
    if (!enter()) return false;
    auto& [items, busy] = std::get<Scratch<T>>(lists_);
    if (busy) return read_into(out);
    busy = true;
    items.clear();
    const bool read = read_into(items);
    busy = false;
    if (!read) return false;
    out.clear();
    out.reserve(items.size());
    out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    return true;
  }
  template <class T>
  bool read_into(std::vector<T>& out) {
    out.clear();
    if (!take(']')) {
      do {
        if (!read(out.emplace_back())) return false;
      } while (take(','));
      if (!take(']')) return false;
    }
    leave();
    return true;
  }
  bool read(VideoCfg& out) { return record(out); }
  bool read(ResourceLink& out) { return record(out); }
  bool read(WeeklyCfg& out) { return record(out); }
  bool read(RateBand& out) { return record(out); }
  bool read(TopicCfg& out) { return record(out); }
  bool read(SubjectCfg& out) { return record(out); }
  bool read(BlockCfg& out) { return record(out); }

  // One record: its keys in any order, each known key once, every required key present.
  template <class R>
  bool record(R& out) {
    if (!take('{')) return false;
    if (!enter()) return false;
    std::uint32_t seen = 0;
    if (!take('}')) {
      do {
        std::string_view name;
        if (!key(name) || !take(':')) return false;
        const int number = member(out, name);
        if (number == kFailed) return false;
        if (number == kUnknown) {
          if (!skip()) return false;
          continue;
        }
        const std::uint32_t bit = 1u << number;
        if ((seen & bit) != 0) return false;
        seen |= bit;
      } while (take(','));
      if (!take('}')) return false;
    }
    leave();
    return (seen & required_bits(out)) == required_bits(out);
  }

  // Each record's member(out, key) reads the member named `key` into its field and gives the
  // field's number: kUnknown for a key the record does not know (nothing read), kFailed when
  // the value could not be read.
  static constexpr int kUnknown = -1;
  static constexpr int kFailed = -2;
  template <class T>
  int field(int number, T& into) {
    return read(into) ? number : kFailed;
  }

  int member(VideoCfg& v, std::string_view key) {
    if (key == "url"sv) return field(0, v.url);
    if (key == "title"sv) return field(1, v.title);
    return kUnknown;
  }
  static std::uint32_t required_bits(const VideoCfg&) { return 0b1; }

  int member(ResourceLink& r, std::string_view key) {
    if (key == "label"sv) return field(0, r.label);
    if (key == "url"sv) return field(1, r.url);
    return kUnknown;
  }
  static std::uint32_t required_bits(const ResourceLink&) { return 0b11; }

  int member(WeeklyCfg& w, std::string_view key) {
    if (key == "label"sv) return field(0, w.label);
    if (key == "hours"sv) return field(1, w.hours);
    if (key == "note"sv) return field(2, w.note);
    return kUnknown;
  }
  static std::uint32_t required_bits(const WeeklyCfg&) { return 0b11; }

  int member(RateBand& r, std::string_view key) {
    if (key == "fromWeek"sv) return field(0, r.fromWeek);
    if (key == "term"sv) return field(1, r.term);
    if (key == "summer"sv) return field(2, r.summer);
    return kUnknown;
  }
  static std::uint32_t required_bits(const RateBand&) { return 0b111; }

  // The names of the records read most are told apart by their length first.
  template <std::size_t N>
  static bool named(std::string_view key, const char (&name)[N]) {
    return std::memcmp(key.data(), name, N - 1) == 0;
  }

  int member(TopicCfg& t, std::string_view key) {
    switch (key.size()) {
      case 3:
        if (named(key, "url")) return field(3, t.url);
        break;
      case 4:
        if (named(key, "code")) return field(0, t.code);
        break;
      case 5:
        if (named(key, "title")) return field(1, t.title);
        if (named(key, "hours")) return field(2, t.hours);
        if (named(key, "watch")) return field(5, t.watch);
        break;
      case 6:
        if (named(key, "videos")) return field(6, t.videos);
        break;
      case 10:
        if (named(key, "objectives")) return field(4, t.objectives);
        break;
    }
    return kUnknown;
  }
  static std::uint32_t required_bits(const TopicCfg&) { return 0b111; }

  int member(SubjectCfg& s, std::string_view key) {
    if (key == "id"sv) return field(0, s.id);
    if (key == "name"sv) return field(1, s.name);
    if (key == "full"sv) return field(2, s.full);
    if (key == "color"sv) return field(3, s.color);
    if (key == "papers"sv) return field(4, s.papers);
    if (key == "spec"sv) return field(5, s.spec);
    if (key == "sections"sv) return field(6, s.sections);
    if (key == "topics"sv) return field(7, s.topics);
    if (key == "rates"sv) return field(8, s.rates);
    if (key == "resources"sv) return field(9, s.resources);
    if (key == "pace"sv) return field(10, s.pace);
    if (key == "weekly"sv) return field(11, s.weekly);
    return kUnknown;
  }
  static std::uint32_t required_bits(const SubjectCfg&) { return 0b1'1111'1111; }

  int member(BlockCfg& b, std::string_view key) {
    if (key == "start"sv) return field(0, b.start);
    if (key == "weeks"sv) return field(1, b.weeks);
    if (key == "kind"sv) return field(2, b.kind);
    if (key == "label"sv) return field(3, b.label);
    if (key == "year"sv) return field(4, b.year);
    if (key == "block"sv) return field(5, b.block);
    return kUnknown;
  }
  static std::uint32_t required_bits(const BlockCfg&) { return 0b11'1111; }

  int member(PlanConfig& c, std::string_view key) {
    if (key == "subjects"sv) return field(0, c.subjects);
    if (key == "blocks"sv) return field(1, c.blocks);
    if (key == "reviewGaps"sv) return field(2, c.reviewGaps);
    return kUnknown;
  }
  static std::uint32_t required_bits(const PlanConfig&) { return 0b111; }

  const char* p_;
  const char* end_;
  int depth_ = 0;
  std::string key_;
  std::string scratch_;
  template <class T>
  struct Scratch {
    std::vector<T> items;
    bool busy = false;
  };
  std::tuple<Scratch<std::string>, Scratch<std::uint32_t>, Scratch<VideoCfg>, Scratch<ResourceLink>,
             Scratch<WeeklyCfg>, Scratch<RateBand>, Scratch<TopicCfg>, Scratch<SubjectCfg>, Scratch<BlockCfg>>
      lists_;
};

// Writing. Compact in declared key order (command results), or two-space indents in ascending
// key order (config.json), byte for byte as the JSON library dumps the same record as a value.
template <class Sink, bool ForFile>
class DocWriter {
 public:
  static constexpr bool for_file = ForFile;
  explicit DocWriter(Sink& sink) : out_(sink) {}

  void open(char bracket) {
    out_.raw(bracket);
    ++depth_;
    first_ = true;
  }
  void close(char bracket) {
    --depth_;
    if (ForFile && !first_) line();
    out_.raw(bracket);
    first_ = false;
  }
  // Before an element of a list or a member of a record.
  void item() {
    if (!first_) out_.raw(',');
    if (ForFile) line();
    first_ = false;
  }
  void key(std::string_view name) {
    item();
    out_.text(name);
    out_.raw(ForFile ? std::string_view(": ") : std::string_view(":"));
  }

  void value(const std::string& text) { out_.text(text); }
  void value(double number) { out_.number(number); }
  void value(std::uint32_t whole) { out_.whole(whole); }
  void value(std::uint8_t whole) { out_.whole(whole); }

 private:
  void line() {
    out_.raw('\n');
    out_.spaces(2 * depth_);
  }
  Sink& out_;
  std::size_t depth_ = 0;
  bool first_ = true;
};

template <std::size_t N>
using Keys = std::array<std::string_view, N>;

// The positions of the keys in ascending byte order.
template <std::size_t N>
constexpr std::array<std::size_t, N> ascending(const Keys<N>& keys) {
  std::array<std::size_t, N> order{};
  for (std::size_t i = 0; i < N; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  return order;
}

template <std::size_t N>
constexpr std::array<std::size_t, N> declared() {
  std::array<std::size_t, N> order{};
  for (std::size_t i = 0; i < N; ++i) order[i] = i;
  return order;
}

// A record's keys in declared order and how each member is written, by its position.
constexpr Keys<2> kVideoKeys = {"url", "title"};
constexpr Keys<2> kLinkKeys = {"label", "url"};
constexpr Keys<3> kWeeklyKeys = {"label", "hours", "note"};
constexpr Keys<3> kRateKeys = {"fromWeek", "term", "summer"};
constexpr Keys<7> kTopicKeys = {"code", "title", "hours", "url", "objectives", "watch", "videos"};
constexpr Keys<12> kSubjectKeys = {"id",     "name",  "full",  "color",     "papers", "spec",
                                   "sections", "topics", "rates", "resources", "pace",   "weekly"};
constexpr Keys<6> kBlockKeys = {"start", "weeks", "kind", "label", "year", "block"};
constexpr Keys<3> kConfigKeys = {"subjects", "blocks", "reviewGaps"};

template <class W, class T>
void write_value(W& w, const std::vector<T>& items);

template <class W>
void write_value(W& w, const std::string& text) {
  w.value(text);
}
template <class W>
void write_value(W& w, double number) {
  w.value(number);
}
template <class W>
void write_value(W& w, std::uint32_t whole) {
  w.value(whole);
}
template <class W>
void write_value(W& w, std::uint8_t whole) {
  w.value(whole);
}

template <const auto& keys, class W, class R, class Member>
void write_record(W& w, const R& record, Member member) {
  static constexpr auto order = W::for_file ? ascending(keys) : declared<keys.size()>();
  w.open('{');
  for (std::size_t i : order) {
    w.key(keys[i]);
    member(w, record, i);
  }
  w.close('}');
}

template <class W>
void write_value(W& w, const VideoCfg& v) {
  write_record<kVideoKeys>(w, v, [](W& w, const VideoCfg& v, std::size_t i) {
    write_value(w, i == 0 ? v.url : v.title);
  });
}
template <class W>
void write_value(W& w, const ResourceLink& r) {
  write_record<kLinkKeys>(w, r, [](W& w, const ResourceLink& r, std::size_t i) {
    write_value(w, i == 0 ? r.label : r.url);
  });
}
template <class W>
void write_value(W& w, const WeeklyCfg& p) {
  write_record<kWeeklyKeys>(w, p, [](W& w, const WeeklyCfg& p, std::size_t i) {
    if (i == 1) return write_value(w, p.hours);
    write_value(w, i == 0 ? p.label : p.note);
  });
}
template <class W>
void write_value(W& w, const RateBand& r) {
  write_record<kRateKeys>(w, r, [](W& w, const RateBand& r, std::size_t i) {
    if (i == 0) return write_value(w, r.fromWeek);
    write_value(w, i == 1 ? r.term : r.summer);
  });
}
template <class W>
void write_value(W& w, const TopicCfg& t) {
  write_record<kTopicKeys>(w, t, [](W& w, const TopicCfg& t, std::size_t i) {
    switch (i) {
      case 0: return write_value(w, t.code);
      case 1: return write_value(w, t.title);
      case 2: return write_value(w, t.hours);
      case 3: return write_value(w, t.url);
      case 4: return write_value(w, t.objectives);
      case 5: return write_value(w, t.watch);
      default: return write_value(w, t.videos);
    }
  });
}
template <class W>
void write_value(W& w, const SubjectCfg& s) {
  write_record<kSubjectKeys>(w, s, [](W& w, const SubjectCfg& s, std::size_t i) {
    switch (i) {
      case 0: return write_value(w, s.id);
      case 1: return write_value(w, s.name);
      case 2: return write_value(w, s.full);
      case 3: return write_value(w, s.color);
      case 4: return write_value(w, s.papers);
      case 5: return write_value(w, s.spec);
      case 6: return write_value(w, s.sections);
      case 7: return write_value(w, s.topics);
      case 8: return write_value(w, s.rates);
      case 9: return write_value(w, s.resources);
      case 10: return write_value(w, s.pace);
      default: return write_value(w, s.weekly);
    }
  });
}
template <class W>
void write_value(W& w, const BlockCfg& b) {
  write_record<kBlockKeys>(w, b, [](W& w, const BlockCfg& b, std::size_t i) {
    switch (i) {
      case 0: return write_value(w, b.start);
      case 1: return write_value(w, b.weeks);
      case 2: return write_value(w, b.kind);
      case 3: return write_value(w, b.label);
      case 4: return write_value(w, b.year);
      default: return write_value(w, b.block);
    }
  });
}
template <class W>
void write_value(W& w, const PlanConfig& c) {
  write_record<kConfigKeys>(w, c, [](W& w, const PlanConfig& c, std::size_t i) {
    switch (i) {
      case 0: return write_value(w, c.subjects);
      case 1: return write_value(w, c.blocks);
      default: return write_value(w, c.reviewGaps);
    }
  });
}

template <class W, class T>
void write_value(W& w, const std::vector<T>& items) {
  w.open('[');
  for (const auto& item : items) {
    w.item();
    write_value(w, item);
  }
  w.close(']');
}

// Measures, reserves, then writes: one buffer, no growth unless a text needs escapes.
template <bool ForFile>
std::string config_text(const PlanConfig& config) {
  json_text::SizeSink size;
  DocWriter<json_text::SizeSink, ForFile> measure(size);
  write_value(measure, config);
  std::string out;
  out.reserve(size.size());
  json_text::TextSink text(out);
  DocWriter<json_text::TextSink, ForFile> writer(text);
  write_value(writer, config);
  text.finish();
  return out;
}

}  // namespace

Result<PlanConfig> plan_config_from_text(std::string_view text) {
  {
    PlanConfig config;
    TextReader reader(text);
    if (reader.document(config)) return config;
  }
  auto value = parse_json_text(text);
  if (!value) return fail(kNotJsonText);
  return plan_config_from_value(*value);
}

std::string plan_config_to_text(const PlanConfig& config) { return config_text<false>(config); }

std::string plan_config_file_text(const PlanConfig& config) { return config_text<true>(config); }

}  // namespace orvane
