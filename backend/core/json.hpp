// The two JSON value types of the back end. `Json` keeps every object's keys in
// ascending byte order (files, stored documents); `Reply` keeps the order the
// members were added in (command results serialised from a record).
#pragma once

#include <nlohmann/json.hpp>

namespace orvane {

using Json = nlohmann::json;
using Reply = nlohmann::ordered_json;

// The message of a JSON library exception without its "[json.exception...] " tag.
std::string json_error_text(const std::exception& error);

}  // namespace orvane
