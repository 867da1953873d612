#include "today/context.hpp"

#include <fmt/format.h>

namespace orvane {

namespace {

// One writer for both forms: Reply keeps the order written here, Json sorts the keys.
template <class J>
J item_json(const AiItem& item) {
  J out = J::object();
  out["id"] = item.id;
  out["line"] = item.line;
  out["when"] = item.when;
  return out;
}

template <class J>
J plan_json(const AiPlan& plan) {
  J out = J::object();
  out["now"] = J::array();
  for (const auto& item : plan.now) out["now"].push_back(item_json<J>(item));
  out["later"] = J::array();
  for (const auto& item : plan.later) out["later"].push_back(item_json<J>(item));
  return out;
}

template <class J>
J to_json(const Context& c) {
  J out = J::object();
  out["fetchedAt"] = c.fetchedAt;
  J events = J::array();
  for (const auto& e : c.events)
    events.push_back(J{{"id", e.id}, {"subject", e.subject}, {"start", e.start}, {"end", e.end},
                       {"allDay", e.allDay}, {"location", e.location}, {"body", e.body}});
  out["events"] = std::move(events);
  J deadlines = J::array();
  for (const auto& d : c.deadlines)
    deadlines.push_back(J{{"id", d.id}, {"title", d.title}, {"date", d.date}, {"source", d.source},
                          {"from", d.from}, {"snippet", d.snippet}});
  out["deadlines"] = std::move(deadlines);
  J actions = J::array();
  for (const auto& a : c.actions)
    actions.push_back(J{{"id", a.id}, {"title", a.title}, {"from", a.from}, {"received", a.received},
                        {"snippet", a.snippet}, {"unread", a.unread}});
  out["actions"] = std::move(actions);
  J assignments = J::array();
  for (const auto& a : c.assignments) {
    J links = J::array();
    for (const auto& l : a.links) links.push_back(J{{"label", l.label}, {"url", l.url}});
    J item = J::object();
    item["id"] = a.id;
    item["title"] = a.title;
    item["course"] = a.course;
    item["due"] = a.due ? J(*a.due) : J();
    item["description"] = a.description;
    item["links"] = std::move(links);
    item["received"] = a.received;
    item["unread"] = a.unread;
    assignments.push_back(std::move(item));
  }
  out["assignments"] = std::move(assignments);
  out["organised"] = c.organised ? plan_json<J>(*c.organised) : J();
  out["mailsScanned"] = c.mailsScanned;
  J inbox = J::array();
  for (const auto& m : c.inbox)
    inbox.push_back(J{{"id", m.id}, {"subject", m.subject}, {"from", m.from}, {"received", m.received},
                      {"unread", m.unread}, {"flagged", m.flagged}, {"snippet", m.snippet}});
  out["inbox"] = std::move(inbox);
  J emails = J::object();
  for (const auto& [id, e] : c.emails)
    emails[id] = J{{"subject", e.subject}, {"from", e.from}, {"received", e.received}, {"body", e.body}};
  out["emails"] = std::move(emails);
  if (c.error) out["error"] = *c.error;
  return out;
}

// Strict field readers: a missing required key, a wrong type or a stray null fails.
struct Reader {
  const Json& object;
  const char* record;

  Status missing(const char* key) const { return fail(fmt::format("missing field `{}` in {}", key, record)); }
  Status wrong(const char* key, const char* want) const {
    return fail(fmt::format("invalid type for `{}` in {}, expected {}", key, record, want));
  }
  const Json* find(const char* key) const {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
  }
  Status text(const char* key, std::string& into, bool required = true) const {
    const Json* v = find(key);
    if (!v) return required ? missing(key) : Status{};
    if (!v->is_string()) return wrong(key, "a string");
    into = v->get<std::string>();
    return {};
  }
  Status boolean(const char* key, bool& into, bool required = true) const {
    const Json* v = find(key);
    if (!v) return required ? missing(key) : Status{};
    if (!v->is_boolean()) return wrong(key, "a boolean");
    into = v->get<bool>();
    return {};
  }
  // Null counts as absent for the optional values.
  Status optional_text(const char* key, std::optional<std::string>& into) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return {};
    if (!v->is_string()) return wrong(key, "a string");
    into = v->get<std::string>();
    return {};
  }
  template <class T, class F>
  Status list(const char* key, std::vector<T>& into, F read_one, bool required = true) const {
    const Json* v = find(key);
    if (!v) return required ? missing(key) : Status{};
    if (!v->is_array()) return wrong(key, "a sequence");
    for (const auto& element : *v) {
      auto item = read_one(element);
      if (!item) return fail(item.error());
      into.push_back(std::move(*item));
    }
    return {};
  }
};

Status first_failure(std::initializer_list<Status> steps) {
  for (const auto& step : steps)
    if (!step) return step;
  return {};
}

#define ORVANE_READ_RECORD(Type, name, ...)                             \
  Result<Type> name(const Json& value) {                                \
    if (!value.is_object()) return fail("invalid type: expected struct " #Type); \
    Reader r{value, #Type};                                             \
    Type out;                                                           \
    auto status = first_failure({__VA_ARGS__});                         \
    if (!status) return fail(status.error());                           \
    return out;                                                         \
  }

ORVANE_READ_RECORD(Event, read_event, r.text("id", out.id), r.text("subject", out.subject), r.text("start", out.start),
                   r.text("end", out.end), r.boolean("allDay", out.allDay), r.text("location", out.location, false),
                   r.text("body", out.body, false))
ORVANE_READ_RECORD(Deadline, read_deadline, r.text("id", out.id), r.text("title", out.title), r.text("date", out.date),
                   r.text("source", out.source), r.text("from", out.from, false),
                   r.text("snippet", out.snippet, false))
ORVANE_READ_RECORD(Action, read_action, r.text("id", out.id), r.text("title", out.title),
                   r.text("from", out.from, false), r.text("received", out.received),
                   r.text("snippet", out.snippet, false), r.boolean("unread", out.unread, false))
ORVANE_READ_RECORD(Link, read_link, r.text("label", out.label), r.text("url", out.url))
ORVANE_READ_RECORD(Assignment, read_assignment, r.text("id", out.id), r.text("title", out.title),
                   r.text("course", out.course, false), r.optional_text("due", out.due),
                   r.text("description", out.description, false), r.list("links", out.links, read_link, false),
                   r.text("received", out.received), r.boolean("unread", out.unread, false))
ORVANE_READ_RECORD(InboxMail, read_inbox_mail, r.text("id", out.id), r.text("subject", out.subject),
                   r.text("from", out.from, false), r.text("received", out.received),
                   r.boolean("unread", out.unread, false), r.boolean("flagged", out.flagged, false),
                   r.text("snippet", out.snippet, false))
ORVANE_READ_RECORD(EmailView, read_email_view, r.text("subject", out.subject), r.text("from", out.from),
                   r.text("received", out.received), r.text("body", out.body))
ORVANE_READ_RECORD(AiItem, read_ai_item, r.text("id", out.id), r.text("line", out.line), r.text("when", out.when, false))
ORVANE_READ_RECORD(AiPlan, read_ai_plan, r.list("now", out.now, read_ai_item), r.list("later", out.later, read_ai_item))

#undef ORVANE_READ_RECORD

}  // namespace

Reply context_reply(const Context& context) { return to_json<Reply>(context); }
Json context_json(const Context& context) { return to_json<Json>(context); }
Reply ai_plan_reply(const AiPlan& plan) { return plan_json<Reply>(plan); }

Result<Context> read_context(const Json& value) {
  if (!value.is_object()) return fail("invalid type: expected struct Context");
  Reader r{value, "Context"};
  Context out;
  auto status = first_failure({r.text("fetchedAt", out.fetchedAt), r.list("events", out.events, read_event),
                               r.list("deadlines", out.deadlines, read_deadline),
                               r.list("actions", out.actions, read_action),
                               r.list("assignments", out.assignments, read_assignment, false),
                               r.list("inbox", out.inbox, read_inbox_mail, false),
                               r.optional_text("error", out.error)});
  if (!status) return fail(status.error());
  if (const Json* organised = r.find("organised"); organised && !organised->is_null()) {
    auto plan = read_ai_plan(*organised);
    if (!plan) return fail(plan.error());
    out.organised = std::move(*plan);
  }
  const Json* scanned = r.find("mailsScanned");
  if (!scanned) return fail("missing field `mailsScanned` in Context");
  if (!scanned->is_number_integer() || scanned->get<std::int64_t>() < 0) return fail("invalid type for `mailsScanned` in Context, expected an unsigned integer");
  out.mailsScanned = scanned->get<std::uint64_t>();
  if (const Json* emails = r.find("emails")) {
    if (!emails->is_object()) return fail("invalid type for `emails` in Context, expected a map");
    for (const auto& [id, mail] : emails->items()) {
      auto view = read_email_view(mail);
      if (!view) return fail(view.error());
      out.emails[id] = std::move(*view);
    }
  }
  return out;
}

}  // namespace orvane
