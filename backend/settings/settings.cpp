#include "settings/settings.hpp"


#include <cstring>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/base64.hpp"
#include "core/dispatcher.hpp"
#include "core/json_files.hpp"
#include "core/text.hpp"
#include "platform/secret.hpp"

namespace orvane {

namespace {

constexpr const char* kFileName = "settings.json";

template <class T>
Status read_member(const Json& object, const char* key, T& into) {
  auto found = object.find(key);
  if (found == object.end()) return {};
  if constexpr (std::is_same_v<T, bool>) {
    if (!found->is_boolean()) return fail(fmt::format("invalid type for `{}`, expected a boolean", key));
    into = found->get<bool>();
  } else {
    if (!found->is_string()) return fail(fmt::format("invalid type for `{}`, expected a string", key));
    into = found->get<std::string>();
  }
  return {};
}

}  // namespace

Settings no_file_settings() {
  Settings settings;
  settings.outlook = false;
  return settings;
}

Result<Settings> read_settings(const Json& value) {
  if (!value.is_object()) return fail("invalid type: expected struct Settings");
  Settings settings;
  for (auto status : {read_member(value, "apiKey", settings.apiKey), read_member(value, "outlook", settings.outlook),
                      read_member(value, "aiOrganise", settings.aiOrganise),
                      read_member(value, "aiModel", settings.aiModel), read_member(value, "aiUrl", settings.aiUrl)})
    if (!status) return fail(status.error());
  return settings;
}

Reply settings_reply(const Settings& settings) {
  Reply reply = Reply::object();
  reply["apiKey"] = settings.apiKey;
  reply["outlook"] = settings.outlook;
  reply["aiOrganise"] = settings.aiOrganise;
  reply["aiModel"] = settings.aiModel;
  reply["aiUrl"] = settings.aiUrl;
  if (settings.keyLost) reply["keyNotice"] = kKeyLostNotice;
  return reply;
}

Result<Settings> load_settings(const App& app) {
  auto dir = ensure_app_data_dir(app);
  if (!dir) return fail(dir.error());
  auto file = read_json(*dir / kFileName);
  if (!file) return no_file_settings();
  auto settings = read_settings(*file);
  if (!settings) return no_file_settings();
  // A sealed key wins; one that cannot be opened (another user's, or damaged) counts as none.
  auto sealed = file->find("apiKeyProtected");
  if (sealed != file->end() && sealed->is_string() && app.secrets) {
    bool opened = false;
    if (auto bytes = from_base64(sealed->get_ref<const std::string&>())) {
      auto plain = app.secrets->unprotect(*bytes);
      if (plain && is_valid_utf8(*plain)) {
        settings->apiKey = *plain;
        opened = true;
      }
    }
    settings->keyLost = !opened && settings->apiKey.empty();
  }
  return settings;
}

Status save_settings(const App& app, const Settings& settings) {
  auto dir = ensure_app_data_dir(app);
  if (!dir) return fail(dir.error());
  Json file = {{"apiKey", ""},
               {"outlook", settings.outlook},
               {"aiOrganise", settings.aiOrganise},
               {"aiModel", settings.aiModel},
               {"aiUrl", settings.aiUrl}};
  if (!settings.apiKey.empty()) {
    if (!app.secrets) return fail("The key could not be protected.");
    auto sealed = app.secrets->protect(settings.apiKey);
    if (!sealed) return fail(sealed.error());
    file["apiKeyProtected"] = to_base64(*sealed);
  }
  // A file the loader cannot use may still hold a sealed key: keep it beside the new one.
  const auto path = *dir / kFileName;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    auto current = read_json(path);
    if (!current || !read_settings(*current))
      if (auto aside = set_aside_file(app, path); !aside) return aside;
  }
  return write_json_atomic(*app.files, path, file);
}

void register_settings_commands(Dispatcher& dispatcher) {
  dispatcher.add("get_settings", Runs::main, {}, [](App& app, const Args&) -> Result<Reply> {
    auto settings = load_settings(app);
    if (!settings) return fail(settings.error());
    return settings_reply(*settings);
  });
  dispatcher.add("set_settings", Runs::main, {record_arg<Settings>("settings", &read_settings)},
                 [](App& app, const Args& args) -> Result<Reply> {
                   auto saved = save_settings(app, args.record<Settings>(0));
                   if (!saved) return fail(saved.error());
                   return Reply();
                 });
  dispatcher.add("mark_status", Runs::main, {}, [](App& app, const Args&) -> Result<Reply> {
    auto settings = load_settings(app);
    if (!settings) return fail(settings.error());
    Reply reply = Reply::object();
    reply["ownKey"] = !is_blank(settings->apiKey);
    reply["model"] = kClaudeModel;
    return reply;
  });
}

}  // namespace orvane
