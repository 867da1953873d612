#include <fmt/format.h>

#include "config/json_text.hpp"
#include "core/dispatcher.hpp"
#include "plan/plan.hpp"

namespace orvane {

namespace {

// A member key as it is written: quoted, escaped and followed by its colon.
struct QuotedKey {
  std::string_view text;
};

// Compact JSON written straight from the records, in one pass, keys in declared order.
template <class Sink>
class Writer {
 public:
  explicit Writer(Sink& sink) : out_(sink) {}

  void open() {
    out_.raw('{');
    first_ = true;
  }
  void close() {
    out_.raw('}');
    first_ = false;
  }
  void open_list() {
    out_.raw('[');
    first_ = true;
  }
  void close_list() {
    out_.raw(']');
    first_ = false;
  }

  // The next member's key; the value follows. A key written in the code needs no escapes;
  // a key from the plan's data (a subject or topic id) is escaped like any text.
  template <std::size_t N>
  void key(const char (&name)[N]) {
    out_.key(name, !first_);
    first_ = false;
  }
  void key(std::string_view name) {
    comma();
    out_.text(name);
    out_.raw(':');
  }
  // A key from the data already quoted and escaped, with its colon.
  void key(const QuotedKey& name) {
    comma();
    out_.raw(name.text);
  }
  // Before an element of a list.
  void item() { comma(); }

  template <class Name>
  void text(const Name& name, std::string_view value) {
    key(name);
    out_.text(value);
  }
  // A value written in the code needs no escapes either.
  template <class Name, std::size_t N>
  void text(const Name& name, const char (&value)[N]) {
    key(name);
    out_.raw('"');
    out_.raw(std::string_view(value, N - 1));
    out_.raw('"');
  }
  template <class Name>
  void number(const Name& name, double value) {
    key(name);
    out_.shortest_number(value);
  }
  template <class Name>
  void whole(const Name& name, std::uint64_t value) {
    key(name);
    out_.whole(value);
  }
  template <class Name>
  void boolean(const Name& name, bool value) {
    key(name);
    out_.raw(value ? std::string_view("true") : std::string_view("false"));
  }

  void text_value(std::string_view value) { out_.text(value); }
  void whole_value(std::uint64_t value) { out_.whole(value); }

  template <class Name>
  void texts(const Name& name, const std::vector<std::string>& items) {
    key(name);
    open_list();
    for (const auto& item_text : items) {
      item();
      text_value(item_text);
    }
    close_list();
  }

  template <class Name, class T, class F>
  void list(const Name& name, const std::vector<T>& items, F one) {
    key(name);
    open_list();
    for (const auto& element : items) {
      item();
      one(element);
    }
    close_list();
  }

 private:
  void comma() {
    if (!first_) out_.raw(',');
    first_ = false;
  }
  Sink& out_;
  bool first_ = true;
};

template <class W>
void write_topic(W& w, const PlanTopic& t) {
  w.open();
  w.text("id", t.id);
  w.text("code", t.code);
  w.text("title", t.title);
  w.number("hours", t.hours);
  w.text("subj", t.subj);
  w.whole("idx", t.idx);
  w.text("url", t.url);
  w.texts("objectives", t.objectives);
  w.text("watch", t.watch);
  w.list("statements", t.statements, [&](const SpecStatement& s) {
    w.open();
    w.text("code", s.code);
    w.text("label", s.label);
    w.close();
  });
  w.boolean("lesson", t.lesson);
  w.list("videos", t.videos, [&](const PlanVideo& v) {
    w.open();
    w.text("id", v.id);
    w.text("title", v.title);
    w.text("by", v.by);
    w.close();
  });
  w.close();
}

template <class W>
void write_subject(W& w, const PlanSubject& s) {
  w.open();
  w.text("id", s.id);
  w.text("name", s.name);
  w.text("full", s.full);
  w.text("color", s.color);
  w.text("papers", s.papers);
  w.text("spec", s.spec);
  w.texts("sections", s.sections);
  w.list("topics", s.topics, [&](const PlanTopic& t) { write_topic(w, t); });
  w.whole("contentEndsWeek", s.contentEndsWeek);
  w.list("resources", s.resources, [&](const ResourceLink& r) {
    w.open();
    w.text("label", r.label);
    w.text("url", r.url);
    w.close();
  });
  w.text("pace", s.pace);
  w.texts("specRefs", s.specRefs);
  w.close();
}

template <class W>
void write_entry(W& w, const PlanEntry& e) {
  w.open();
  switch (e.kind) {
    case PlanEntry::Kind::topic:
      w.text("kind", "topic");
      w.text("topicId", e.text);
      w.number("hours", e.hours);
      w.whole("partNo", e.partNo);
      w.whole("parts", e.parts);
      w.boolean("final", e.final);
      break;
    case PlanEntry::Kind::rev:
      w.text("kind", "rev");
      w.text("section", e.text);
      w.number("hours", e.hours);
      break;
    case PlanEntry::Kind::fixed:
      w.text("kind", "fixed");
      w.text("label", e.text);
      w.number("hours", e.hours);
      w.text("note", e.note);
      break;
  }
  w.close();
}

template <class W>
void write_week(W& w, const PlanWeek& week, const std::vector<std::string>& keys) {
  w.open();
  w.whole("n", week.n);
  w.text("start", week.start);
  w.text("type", week.type);
  w.text("label", week.label);
  w.whole("year", week.year);
  w.text("block", week.block);
  w.boolean("last", week.last);
  w.boolean("first", week.first);
  w.whole("termWeek", week.termWeek);
  w.key("plan");
  w.open();
  for (std::size_t slot = 0; slot < keys.size(); ++slot)
    w.list(QuotedKey{keys[slot]}, week.plan[slot], [&](const PlanEntry& e) { write_entry(w, e); });
  w.close();
  w.close();
}

template <class W>
void write_test(W& w, const PlanTest& t) {
  w.open();
  w.text("id", t.id);
  w.whole("week", t.week);
  w.text("kind", t.kind);
  w.text("title", t.title);
  w.whole("mins", t.mins);
  w.texts("subjects", t.subjects);
  w.text("desc", t.desc);
  w.close();
}

template <class W>
void write_plan(W& w, const BuiltPlan& plan) {
  w.open();
  w.list("subjects", plan.subjects, [&](const PlanSubject& s) { write_subject(w, s); });
  // Every week names every subject: each key is escaped once, not once a week.
  std::vector<std::string> quoted;
  quoted.reserve(plan.subject_keys.size());
  for (const auto& key : plan.subject_keys) {
    std::string text;
    json_text::TextSink sink(text);
    sink.text(key);
    sink.raw(':');
    sink.finish();
    quoted.push_back(std::move(text));
  }
  w.list("weeks", plan.weeks, [&](const PlanWeek& week) { write_week(w, week, quoted); });
  w.list("tests", plan.tests, [&](const PlanTest& t) { write_test(w, t); });
  w.key("topicDue");
  w.open();
  for (const auto& [id, week] : plan.topicDue) w.whole(id, week);
  w.close();
  w.key("reviewGaps");
  w.open_list();
  for (auto gap : plan.reviewGaps) {
    w.item();
    w.whole_value(gap);
  }
  w.close_list();
  w.text("examStart", plan.examStart);
  w.texts("unscheduled", plan.unscheduled);
  w.close();
}

}  // namespace

void serialize_plan(const BuiltPlan& plan, std::string& out) {
  json_text::SizeSink size;
  Writer<json_text::SizeSink> measure(size);
  write_plan(measure, plan);
  out.clear();
  out.reserve(size.size());
  json_text::TextSink text(out);
  Writer<json_text::TextSink> writer(text);
  write_plan(writer, plan);
  text.finish();
}

std::string serialize_plan(const BuiltPlan& plan) {
  std::string out;
  serialize_plan(plan, out);
  return out;
}

Reply plan_reply(const BuiltPlan& plan) {
  // Written once into a buffer sized from the plan, then handed on without a copy.
  return raw_json_reply(serialize_plan(plan));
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
  if (auto ok =
          value_reader::read_record(value, "CatchUp", {required("fromWeek", out.fromWeek), required("done", out.done)});
      !ok)
    return fail(ok.error());
  return out;
}

}  // namespace orvane
