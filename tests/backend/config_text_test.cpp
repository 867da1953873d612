// The configuration read from text and written as text must be exactly what the
// value path gives: the same records, the same messages, the same bytes.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "config/builtin_curriculum.hpp"
#include "config/json_text.hpp"
#include "config/plan_config.hpp"
#include "core/json_files.hpp"

namespace orvane {
namespace {

// The value path: parse, then the value reader.
Result<PlanConfig> through_value(std::string_view text) {
  auto value = parse_json_text(text);
  if (!value) return fail(kNotJsonText);
  return plan_config_from_value(*value);
}

constexpr const char* kDocument = R"J({
  "subjects": [{"id": "maths", "name": "Maths", "full": "Maths (4MA1)", "color": "var(--maths)",
                "papers": "Two papers", "spec": "", "sections": ["1 Number"],
                "topics": [{"code": "1.1", "title": "Integers", "hours": 2,
                            "videos": [{"url": "dQw4w9WgXcQ", "title": "Intro"}], "objectives": ["a", "b"]}],
                "rates": [{"fromWeek": 1, "term": 1, "summer": 0.5}],
                "resources": [{"label": "Site", "url": "https://example.org"}],
                "weekly": [{"label": "Essay", "hours": 1.5, "note": "n"}], "pace": "school"}],
  "blocks": [{"start": "2026-09-07", "weeks": 7, "kind": "term", "label": "Autumn 1", "year": 10, "block": "A1"}],
  "reviewGaps": [7, 21, 56]})J";

std::string edited(std::string_view from, std::string_view to) {
  std::string text = kDocument;
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(PlanConfigText, ReadsAsTheValuePathDoes) {
  const std::string deep_unknown = std::string(300, '[') + std::string(300, ']');
  const std::string nested_unknown = std::string(200, '[') + std::string(200, ']');
  const std::vector<std::string> texts = {
      kDocument,
      Json::parse(kDocument).dump(),
      plan_config_reply(*through_value(kDocument)).dump(),  // declared key order
      // Texts: escapes, surrogate pairs, UTF-8, keys written with escapes.
      edited(R"("Integers")", R"("\"Int\\egers\/ \u00e9\u20ac\ud83d\ude00 \b\f\n\r\t\u0000 é€😀")"),
      edited(R"("id": "maths")", R"("\u0069d": "maths")"),
      edited(R"("Integers")", R"("\ud800")"),
      edited(R"("Integers")", R"("\udc00x")"),
      edited(R"("Integers")", R"("\ud800\u0041")"),
      edited(R"("Integers")", R"("\x")"),
      edited(R"("Integers")", R"("\u12G4")"),
      edited(R"("Integers")", "\"a\xff\""),
      edited(R"("Integers")", "\"a\xc0\xaf\""),
      edited(R"("Integers")", "\"a\xed\xa0\x80\""),
      edited(R"("Integers")", "\"a\xf4\x90\x80\x80\""),
      edited(R"("Integers")", "\"a\xe2\x82\""),
      edited(R"("Integers")", "\"tab\there\""),
      // Numbers at every edge of the kinds.
      edited(R"("hours": 2,)", R"("hours": -0,)"),
      edited(R"("hours": 2,)", R"("hours": -0.0,)"),
      edited(R"("hours": 2,)", R"("hours": 1E2,)"),
      edited(R"("hours": 2,)", R"("hours": 0.1e-1,)"),
      edited(R"("hours": 2,)", R"("hours": 18446744073709551615,)"),
      edited(R"("hours": 2,)", R"("hours": 18446744073709551616,)"),
      edited(R"("hours": 2,)", R"("hours": -9223372036854775809,)"),
      edited(R"("hours": 2,)", R"("hours": 1e400,)"),
      edited(R"("hours": 2,)", R"("hours": 1e-400,)"),
      edited(R"("hours": 2,)", R"("hours": 02,)"),
      edited(R"("hours": 2,)", R"("hours": 2.,)"),
      edited(R"("hours": 2,)", R"("hours": +2,)"),
      edited(R"("hours": 2,)", R"("hours": "2",)"),
      edited(R"("weeks": 7)", R"("weeks": -0)"),
      edited(R"("weeks": 7)", R"("weeks": 4294967295)"),
      edited(R"("weeks": 7)", R"("weeks": 4294967296)"),
      edited(R"("weeks": 7)", R"("weeks": 7.0)"),
      edited(R"("weeks": 7)", R"("weeks": -3)"),
      edited(R"("year": 10)", R"("year": 255)"),
      edited(R"("year": 10)", R"("year": 256)"),
      // Problems of kind and presence, several at once (the first in key order is told).
      edited(R"J("color": "var(--maths)")J", R"("color": true, "name": 1)"),
      edited(R"("hours": 2,)", ""),
      edited(R"("url": "dQw4w9WgXcQ", )", ""),
      edited(R"("reviewGaps": [7, 21, 56])", R"("reviewGaps": {})"),
      edited(R"("year": 10)", R"("year": null)"),
      edited(R"("sections": ["1 Number"])", R"("sections": "1 Number")"),
      // Repeated keys: the last one counts.
      edited(R"("hours": 2,)", R"("hours": "x", "hours": 3,)"),
      edited(R"("hours": 2,)", R"("hours": 3, "hours": "x",)"),
      edited(R"("pace": "school")", R"("pace": "school", "pace": "ahead")"),
      // Keys the records do not know, with values of every kind.
      edited(R"("pace": "school")",
             R"("pace": "school", "colour": {"a": [1, -2.5e3, true, false, null, "\u00e9", {}, []]})"),
      edited(R"("pace": "school")", R"("pace": "school", "x": )" + nested_unknown),
      edited(R"("pace": "school")", R"("pace": "school", "x": )" + deep_unknown),
      edited(R"("pace": "school")", R"("pace": "school", "x": tru)"),
      edited(R"("pace": "school")", R"("pace": "school", "x": 1e999)"),
      edited(R"("pace": "school")", R"("pace": "school", "x": [1,])"),
      // The document as a whole.
      edited("{\n", "\xEF\xBB\xBF{\n"),
      std::string(kDocument) + " \n",
      std::string(kDocument) + " {}",
      std::string(kDocument) + std::string(1, '\0'),
      edited(R"("reviewGaps": [7, 21, 56])", R"("reviewGaps": [7, 21, 56],)"),
      edited(R"("reviewGaps": [7, 21, 56])", R"("reviewGaps": [7, 21, 56,])"),
      R"({"subjects":[],"blocks":[],"reviewGaps":[]})",
      "[]",
      "",
      "null",
  };
  // Plain text is passed over in blocks: every kind of byte that needs a look, at every offset
  // of a long text, and a document cut off inside a text.
  std::vector<std::string> all = texts;
  const std::vector<std::string> specials = {"\\\"", "\\\\", "\x01", "\xc3\xa9", "\xe2\x82\xac", "\xff", "\x7f", "\\u00e9"};
  for (const auto& special : specials) {
    for (std::size_t at = 0; at <= 40; ++at) {
      std::string title = std::string(40, 'x');
      title.insert(at, special);
      all.push_back(edited(R"("Integers")", "\"" + title + "\""));
    }
  }
  for (std::size_t cut = 1; cut <= 40; ++cut) {
    const std::string text = edited(R"("Integers")", "\"" + std::string(40, 'y') + "\"");
    all.push_back(text.substr(0, text.find("yyyy") + cut));
  }
  for (const auto& text : all) {
    const auto direct = plan_config_from_text(text);
    const auto expected = through_value(text);
    ASSERT_EQ(direct.has_value(), expected.has_value()) << text << "\n" << (expected ? "" : expected.error());
    if (expected) {
      EXPECT_EQ(*direct, *expected) << text;
      // -0 and 0 compare equal; their written forms tell them apart.
      EXPECT_EQ(plan_config_to_text(*direct), plan_config_to_text(*expected)) << text;
    } else {
      EXPECT_EQ(direct.error(), expected.error()) << text;
    }
  }
  // The fixture reads, so the cases above edit a configuration, not a refused text.
  ASSERT_TRUE(plan_config_from_text(kDocument));
  EXPECT_EQ(plan_config_from_text(kDocument)->subjects.at(0).topics.at(0).objectives.size(), 2u);
}

TEST(PlanConfigText, WritesTheBytesOfTheValuesDump) {
  PlanConfig config = *plan_config_from_text(kDocument);
  SubjectCfg& subject = config.subjects[0];
  subject.name = "Quote \" backslash \\ control \x01\x1f del \x7f é 😀 \t\n";
  // Ill-formed UTF-8 (never read from a file, but a record can hold it) is mended as the dump mends it.
  subject.sections = {"plain ascii text \xff then \xe2\x82 cut \xed\xa0\x80 surrogate \xf0\x9f\x98 end", "\xc3"};
  subject.papers = subject.sections[0];
  subject.topics[0].objectives = {};
  subject.topics.push_back(subject.topics[0]);
  const double numbers[] = {0.1 + 0.2, 1e-7, 0.0001, 0.001, 1e15, 1e16, 1e20, 123456789.125,
                            -0.0,      40,   std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), 5e-324};
  for (double number : numbers) {
    subject.topics.push_back(subject.topics[0]);
    subject.topics.back().hours = number;
    subject.rates.push_back(RateBand{std::numeric_limits<std::uint32_t>::max(), number, -number});
  }
  config.blocks[0].year = 255;
  config.reviewGaps = {};

  PlanConfig catalog;
  catalog.subjects = builtin_curriculum().subject_catalog_configs();

  for (const PlanConfig& c : {config, catalog, PlanConfig{}}) {
    EXPECT_EQ(plan_config_to_text(c), plan_config_reply(c).dump(-1, ' ', false, Reply::error_handler_t::replace));
    EXPECT_EQ(plan_config_file_text(c), pretty_json(plan_config_to_value(c)));
  }
  // What is written reads back the same.
  EXPECT_EQ(plan_config_to_text(*plan_config_from_text(plan_config_file_text(catalog))), plan_config_to_text(catalog));
}

// A double's shortest round-trip text, ".0" after a whole one, "null" when not finite.
std::string shortest(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  std::string text(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

TEST(JsonTextSink, NumbersInTheirShortestForm) {
  // Quarters (the hours a plan is made of) take a quicker path; eighths, tenths and the
  // values either side of its limits take the general one. Both must give the same text.
  std::vector<double> values;
  for (int k = -800; k <= 44000; ++k) {
    values.push_back(k / 4.0);
    values.push_back(k / 8.0);
    values.push_back(k / 10.0);
  }
  const double edges[] = {-0.0, 9999.75, 10000, 10000.25, 99999.75, 1e5, 1e15, 1e16, 1e21, 1e-7, 5e-324,
                          std::nextafter(0.25, 1.0), std::nextafter(10000.0, 0.0), 9007199254740993.0,
                          std::numeric_limits<double>::max(), std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::infinity()};
  values.insert(values.end(), std::begin(edges), std::end(edges));
  std::string written = "[";
  json_text::TextSink sink(written);
  std::string expected = "[";
  for (double value : values) {
    sink.shortest_number(value);
    sink.raw(',');
    expected += shortest(value) + ",";
  }
  sink.finish();
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_EQ(written, expected);
}

TEST(JsonTextSink, LongTextsGrowTheBufferAsTheyAreWritten) {
  // Texts far longer than the room made at a time, some escaping to six bytes a byte, written
  // after what the string already held, with the string finished and written on in between.
  std::string mixed;
  for (int i = 0; i < 40000; ++i) mixed += i % 7 == 0 ? "\"\\\x01\n" : i % 5 == 0 ? "é😀" : "plain ";
  const std::string texts[] = {std::string(70000, 'a'), std::string(90000, '\x02'), mixed,
                               mixed + "\xff cut \xe2\x82", std::string(3, '"')};
  std::string written = "held:";
  std::string expected = "held:";
  json_text::TextSink sink(written);
  for (const auto& text : texts) {
    sink.text(text);
    sink.key("k", true);
    sink.whole(18446744073709551615u);
    sink.finish();
    expected += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace) + ",\"k\":18446744073709551615";
  }
  EXPECT_EQ(written, expected);

  // Room that ends exactly where the string's own allocation does, at every place a run of
  // escapes can meet it.
  const std::string controls(50, '\x01');
  const std::string after = std::string(100, 'x') + Json(controls).dump() + "end";
  for (std::size_t held = 0; held < 420; ++held) {
    std::string tight;
    tight.reserve(held);
    json_text::TextSink room(tight);
    room.raw(std::string(100, 'x'));
    room.text(controls);
    room.raw("end");
    room.finish();
    ASSERT_EQ(tight, after) << held;
  }
}

}  // namespace
}  // namespace orvane
