#include "config/normalize.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/json_files.hpp"
#include "core/text.hpp"

namespace orvane {

namespace {

// A value that is not finite counts as 0, so every clamp lands in its range.
double clamp_hours(double value, double lo, double hi) {
  if (!std::isfinite(value)) value = 0;
  return std::clamp(value, lo, hi);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_video_id(std::string_view text) {
  if (text.size() != 11) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The text up to the first of "?", "&" or "#".
std::string_view before_query(std::string_view text) { return text.substr(0, text.find_first_of("?&#")); }

std::optional<std::string_view> video_id_in_link(std::string_view link) {
  std::string_view rest;
  if (starts_with(link, "https://")) {
    rest = link.substr(8);
  } else if (starts_with(link, "http://")) {
    rest = link.substr(7);
  } else {
    return std::nullopt;
  }
  if (starts_with(rest, "www.")) {
    rest.remove_prefix(4);
  } else if (starts_with(rest, "m.")) {
    rest.remove_prefix(2);
  }
  if (starts_with(rest, "youtu.be/")) return before_query(rest.substr(9));
  std::string_view path;
  if (starts_with(rest, "youtube.com/")) {
    path = rest.substr(12);
  } else if (starts_with(rest, "youtube-nocookie.com/")) {
    path = rest.substr(21);
  } else {
    return std::nullopt;
  }
  if (starts_with(path, "watch?")) {
    std::string_view query = path.substr(6);
    // Only "&" ends a parameter here, so a fragment straight after the id stays in it.
    while (true) {
      auto amp = query.find('&');
      auto piece = query.substr(0, amp);
      if (starts_with(piece, "v=")) return piece.substr(2);
      if (amp == std::string_view::npos) return std::nullopt;
      query.remove_prefix(amp + 1);
    }
  }
  auto slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto second = path.substr(slash + 1);
  return before_query(second.substr(0, second.find('/')));
}

bool is_web_link(std::string_view text) { return starts_with(text, "https://") || starts_with(text, "http://"); }

// A link made what normalize_link makes it, in place: most need no change, and are not copied.
void normalize_link_in(std::string& link) {
  if (trim(link).size() != link.size() || !is_web_link(link)) link = normalize_link(link);
}

template <class T, class Pred>
void remove_if(std::vector<T>& items, Pred pred) {
  items.erase(std::remove_if(items.begin(), items.end(), pred), items.end());
}

void normalize_subject(SubjectCfg& subject) {
  subject.color = normalize_color(subject.color);
  remove_if(subject.topics, [](const TopicCfg& t) { return is_blank(t.title); });
  for (auto& topic : subject.topics) {
    topic.hours = clamp_hours(topic.hours, 0.5, 40);
    normalize_link_in(topic.url);
    remove_if(topic.objectives, [](const std::string& o) { return is_blank(o); });
    remove_if(topic.videos, [](VideoCfg& v) { return !normalize_video(v); });
  }
  if (subject.sections.empty()) subject.sections = {"Past papers"};
  remove_if(subject.rates, [](const RateBand& r) { return r.fromWeek == 0; });
  for (auto& band : subject.rates) {
    band.term = clamp_hours(band.term, 0, 40);
    band.summer = clamp_hours(band.summer, 0, 40);
  }
  std::stable_sort(subject.rates.begin(), subject.rates.end(),
                   [](const RateBand& a, const RateBand& b) { return a.fromWeek < b.fromWeek; });
  if (subject.rates.empty()) subject.rates = {RateBand{1, 1.0, 0.5}};
  if (subject.pace != "school") subject.pace = "ahead";
  for (auto& piece : subject.weekly) piece.hours = clamp_hours(piece.hours, 0.25, 10);
  remove_if(subject.weekly, [](const WeeklyCfg& w) { return is_blank(w.label); });
  for (auto& link : subject.resources) normalize_link_in(link.url);
  remove_if(subject.resources, [](const ResourceLink& r) { return r.url.empty() || is_blank(r.label); });
}

BlockCfg block(const char* start, std::uint32_t weeks, const char* kind, const char* label, std::uint8_t year,
               const char* code) {
  return BlockCfg{start, weeks, kind, label, year, code};
}

}  // namespace

const std::vector<BlockCfg>& default_blocks() {
  static const std::vector<BlockCfg> blocks = {
      block("2026-09-07", 7, "term", "Autumn 1", 10, "A1"),
      block("2026-10-26", 1, "half", "October half-term", 10, "H"),
      block("2026-11-02", 7, "term", "Autumn 2", 10, "A2"),
      block("2026-12-21", 2, "holiday", "Christmas holiday", 10, "H"),
      block("2027-01-04", 6, "term", "Spring 1", 10, "S1"),
      block("2027-02-15", 1, "half", "February half-term", 10, "H"),
      block("2027-02-22", 5, "term", "Spring 2", 10, "S2"),
      block("2027-03-29", 2, "holiday", "Easter holiday", 10, "H"),
      block("2027-04-12", 7, "term", "Summer 1", 10, "U1"),
      block("2027-05-31", 1, "half", "May half-term", 10, "H"),
      block("2027-06-07", 6, "term", "Summer 2", 10, "U2"),
      block("2027-07-19", 7, "summer", "Summer holiday", 10, "H"),
      block("2027-09-06", 7, "term", "Autumn 1", 11, "A1"),
      block("2027-10-25", 1, "half", "October half-term", 11, "H"),
      block("2027-11-01", 7, "term", "Autumn 2", 11, "A2"),
      block("2027-12-20", 2, "holiday", "Christmas holiday", 11, "H"),
      block("2028-01-03", 6, "term", "Spring 1", 11, "S1"),
      block("2028-02-14", 1, "half", "February half-term", 11, "H"),
      block("2028-02-21", 6, "term", "Spring 2", 11, "S2"),
      block("2028-04-03", 2, "holiday", "Easter holiday", 11, "H"),
      block("2028-04-17", 3, "term", "Summer 1", 11, "U1"),
      block("2028-05-08", 7, "exam", "Exam season", 11, "X"),
  };
  return blocks;
}

const std::vector<std::uint32_t>& default_review_gaps() {
  static const std::vector<std::uint32_t> gaps = {7, 21, 56};
  return gaps;
}

std::string normalize_link(std::string_view text) {
  auto trimmed = trim(text);
  if (is_web_link(trimmed)) return std::string(trimmed);
  return {};
}

std::string normalize_color(std::string_view text) {
  auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  auto is_name = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; };
  if ((text.size() == 4 || text.size() == 7) && text[0] == '#' &&
      std::all_of(text.begin() + 1, text.end(), is_hex)) {
    return std::string(text);
  }
  constexpr std::string_view open = "var(--";
  if (text.size() > open.size() + 1 && starts_with(text, open) && text.back() == ')' &&
      std::all_of(text.begin() + open.size(), text.end() - 1, is_name)) {
    return std::string(text);
  }
  return {};
}

bool normalize_video(VideoCfg& video) {
  auto link = trim(video.url);
  std::string_view id = link;
  if (!is_video_id(link)) {
    auto found = video_id_in_link(link);
    if (!found || !is_video_id(*found)) return false;
    id = *found;
  }
  video.url = std::string(id);
  video.title = std::string(trim(video.title));
  return true;
}

void normalize_plan_config(PlanConfig& config) {
  remove_if(config.subjects, [](const SubjectCfg& s) { return is_blank(s.id); });
  for (auto& subject : config.subjects) normalize_subject(subject);
  remove_if(config.blocks, [](const BlockCfg& b) { return b.weeks == 0 || !parse_ymd(b.start); });
  if (config.blocks.empty()) config.blocks = default_blocks();
  std::stable_sort(config.blocks.begin(), config.blocks.end(),
                   [](const BlockCfg& a, const BlockCfg& b) { return a.start < b.start; });
  if (config.reviewGaps.empty()) config.reviewGaps = default_review_gaps();
}

}  // namespace orvane
