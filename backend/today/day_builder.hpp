// The day builder: one read of Outlook in, the day's Context out. Drops
// automatic replies, hands Teams notification mails to the assignment maker,
// finds deadlines and requests in the other mails, picks tests and exams out of
// the calendar, turns tasks into deadlines or requests, and keeps a short inbox
// with copies of the mails the lists point at. Pure: no input or output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "today/context.hpp"
#include "today/due_dates.hpp"
#include "today/outlook_day.hpp"

namespace orvane {

inline constexpr std::size_t kMaxActions = 12;
inline constexpr std::uint32_t kMaxMailLinks = 5;
inline constexpr std::size_t kMaxAssignments = 20;
inline constexpr std::size_t kMaxAssignmentLinks = 8;
inline constexpr std::size_t kMaxDescription = 320;

Context build_day(const OutlookDay& day, Date today, const std::string& fetchedAt);

// The subject without its leading RE:/FW: run, trimmed; "(no subject)" when nothing is left.
std::string clean_subject(std::string_view subject);

// Adds the deadline unless its date does not parse, it is before `cut_off`, or its key was used.
void push_deadline(Date cut_off, std::vector<Deadline>& deadlines, Deadline deadline,
                   std::vector<std::string>& used_keys);

// Teams notifications: the mail's links point at the Teams web app, or its body has a Teams action phrase.
bool is_teams_notification(const OutlookMail& mail);

// The assignment a Teams notification mail announces.
Assignment make_assignment(const OutlookMail& mail, Date today);

// Appends the assignment unless its title's key was used or the list is full.
void add_assignment(std::vector<Assignment>& assignments, Assignment assignment, std::vector<std::string>& used_keys);

// Dated assignments first by due date, then the rest newest first (stable).
void sort_assignments(std::vector<Assignment>& assignments);

// The host of a web address, lowered, without user, port or path; empty when it has none.
std::string url_host(std::string_view url);

}  // namespace orvane
