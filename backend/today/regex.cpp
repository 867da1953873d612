#include "today/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace orvane {

namespace {

// One match context for every search: it only carries the limit and is never changed after set-up.
const pcre2_match_context* limit_context() {
  static pcre2_match_context* context = [] {
    pcre2_match_context* made = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(made, kRegexMatchLimit);
    return made;
  }();
  return context;
}

struct MatchData {
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  pcre2_match_data* data;
};

}  // namespace

Regex::Regex(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                        PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (!code_) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::logic_error(std::string("bad pattern: ") + reinterpret_cast<const char*>(message));
  }
}

Regex::~Regex() { pcre2_code_free(code_); }

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t from) const {
  if (from > text.size()) return std::nullopt;
  MatchData match(code_);
  int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, match.data,
                       const_cast<pcre2_match_context*>(limit_context()));
  if (rc <= 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
  std::uint32_t pairs = pcre2_get_ovector_count(match.data);
  RegexMatch out;
  out.start = ovector[0];
  out.end = ovector[1];
  for (std::uint32_t i = 1; i < pairs; ++i) {
    if (static_cast<int>(i) < rc && ovector[2 * i] != PCRE2_UNSET)
      out.groups.emplace_back(ovector[2 * i], ovector[2 * i + 1]);
    else
      out.groups.emplace_back(std::string_view::npos, std::string_view::npos);
  }
  return out;
}

std::vector<RegexMatch> Regex::find_all(std::string_view text) const {
  std::vector<RegexMatch> out;
  std::size_t from = 0;
  while (auto match = find(text, from)) {
    from = match->end;
    if (match->end == match->start) {
      // An empty match: step over one whole character.
      ++from;
      while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    }
    out.push_back(std::move(*match));
  }
  return out;
}

std::string Regex::replace_all(std::string_view text, std::string_view with) const {
  std::string out;
  std::size_t kept = 0;
  for (const auto& match : find_all(text)) {
    out.append(text.substr(kept, match.start - kept));
    out.append(with);
    kept = match.end;
  }
  out.append(text.substr(kept));
  return out;
}

std::string Regex::replace_first(std::string_view text, std::string_view with) const {
  auto match = find(text);
  if (!match) return std::string(text);
  std::string out(text.substr(0, match->start));
  out.append(with);
  out.append(text.substr(match->end));
  return out;
}

}  // namespace orvane
