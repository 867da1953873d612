#include "config/calendar.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "platform/clock.hpp"

namespace orvane {

namespace {

using std::chrono::days;
using std::chrono::weekday;
using std::chrono::year_month_day;

Date ymd(int y, unsigned m, unsigned d) {
  return Date(std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d});
}

// Days since Monday: 0 for a Monday, 6 for a Sunday.
unsigned days_after_monday(Date date) { return weekday(date).iso_encoding() - 1; }

}  // namespace

std::optional<Date> to_date(const Ymd& value) {
  // Well inside the range chrono counts, with room for a plan's weeks after it.
  if (value.year < -30000 || value.year > 30000) return std::nullopt;
  year_month_day date{std::chrono::year{value.year}, std::chrono::month{value.month}, std::chrono::day{value.day}};
  if (!date.ok()) return std::nullopt;
  return Date(date);
}

std::optional<Date> parse_date(std::string_view text) {
  auto parsed = parse_ymd(text);
  if (!parsed) return std::nullopt;
  return to_date(*parsed);
}

std::string date_text(Date date) {
  year_month_day ymd{date};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

Date local_today(const platform::Clock& clock) {
  std::tm tm = platform::local_tm(clock.now());
  return ymd(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday));
}

Date monday_on_or_before(Date date) { return date - days(days_after_monday(date)); }

Date monday_on_or_after(Date date) {
  unsigned after = days_after_monday(date);
  return after == 0 ? date : date + days(7 - after);
}

Date last_monday_of_month(int year, unsigned month) {
  Date last{std::chrono::year{year} / std::chrono::month{month} / std::chrono::last};
  return monday_on_or_before(last);
}

Date easter_sunday(int year) {
  int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
  int f = (b + 8) / 25, g = (b - f + 1) / 3;
  int h = (19 * a + b - d - g + 15) % 30;
  int i = c / 4, k = c % 4;
  int l = (32 + 2 * e + 2 * i - h - k) % 7;
  int m = (a + 11 * h + 22 * l) / 451;
  int n = h + l - 7 * m + 114;
  return ymd(year, static_cast<unsigned>(n / 31), static_cast<unsigned>(n % 31 + 1));
}

int school_start_year(Date date) {
  year_month_day ymd{date};
  int year = static_cast<int>(ymd.year());
  return static_cast<unsigned>(ymd.month()) >= 8 ? year : year - 1;
}

std::uint8_t year_group(int school_year, int exam_year) {
  long long group = static_cast<long long>(school_year) + 12 - exam_year;
  return static_cast<std::uint8_t>(std::clamp<long long>(group, 7, 11));
}

void push_block(std::vector<BlockCfg>& blocks, Date start, Date end, const char* kind, const char* label,
                std::uint8_t year, const char* code) {
  auto span = (end - start).count();
  if (span < 7) return;
  blocks.push_back(BlockCfg{date_text(start), static_cast<std::uint32_t>(span / 7), kind, label, year, code});
}

bool trim_block_to_week(Date monday, BlockCfg& block) {
  auto start = parse_date(block.start);
  if (!start) return false;
  Date end = *start + days(7LL * block.weeks);
  if (end <= monday) return false;
  if (*start >= monday) return true;
  block.start = date_text(monday);
  block.weeks = static_cast<std::uint32_t>((end - monday).count() / 7);
  return true;
}

std::vector<BlockCfg> school_calendar(Date today, int exam_year) {
  const Date this_monday = monday_on_or_before(today);
  const int first = school_start_year(this_monday);
  std::vector<BlockCfg> blocks;
  if (first >= exam_year || static_cast<long long>(exam_year) - first > kMaxSchoolYearsAhead) return blocks;
  for (int y = first; y < exam_year; ++y) {
    const int n = y + 1;
    const std::uint8_t group = year_group(y, exam_year);
    const Date a = monday_on_or_after(ymd(y, 9, 2));
    const Date o = last_monday_of_month(y, 10);
    const Date c = monday_on_or_before(ymd(y, 12, 21));
    const Date j = c + days(14);
    const Date f = monday_on_or_before(ymd(n, 2, 15));
    const Date p = monday_on_or_before(easter_sunday(n));
    const Date q = p + days(14);
    push_block(blocks, a, o, "term", "Autumn 1", group, "A1");
    push_block(blocks, o, o + days(7), "half", "October half-term", group, "H");
    push_block(blocks, o + days(7), c, "term", "Autumn 2", group, "A2");
    push_block(blocks, c, j, "holiday", "Christmas holiday", group, "H");
    push_block(blocks, j, f, "term", "Spring 1", group, "S1");
    push_block(blocks, f, f + days(7), "half", "February half-term", group, "H");
    push_block(blocks, f + days(7), p, "term", "Spring 2", group, "S2");
    push_block(blocks, p, q, "holiday", "Easter holiday", group, "H");
    if (y == exam_year - 1) {
      const Date w = monday_on_or_after(ymd(exam_year, 5, 1)) + days(7);
      push_block(blocks, q, w, "term", "Summer 1", group, "U1");
      push_block(blocks, w, w + days(49), "exam", "Exam season", group, "X");
      break;
    }
    const Date k = last_monday_of_month(n, 5);
    const Date u = monday_on_or_before(ymd(n, 7, 20));
    const Date next = monday_on_or_after(ymd(n, 9, 2));
    push_block(blocks, q, k, "term", "Summer 1", group, "U1");
    push_block(blocks, k, k + days(7), "half", "May half-term", group, "H");
    push_block(blocks, k + days(7), u, "term", "Summer 2", group, "U2");
    push_block(blocks, u, next, "summer", "Summer holiday", group, "H");
  }
  std::erase_if(blocks, [&](BlockCfg& block) { return !trim_block_to_week(this_monday, block); });
  return blocks;
}

Result<std::vector<BlockCfg>> calendar_template(Date today, int exam_year) {
  const int first = school_start_year(monday_on_or_before(today));
  if (static_cast<long long>(exam_year) - first > kMaxSchoolYearsAhead)
    return fail(fmt::format("Choose an exam year no more than {} years ahead.", kMaxSchoolYearsAhead));
  return school_calendar(today, exam_year);
}

Reply blocks_reply(const std::vector<BlockCfg>& blocks) {
  Reply out = Reply::array();
  for (const auto& block : blocks) out.push_back(block_cfg_reply(block));
  return out;
}

void register_calendar_commands(Dispatcher& dispatcher) {
  dispatcher.add("calendar_template", Runs::main, {integer_arg("examYear")},
                 [](App& app, const Args& args) -> Result<Reply> {
                   auto blocks = calendar_template(local_today(*app.clock), args.integer(0));
                   if (!blocks) return fail(blocks.error());
                   return blocks_reply(*blocks);
                 });
}

}  // namespace orvane
