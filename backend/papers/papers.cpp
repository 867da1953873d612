#include "papers/papers.hpp"

#include <algorithm>
#include <cstring>

#include "config/json_text.hpp"
#include "core/dispatcher.hpp"
#include "core/text.hpp"

namespace orvane {

namespace {

bool same(PaperText stored, std::string_view wanted) {
  return stored.length == wanted.size() && std::memcmp(orvane_papers_text + stored.start, wanted.data(), wanted.size()) == 0;
}

// Calls `each` with every line of the text (without its line feed) until it returns false.
template <class Each>
void for_lines(std::string_view text, Each each) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!each(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trims White_Space; plain ASCII ends, the usual case, are settled without decoding.
std::string_view trim_text(std::string_view text) {
  while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
  if (!text.empty() && (static_cast<unsigned char>(text.front()) >= 0x80 || static_cast<unsigned char>(text.back()) >= 0x80))
    return trim(text);
  return text;
}

// Calls `each` with every run of characters between White_Space.
template <class Each>
void for_words(std::string_view text, Each each) {
  bool plain = true;
  for (char c : text) plain = plain && static_cast<unsigned char>(c) < 0x80;
  if (!plain) {
    for (std::string_view word : split_white_space(text)) each(word);
    return;
  }
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && ascii_space(text[at])) ++at;
    std::size_t start = at;
    while (at < text.size() && !ascii_space(text[at])) ++at;
    if (at > start) each(text.substr(start, at - start));
  }
}

template <class Sink>
void write_info(Sink& out, const PaperInfo& info) {
  out.raw("{\"id\":");
  out.text(info.id);
  out.raw(",\"subject\":");
  out.text(info.subject);
  out.raw(",\"title\":");
  out.text(info.title);
  out.raw(",\"time\":");
  out.whole(info.time);
  out.raw(",\"marks\":");
  out.whole(info.marks);
  out.raw(",\"questions\":");
  out.whole(info.questions);
  out.raw(",\"intro\":");
  out.text(info.intro);
  out.raw(",\"boundaries\":[");
  bool first = true;
  for (auto [grade, min] : info.boundaries) {
    if (!first) out.raw(',');
    first = false;
    out.raw('[');
    out.whole(grade);
    out.raw(',');
    out.whole(min);
    out.raw(']');
  }
  out.raw("]}");
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> split_header_line(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{trim_text(line.substr(0, colon)), trim_text(line.substr(colon + 1))};
}

std::vector<std::pair<std::string_view, std::string_view>> header_pairs(std::string_view text) {
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  pairs.reserve(8);
  for_lines(text, [&](std::string_view line) {
    if (trim_text(line).empty()) return false;
    if (auto pair = split_header_line(line)) pairs.push_back(*pair);
    return true;
  });
  return pairs;
}

std::optional<std::string_view> find_header_field(std::span<const std::pair<std::string_view, std::string_view>> pairs,
                                                  std::string_view key) {
  for (const auto& [k, v] : pairs)
    if (k == key) return v;
  return std::nullopt;
}

std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t count_questions(std::string_view text) {
  std::uint32_t n = 0;
  for_lines(text, [&](std::string_view line) {
    // Only the right end is trimmed, so the prefix is what the line begins with.
    std::string_view end_trimmed = trim_end(line);
    n += end_trimmed.substr(0, 5) == "::: q";
    return true;
  });
  return n;
}

namespace {

// Reads a paper's list facts into `info`, reusing its boundary list's storage.
void read_info_into(PaperInfo& info, std::string_view text) {
  info.title = info.id;
  info.time = 60;
  info.marks = 0;
  info.intro = {};
  info.boundaries.clear();
  // One pass over the header; a key's first line wins, as with find_header_field.
  bool seen[5] = {};
  static constexpr std::string_view kKeys[5] = {"title", "time", "marks", "boundaries", "intro"};
  for_lines(text, [&](std::string_view line) {
    if (trim_text(line).empty()) return false;
    auto pair = split_header_line(line);
    if (!pair) return true;
    for (int k = 0; k < 5; ++k) {
      if (seen[k] || pair->first != kKeys[k]) continue;
      seen[k] = true;
      std::string_view value = pair->second;
      if (k == 0) info.title = value;
      if (k == 1) info.time = read_u32(value).value_or(60);
      if (k == 2) info.marks = read_u32(value).value_or(0);
      if (k == 4) info.intro = value;
      if (k == 3)
        for_words(value, [&](std::string_view piece) {
          auto half = split_header_line(piece);
          if (!half) return;
          auto grade = read_u32(half->first), min = read_u32(half->second);
          if (!grade || !min) return;
          // Kept sorted by grade, highest first, as they come: an equal grade goes after its like.
          auto at = info.boundaries.end();
          while (at != info.boundaries.begin() && (at - 1)->first < *grade) --at;
          info.boundaries.insert(at, {*grade, *min});
        });
    }
    return true;
  });
}

}  // namespace

PaperInfo read_paper_info(std::string_view id, std::string_view subject, std::string_view text,
                          std::uint32_t questions) {
  PaperInfo info{.id = id, .subject = subject, .questions = questions};
  read_info_into(info, text);
  return info;
}

std::string paper_list_json(std::span<const PaperRow> rows) {
  std::string out;
  // A row's keys, numbers and brackets take under 200 bytes besides its texts.
  std::size_t guess = 2;
  for (const PaperRow& row : rows) guess += 200 + 2 * row.id.size() + row.subject.size() + std::min<std::size_t>(row.text.size(), 400);
  out.reserve(guess);
  json_text::TextSink sink(out);
  sink.raw('[');
  PaperInfo info;
  info.boundaries.reserve(8);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) sink.raw(',');
    info.id = rows[i].id;
    info.subject = rows[i].subject;
    info.questions = rows[i].questions;
    read_info_into(info, rows[i].text);
    write_info(sink, info);
  }
  sink.raw(']');
  sink.finish();
  return out;
}

std::string paper_list_json() {
  std::vector<PaperRow> rows;
  rows.reserve(paper_table().size());
  for (const PaperEntry& e : paper_table()) rows.push_back({e.id.view(), e.subject.view(), e.text.view(), e.questions});
  return paper_list_json(rows);
}

const PaperEntry* find_paper(std::string_view id) {
  for (const PaperEntry& e : paper_table())
    if (same(e.id, id)) return &e;
  return nullptr;
}

const PoemEntry* find_poem(std::string_view topic_id) {
  for (const PoemEntry& e : poem_table())
    if (same(e.topicId, topic_id)) return &e;
  return nullptr;
}

std::string no_paper_sentence(std::string_view id) {
  std::string sentence = "No paper called ";
  sentence.append(id);
  return sentence;
}

void register_papers_commands(Dispatcher& dispatcher) {
  dispatcher.add("list_papers", Runs::main, {}, [](App&, const Args&) -> Result<Reply> {
    return raw_json_reply(paper_list_json());
  });
  dispatcher.add("get_paper", Runs::main, {text_arg("id")}, [](App&, const Args& args) -> Result<Reply> {
    const std::string& id = args.text(0);
    const PaperEntry* paper = find_paper(id);
    if (!paper) return fail(no_paper_sentence(id));
    return raw_json_reply(paper->quoted.view());  // the one copy of the text
  });
  dispatcher.add("get_poem", Runs::main, {text_arg("topicId")}, [](App&, const Args& args) -> Result<Reply> {
    const PoemEntry* poem = find_poem(args.text(0));
    if (!poem) return Reply(nullptr);
    return raw_json_reply(poem->quoted.view());  // the document as a JSON string, which the page parses
  });
}

}  // namespace orvane
