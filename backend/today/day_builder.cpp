#include "today/day_builder.hpp"

#include <algorithm>
#include <set>

#include "core/text.hpp"
#include "today/patterns.hpp"

namespace orvane {

using std::chrono::days;

std::string clean_subject(std::string_view subject) {
  std::string cleaned(trim(day_regexes().reply_prefix.replace_first(subject, "")));
  return cleaned.empty() ? "(no subject)" : cleaned;
}

void push_deadline(Date cut_off, std::vector<Deadline>& deadlines, Deadline deadline,
                   std::vector<std::string>& used_keys) {
  auto date = date_prefix(deadline.date);
  if (!date || *date < cut_off) return;
  std::string key = key_text(deadline.title) + "|" + deadline.date;
  if (std::find(used_keys.begin(), used_keys.end(), key) != used_keys.end()) return;
  used_keys.push_back(std::move(key));
  deadlines.push_back(std::move(deadline));
}

Context build_day(const OutlookDay& day, Date today, const std::string& fetchedAt) {
  const DayRegexes& re = day_regexes();
  const Date cut_off = today - days(7);
  Context out;
  out.fetchedAt = fetchedAt;
  out.mailsScanned = day.mails.size();
  std::vector<std::string> deadline_keys;
  std::vector<std::string> assignment_keys;

  std::vector<const OutlookMail*> mails;
  for (const auto& mail : day.mails)
    if (!re.auto_reply_subject.matches(mail.subject)) mails.push_back(&mail);
  std::stable_sort(mails.begin(), mails.end(),
                   [](const OutlookMail* a, const OutlookMail* b) { return a->received > b->received; });

  for (const OutlookMail* mail : mails) {
    if (is_teams_notification(*mail)) {
      add_assignment(out.assignments, make_assignment(*mail, today), assignment_keys);
      continue;
    }
    if (mail->bulk || mail->links > kMaxMailLinks) continue;
    std::string title = clean_subject(mail->subject);
    if (mail->taskDue && date_prefix(*mail->taskDue)) {
      push_deadline(cut_off, out.deadlines,
                    {"flag:" + mail->entryId, title, ymd_text(*date_prefix(*mail->taskDue)), "flag", mail->sender, ""},
                    deadline_keys);
      continue;
    }
    if (auto due = find_due_date(*mail, today)) {
      push_deadline(cut_off, out.deadlines,
                    {"mail:" + mail->entryId, title, ymd_text(due->date), "email", mail->sender, due->snippet},
                    deadline_keys);
      continue;
    }
    auto received = date_prefix(mail->received);
    bool recent = received && *received >= cut_off;
    if (!(mail->unread || mail->flagged || recent) || out.actions.size() >= kMaxActions) continue;
    std::string text = mail->subject + "\n" + mail->body;
    auto match = re.request_phrase.find(text);
    if (!match) continue;
    std::string snippet = match->start < mail->subject.size() ? snippet_around(mail->body, 0, 0)
                                                              : snippet_around(text, match->start, match->end);
    out.actions.push_back({"mail:" + mail->entryId, title, mail->sender, mail->received, snippet, mail->unread});
  }

  for (const auto& event : day.events) {
    if (!re.test_or_exam.matches(event.subject)) continue;
    auto start = date_prefix(event.start);
    if (!start) continue;
    push_deadline(cut_off, out.deadlines, {"cal:" + event.id, event.subject, ymd_text(*start), "calendar", event.location, ""},
                  deadline_keys);
  }

  for (const auto& task : day.tasks) {
    auto due = task.due ? date_prefix(*task.due) : std::nullopt;
    if (due) {
      push_deadline(cut_off, out.deadlines, {"task:" + task.entryId, task.subject, ymd_text(*due), "task", "Outlook task", ""},
                    deadline_keys);
    } else if (out.actions.size() < kMaxActions) {
      out.actions.push_back({"task:" + task.entryId, task.subject, "Outlook task", "", "", false});
    }
  }

  std::stable_sort(out.deadlines.begin(), out.deadlines.end(), [](const Deadline& a, const Deadline& b) {
    return a.date != b.date ? a.date < b.date : a.title < b.title;
  });
  sort_assignments(out.assignments);

  out.events = day.events;
  for (auto& event : out.events) event.body.clear();
  std::stable_sort(out.events.begin(), out.events.end(),
                   [](const Event& a, const Event& b) { return a.start < b.start; });

  for (const OutlookMail* mail : mails) {
    bool behind_assignment = std::any_of(out.assignments.begin(), out.assignments.end(),
                                         [&](const Assignment& a) { return a.id == "mail:" + mail->entryId; });
    if ((mail->bulk || mail->links > kMaxMailLinks) && !behind_assignment) continue;
    out.inbox.push_back({"mail:" + mail->entryId, clean_subject(mail->subject), mail->sender, mail->received,
                         mail->unread, mail->flagged, snippet_around(mail->body, 0, 0)});
  }

  std::set<std::string> pointed_at;
  auto gather = [&](const std::string& id) {
    if (id.starts_with("mail:") || id.starts_with("flag:")) pointed_at.insert(id.substr(5));
  };
  for (const auto& d : out.deadlines) gather(d.id);
  for (const auto& a : out.actions) gather(a.id);
  for (const auto& a : out.assignments) gather(a.id);
  for (const auto& m : out.inbox) gather(m.id);
  for (const auto& mail : day.mails)
    if (pointed_at.count(mail.entryId)) out.emails[mail.entryId] = {mail.subject, mail.sender, mail.received, mail.body};
  return out;
}

}  // namespace orvane
