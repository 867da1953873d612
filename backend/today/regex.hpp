// A compiled PCRE2 pattern (UTF and Unicode properties on) with the few searches
// the day pipeline needs. Offsets are byte offsets into UTF-8 text. Every search
// runs under a match limit, so a pathological mail cannot stall a read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace orvane {

struct RegexMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  // Byte ranges of the capture groups, 1-based in `groups[i - 1]`; an unset group is npos..npos.
  std::vector<std::pair<std::size_t, std::size_t>> groups;
  bool has(std::size_t group) const {
    return group >= 1 && group <= groups.size() && groups[group - 1].first != std::string_view::npos;
  }
  std::string_view group(std::string_view text, std::size_t group) const {
    if (!has(group)) return {};
    return text.substr(groups[group - 1].first, groups[group - 1].second - groups[group - 1].first);
  }
};

class Regex {
 public:
  // Compiling a pattern of ours cannot fail; a fault in one is a programming error (throws).
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The first match at or after byte `from`; a search that hits the match limit finds nothing.
  std::optional<RegexMatch> find(std::string_view text, std::size_t from = 0) const;
  bool matches(std::string_view text) const { return find(text).has_value(); }
  // Every non-overlapping match, left to right.
  std::vector<RegexMatch> find_all(std::string_view text) const;
  // The text with every match (or only the first) replaced by `with`.
  std::string replace_all(std::string_view text, std::string_view with) const;
  std::string replace_first(std::string_view text, std::string_view with) const;

 private:
  pcre2_real_code_8* code_ = nullptr;
};

// The most backtracking steps one search may take.
inline constexpr unsigned kRegexMatchLimit = 1'000'000;

}  // namespace orvane
