// Reading due dates out of school mail ("14th March", "14/3", "by Friday",
// "next Tuesday", "tomorrow", "end of the week"), and the small text helpers
// the day lists share: the duplicate key and the snippet maker.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "today/outlook_day.hpp"

namespace orvane {

using Date = std::chrono::sys_days;

struct DueDate {
  Date date;
  std::string snippet;
};

// The one date the mail most plausibly sets as a deadline, with the words around it.
std::optional<DueDate> find_due_date(const OutlookMail& mail, Date today);

// Month 1 to 12 from a month word's first three letters.
std::optional<unsigned> month_from_name(std::string_view word);

// The coming `weekday` (Monday 0 to Sunday 6) from `reference`; with `next`, one in the following week.
Date next_weekday(Date reference, unsigned weekday, bool next);

// A day and month (and maybe a year) as a date near `reference`; none when it does not exist.
std::optional<Date> date_from_parts(unsigned day, unsigned month, std::optional<int> year, Date reference);

// The duplicate key: ASCII capitals lowered, every character that is neither a letter nor a number dropped.
std::string key_text(std::string_view text);

// The words around bytes start..end of UTF-8 text, white space collapsed, "…" where cut.
std::string snippet_around(std::string_view text, std::size_t start, std::size_t end);

// The date in a text's first ten bytes ("%Y-%m-%d"), or none.
std::optional<Date> date_prefix(std::string_view text);

// A date as "%Y-%m-%d".
std::string ymd_text(Date date);

// The text with ASCII capitals lowered (other characters as they are).
std::string ascii_lower(std::string_view text);

// Every run of white space and zero-width characters made one space.
std::string collapse_space(std::string_view text);

}  // namespace orvane
