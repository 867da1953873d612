#include "host/downloads.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <system_error>

#include "core/text.hpp"

namespace orvane {

namespace {

// The text with every character other than a letter (of any alphabet), a combining mark, a decimal
// digit, underscore, hyphen or space removed. Ill-formed UTF-8 goes too: it becomes U+FFFD first.
std::string name_characters(std::string_view text) {
  static pcre2_code* const unsafe = [] {
    int error = 0;
    PCRE2_SIZE at = 0;
    const char* pattern = "[^\\p{L}\\p{M}\\p{Nd}_ -]";
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &error, &at, nullptr);
    if (!code) throw std::logic_error("the file-name pattern does not compile");
    return code;
  }();
  std::string valid = utf8_lossy(text);
  // Removing characters never lengthens the text: its own size is room enough.
  std::string out(valid.size() + 1, '\0');
  PCRE2_SIZE size = out.size();
  int done = pcre2_substitute(unsafe, reinterpret_cast<PCRE2_SPTR>(valid.data()), valid.size(), 0, PCRE2_SUBSTITUTE_GLOBAL | PCRE2_NO_UTF_CHECK, nullptr,
                              nullptr, reinterpret_cast<PCRE2_SPTR>(""), 0, reinterpret_cast<PCRE2_UCHAR*>(out.data()), &size);
  if (done < 0) return {};
  out.resize(size);
  return out;
}

}  // namespace

bool own_blob(std::string_view uri, std::string_view origin) {
  std::string prefix = "blob:" + std::string(origin) + "/";
  return uri.size() > prefix.size() && uri.substr(0, prefix.size()) == prefix;
}

std::string download_file_name(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  // The extension is the host's to choose: only pictures come this way.
  auto dot = suggested.rfind('.');
  if (dot != std::string_view::npos) suggested = suggested.substr(0, dot);
  std::string stem;
  bool space = false;
  for (char ch : name_characters(suggested)) {
    if (ch == ' ') {
      space = true;
      continue;
    }
    if (space && !stem.empty()) stem += '-';
    space = false;
    stem += ch;
  }
  // Sixty characters, not bytes: a letter is never cut in half, and 60 of the longest still fit a file name.
  stem = std::string(cut_code_points(stem, 60));
  if (stem.empty()) stem = "orvane";
  return stem + ".png";
}

std::optional<std::filesystem::path> download_target(const std::filesystem::path& folder, std::string_view suggested) {
  std::string name = download_file_name(suggested);
  std::string stem = name.substr(0, name.size() - 4);
  for (int n = 1; n <= 999; n++) {
    std::filesystem::path candidate = folder / (n == 1 ? name : stem + "-" + std::to_string(n) + ".png");
    std::error_code error;
    // A name that is taken in any way (a file, a folder, a dangling link) is never written over.
    if (std::filesystem::symlink_status(candidate, error).type() == std::filesystem::file_type::not_found) return candidate;
  }
  return std::nullopt;
}

bool PictureSave::begin(const std::optional<std::filesystem::path>& folder, std::string_view suggested) {
  std::optional<std::filesystem::path> target;
  if (folder) {
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (!error) target = download_target(*folder, suggested);
  }
  if (!target) {
    refused_ = "There's no Downloads folder to save the picture in.";
    return false;
  }
  path_ = target->string();
  return true;
}

bool PictureSave::received(std::uint64_t total) {
  if (total <= kDownloadCap) return refused_.empty();
  if (refused_.empty()) refused_ = "The picture is too large to save.";
  return false;
}

void PictureSave::failed(std::string_view why) {
  if (refused_.empty()) refused_ = "The picture couldn't be saved" + (why.empty() ? std::string() : ": " + std::string(why)) + ".";
}

bool PictureSave::finish() {
  if (refused_.empty() && !path_.empty()) return true;
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    path_.clear();
  }
  if (refused_.empty()) refused_ = "The picture couldn't be saved.";
  return false;
}

}  // namespace orvane
