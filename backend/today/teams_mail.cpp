// Teams assignments announced by notification mail.
#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "today/day_builder.hpp"
#include "today/patterns.hpp"

namespace orvane {

namespace {

// Known hosts, matched against a link's parsed host (equal, or a subdomain), never against its text.
constexpr std::array<std::string_view, 2> kTeamsHosts = {"teams.microsoft.com", "teams.cloud.microsoft"};
constexpr std::array<std::string_view, 5> kFileStoreHosts = {"sharepoint.com", "onedrive.live.com", "onedrive.com",
                                                             "1drv.ms", "view.officeapps.live.com"};
constexpr std::array<std::string_view, 3> kMicrosoftLinkHosts = {"aka.ms", "go.microsoft.com",
                                                                 "support.microsoft.com"};

template <std::size_t N>
bool host_in(std::string_view host, const std::array<std::string_view, N>& known) {
  for (auto name : known)
    if (host == name || (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.'))
      return true;
  return false;
}

// Trims quotes (straight and curly) and spaces from both ends.
std::string_view trim_quotes(std::string_view text) {
  static constexpr std::string_view kQuotes[] = {"'", "\"", " ", "\u2018", "\u2019", "\u201C", "\u201D"};
  for (bool again = true; again && !text.empty();) {
    again = false;
    for (auto q : kQuotes) {
      if (text.starts_with(q)) text.remove_prefix(q.size()), again = true;
      if (text.ends_with(q)) text.remove_suffix(q.size()), again = true;
    }
  }
  return text;
}

void title_and_course(std::string_view subject, Assignment& out) {
  std::string t(trim(day_regexes().reply_prefix.replace_first(subject, "")));
  std::string_view title = t;
  std::string_view course;
  std::string lowered = ascii_lower(t);
  if (auto at = lowered.find("new assignment"); at != std::string::npos) {
    std::string_view rest = trim_start(std::string_view(t).substr(at + 14));
    auto colon_split = [&](std::string_view s, bool with_course) {
      auto colon = s.find(':');
      if (colon == std::string_view::npos) {
        title = trim(s);
      } else {
        if (with_course) course = trim(s.substr(0, colon));
        title = trim(s.substr(colon + 1));
      }
    };
    if (rest.starts_with("in ") || rest.starts_with("In "))
      colon_split(rest.substr(3), true);
    else
      colon_split(rest, false);
  }
  if (auto due = ascii_lower(title).find(" is due"); due != std::string::npos) title = trim(title.substr(0, due));
  title = trim_quotes(title);
  out.title = title.empty() ? t : std::string(title);
  out.course = std::string(course);
}

std::string description_of(std::string_view body) {
  const DayRegexes& re = day_regexes();
  std::string joined;
  std::size_t at = 0;
  while (at <= body.size()) {
    std::size_t next = body.find('\n', at);
    if (next == std::string_view::npos) next = body.size();
    std::string_view line = body.substr(at, next - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    at = next + 1;
    if (line.empty() || line.starts_with("http") || re.notification_boilerplate.matches(line)) continue;
    if (!joined.empty()) joined += ' ';
    joined += line;
  }
  std::string text = collapse_space(trim(re.link_url.replace_all(joined, "")));
  if (code_point_count(text) <= kMaxDescription) return text;
  std::string_view cut = cut_code_points(text, kMaxDescription);
  if (auto space = cut.rfind(' '); space != std::string_view::npos) cut = cut.substr(0, space);
  return std::string(cut) + "\u2026";
}

std::optional<Link> classify_link(std::string url) {
  std::string host = url_host(url);
  std::string lowered = ascii_lower(url);
  if (host_in(host, kTeamsHosts)) return Link{"Open in Teams", url};
  if (host_in(host, kFileStoreHosts)) {
    std::string_view path = url;
    path = path.substr(0, path.find_first_of("?#"));
    std::string_view segment = path.substr(path.rfind('/') + 1);
    std::string label = "Attached file";
    if (!segment.empty() && segment.find('.') != std::string_view::npos) {
      label.clear();
      for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment.substr(i, 3) == "%20") {
          label += ' ';
          i += 2;
        } else {
          label += segment[i];
        }
      }
    }
    return Link{label, url};
  }
  if (host_in(host, kMicrosoftLinkHosts) || lowered.find("privacy") != std::string::npos) return std::nullopt;
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return std::nullopt;
  std::string_view label = std::string_view(url).substr(scheme + 3);
  label = label.substr(0, label.find('/'));
  if (label.starts_with("www.")) label.remove_prefix(4);
  return Link{std::string(label), url};
}

}  // namespace

std::string url_host(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#\\"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (auto colon = rest.find(':'); colon != std::string_view::npos) rest = rest.substr(0, colon);
  while (rest.ends_with('.')) rest.remove_suffix(1);
  return ascii_lower(rest);
}

bool is_teams_notification(const OutlookMail& mail) {
  const DayRegexes& re = day_regexes();
  if (re.teams_boilerplate.matches(mail.body)) return true;
  if (!re.teams_subject.matches(mail.subject)) return false;
  for (const auto& link : re.link_url.find_all(mail.body))
    if (host_in(url_host(std::string_view(mail.body).substr(link.start, link.end - link.start)), kTeamsHosts))
      return true;
  return false;
}

Assignment make_assignment(const OutlookMail& mail, Date today) {
  Assignment out;
  title_and_course(mail.subject, out);
  out.id = "mail:" + mail.entryId;
  out.received = mail.received;
  out.unread = mail.unread;
  if (auto due = find_due_date(mail, today)) out.due = ymd_text(due->date);
  out.description = description_of(mail.body);
  for (const auto& match : day_regexes().link_url.find_all(mail.body)) {
    std::string url(std::string_view(mail.body).substr(match.start, match.end - match.start));
    while (!url.empty() && std::string_view(".,)>").find(url.back()) != std::string_view::npos) url.pop_back();
    if (std::any_of(out.links.begin(), out.links.end(), [&](const Link& l) { return l.url == url; })) continue;
    if (auto link = classify_link(url)) out.links.push_back(std::move(*link));
    if (out.links.size() == kMaxAssignmentLinks) break;
  }
  return out;
}

void add_assignment(std::vector<Assignment>& assignments, Assignment assignment, std::vector<std::string>& used_keys) {
  std::string key = key_text(assignment.title);
  if (std::find(used_keys.begin(), used_keys.end(), key) != used_keys.end()) return;
  if (assignments.size() >= kMaxAssignments) return;
  used_keys.push_back(std::move(key));
  assignments.push_back(std::move(assignment));
}

void sort_assignments(std::vector<Assignment>& assignments) {
  std::stable_sort(assignments.begin(), assignments.end(), [](const Assignment& a, const Assignment& b) {
    if (a.due.has_value() != b.due.has_value()) return a.due.has_value();
    if (a.due) return *a.due < *b.due;
    return a.received > b.received;
  });
}

}  // namespace orvane
