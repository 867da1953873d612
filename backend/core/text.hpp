// Text helpers shared by every module: Unicode White_Space trimming, UTF-8
// checking and lossy decoding, and cutting text by code point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.hpp"

namespace orvane {

// True for a code point of the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// Removes White_Space at both ends (invalid UTF-8 is kept as it is).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// True when the text is empty or only White_Space.
bool is_blank(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, putting U+FFFD in place of each ill-formed sequence.
std::string utf8_lossy(std::string_view bytes);

// The number of code points in valid UTF-8 text.
std::size_t code_point_count(std::string_view text);

// The first `max_code_points` code points of valid UTF-8 text.
std::string_view cut_code_points(std::string_view text, std::size_t max_code_points);

// The runs of characters between White_Space (no empty pieces).
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace orvane
