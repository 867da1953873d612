// The day_context command: the day's Context from a fresh Outlook read, or a
// copy less than 20 minutes old from outlook.json; when a read fails, the last
// copy with the failure's sentence attached. Also registers organise_day.
#pragma once

#include <filesystem>
#include <optional>

#include "core/json.hpp"
#include "core/result.hpp"
#include "today/context.hpp"
#include "today/due_dates.hpp"
#include "today/outlook_day.hpp"

namespace orvane {

struct App;
class Dispatcher;

// How long a cached day is served without reading Outlook again.
inline constexpr std::chrono::seconds kDayCacheFresh{1200};

// outlook.json read as a Context; none when missing or unusable. Fails only without a data folder.
Result<std::optional<Context>> read_day_cache(const App& app);

// Today's local date by the app's clock.
Date local_today(const App& app);

// Seconds of local wall-clock time in "%Y-%m-%dT%H:%M:%S" text, or none when it is not exactly that form.
std::optional<std::int64_t> local_seconds(std::string_view text);

Result<Reply> day_context(App& app, bool refresh, const OutlookReader& read_outlook);

// Registers organise_day, and day_context reading Outlook through `read_outlook` (absent without one).
void register_today_commands(Dispatcher& dispatcher, OutlookReader read_outlook);

}  // namespace orvane
