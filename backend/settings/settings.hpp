// Machine settings: the choices that belong to this computer rather than to a
// student's plan (the Claude API key, the Outlook and organiser switches, the
// local model). Kept in settings.json with the key sealed for the current user,
// re-read on every use, never cached.
#pragma once

#include <string>

#include "core/json.hpp"
#include "base/result.hpp"

namespace orvane {

struct App;
class Dispatcher;

// The local model server's default address.
inline constexpr const char* kDefaultAiUrl = "http://127.0.0.1:11434";
inline constexpr const char* kDefaultAiModel = "llama3.2:3b";
// The Claude model that every AI command names.
inline constexpr const char* kClaudeModel = "claude-haiku-5-5";
inline constexpr const char* kKeyLostNotice =
    "Your saved AI key can no longer be unlocked on this computer, so enter it again to keep using it.";

struct Settings {
  std::string apiKey;
  bool outlook = true;
  bool aiOrganise = false;
  std::string aiModel = kDefaultAiModel;
  std::string aiUrl = kDefaultAiUrl;
  // Set when the file keeps a sealed key that can no longer be opened (its protection
  // key was damaged and replaced, or it came from another user): it must be entered again.
  bool keyLost = false;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// The values for a computer with no usable settings.json: as the key defaults, but Outlook off.
Settings no_file_settings();

// Reads Settings from JSON: missing keys take their defaults, a wrong type fails the whole reading.
Result<Settings> read_settings(const Json& value);

// The five keys in their declared order, the key in plain text (the reply to the page),
// then `keyNotice`, the sentence about a lost key, when there is one.
Reply settings_reply(const Settings& settings);

// The settings as stored now; fails only when the data folder cannot be had.
Result<Settings> load_settings(const App& app);

// Replaces settings.json with these settings, the key sealed.
Status save_settings(const App& app, const Settings& settings);

// Registers get_settings, set_settings and mark_status.
void register_settings_commands(Dispatcher& dispatcher);

}  // namespace orvane
