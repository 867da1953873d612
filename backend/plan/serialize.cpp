#include <fmt/format.h>

#include "plan/plan.hpp"

namespace orvane {

namespace {

// Appends a member whose key is known to be new, without the ordered map's search for it.
void put(Reply& object, std::string key, Reply value) {
  auto& members = static_cast<Reply::object_t::Container&>(object.get_ref<Reply::object_t&>());
  members.emplace_back(std::move(key), std::move(value));
}

Reply texts(const std::vector<std::string>& items) {
  Reply out = Reply::array();
  auto& array = out.get_ref<Reply::array_t&>();
  array.reserve(items.size());
  for (const auto& item : items) array.emplace_back(item);
  return out;
}

template <class T, class F>
Reply list(const std::vector<T>& items, F one) {
  Reply out = Reply::array();
  auto& array = out.get_ref<Reply::array_t&>();
  array.reserve(items.size());
  for (const auto& item : items) array.push_back(one(item));
  return out;
}

Reply topic_reply(const PlanTopic& t) {
  Reply out = Reply::object();
  put(out, "id", t.id);
  put(out, "code", t.code);
  put(out, "title", t.title);
  put(out, "hours", t.hours);
  put(out, "subj", t.subj);
  put(out, "idx", t.idx);
  put(out, "url", t.url);
  put(out, "objectives", texts(t.objectives));
  put(out, "watch", t.watch);
  put(out, "statements", list(t.statements, [](const SpecStatement& s) {
        Reply statement = Reply::object();
        put(statement, "code", s.code);
        put(statement, "label", s.label);
        return statement;
      }));
  put(out, "lesson", t.lesson);
  put(out, "videos", list(t.videos, [](const TopicVideo& v) {
        Reply video = Reply::object();
        put(video, "id", v.id);
        put(video, "title", v.title);
        put(video, "by", v.by);
        return video;
      }));
  return out;
}

Reply subject_reply(const PlanSubject& s) {
  Reply out = Reply::object();
  put(out, "id", s.id);
  put(out, "name", s.name);
  put(out, "full", s.full);
  put(out, "color", s.color);
  put(out, "papers", s.papers);
  put(out, "spec", s.spec);
  put(out, "sections", texts(s.sections));
  put(out, "topics", list(s.topics, topic_reply));
  put(out, "contentEndsWeek", s.contentEndsWeek);
  put(out, "resources", list(s.resources, [](const ResourceLink& r) {
        Reply link = Reply::object();
        put(link, "label", r.label);
        put(link, "url", r.url);
        return link;
      }));
  put(out, "pace", s.pace);
  put(out, "specRefs", texts(s.specRefs));
  return out;
}

Reply entry_reply(const PlanEntry& e) {
  Reply out = Reply::object();
  switch (e.kind) {
    case PlanEntry::Kind::topic:
      put(out, "kind", "topic");
      put(out, "topicId", e.text);
      put(out, "hours", e.hours);
      put(out, "partNo", e.partNo);
      put(out, "parts", e.parts);
      put(out, "final", e.final);
      break;
    case PlanEntry::Kind::rev:
      put(out, "kind", "rev");
      put(out, "section", e.text);
      put(out, "hours", e.hours);
      break;
    case PlanEntry::Kind::fixed:
      put(out, "kind", "fixed");
      put(out, "label", e.text);
      put(out, "hours", e.hours);
      put(out, "note", e.note);
      break;
  }
  return out;
}

Reply week_reply(const PlanWeek& w, const std::vector<std::string>& keys) {
  Reply out = Reply::object();
  put(out, "n", w.n);
  put(out, "start", w.start);
  put(out, "type", w.type);
  put(out, "label", w.label);
  put(out, "year", w.year);
  put(out, "block", w.block);
  put(out, "last", w.last);
  put(out, "first", w.first);
  put(out, "termWeek", w.termWeek);
  Reply plan = Reply::object();
  for (std::size_t slot = 0; slot < keys.size(); ++slot) put(plan, keys[slot], list(w.plan[slot], entry_reply));
  put(out, "plan", std::move(plan));
  return out;
}

Reply test_reply(const PlanTest& t) {
  Reply out = Reply::object();
  put(out, "id", t.id);
  put(out, "week", t.week);
  put(out, "kind", t.kind);
  put(out, "title", t.title);
  put(out, "mins", t.mins);
  put(out, "subjects", texts(t.subjects));
  put(out, "desc", t.desc);
  return out;
}

}  // namespace

Reply serialize_plan(const BuiltPlan& plan) {
  Reply out = Reply::object();
  put(out, "subjects", list(plan.subjects, subject_reply));
  put(out, "weeks", list(plan.weeks, [&](const PlanWeek& w) { return week_reply(w, plan.subject_keys); }));
  put(out, "tests", list(plan.tests, test_reply));
  Reply due = Reply::object();
  for (const auto& [id, week] : plan.topicDue) put(due, id, week);
  put(out, "topicDue", std::move(due));
  Reply gaps = Reply::array();
  for (auto gap : plan.reviewGaps) gaps.push_back(gap);
  put(out, "reviewGaps", std::move(gaps));
  put(out, "examStart", plan.examStart);
  put(out, "unscheduled", texts(plan.unscheduled));
  return out;
}

Result<CatchUp> catch_up_from_value(const Json& value) {
  CatchUp out;
  if (value.is_array()) {
    // The list form gives the keys by position.
    if (value.size() != 2)
      return fail(fmt::format("invalid length {}, expected struct CatchUp with 2 elements", value.size()));
    if (auto ok = value_reader::read(value[0], out.fromWeek); !ok) return fail(ok.error());
    if (auto ok = value_reader::read(value[1], out.done); !ok) return fail(ok.error());
    return out;
  }
  using value_reader::required;
  if (auto ok = value_reader::read_record(value, "CatchUp", {required("fromWeek", out.fromWeek), required("done", out.done)});
      !ok)
    return fail(ok.error());
  return out;
}

}  // namespace orvane
