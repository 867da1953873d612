// The UTF-8 form of a code point, for the layers below the shared text helpers too.
#pragma once

#include <string>

namespace orvane {

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace orvane
