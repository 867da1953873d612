#include "tts/tts.hpp"

#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>


#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/json_files.hpp"
#include "core/text.hpp"

namespace orvane::tts {

namespace fs = std::filesystem;

const std::array<VoiceEntry, 4>& voice_catalogue() {
  static const std::array<VoiceEntry, 4> voices = {{
      {"en_GB-jenny_dioco-medium", "Jenny — British, warm", "jenny_dioco/medium"},
      {"en_GB-cori-medium", "Cori — British, bright", "cori/medium"},
      {"en_GB-alan-medium", "Alan — British, calm", "alan/medium"},
      {"en_GB-northern_english_male-medium", "Northern — British, northern English", "northern_english_male/medium"},
  }};
  return voices;
}

const VoiceEntry* is_catalogue_voice(std::string_view id) {
  for (const auto& voice : voice_catalogue())
    if (voice.id == id) return &voice;
  return nullptr;
}

std::shared_ptr<NarratorConfig> build_config() {
  auto config = std::make_shared<NarratorConfig>();
  for (const char* source : {ORVANE_ENGINE_SOURCE_1, ORVANE_ENGINE_SOURCE_2})
    if (source[0] != '\0') config->engine_sources.emplace_back(source);
  config->archive_size = ORVANE_ENGINE_ARCHIVE_SIZE;
  config->archive_sha256 = ORVANE_ENGINE_ARCHIVE_SHA256;
  config->voice_base_url = ORVANE_VOICE_BASE_URL;
  config->wait = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  return config;
}

Result<fs::path> tts_local_dir(const App& app) {
  auto local = local_data_dir(app);
  if (!local) return fail(local.error());
  return *local / "tts";
}

Result<fs::path> voices_dir(const App& app) {
  auto data = ensure_app_data_dir(app);
  if (!data) return fail(data.error());
  fs::path dir = *data / "tts" / "voices";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  return dir;
}

Result<fs::path> resource_tts_dir(const App& app) {
  if (app.resources.empty()) return fail("unknown path");
  return app.resources / "resources" / "tts";
}

namespace {

// A regular file that is not a symbolic link.
bool is_plain_file(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<fs::path> find_engine(const App& app, const NarratorConfig& config) {
  if (auto resources = resource_tts_dir(app); resources && is_plain_file(*resources / "piper" / "piper"))
    return *resources;
  auto local = tts_local_dir(app);
  if (!local || !is_plain_file(*local / "piper" / "piper")) return std::nullopt;
  auto marker = read_file(*local / "piper" / std::string(kMarkerName));
  if (!marker || config.archive_sha256.size() != 64) return std::nullopt;
  std::string_view text = *marker;
  // Strip ASCII white space only, as the marker is plain ASCII.
  while (!text.empty() && std::strchr(" \t\r\n\v\f", text.front())) text.remove_prefix(1);
  while (!text.empty() && std::strchr(" \t\r\n\v\f", text.back())) text.remove_suffix(1);
  if (text.size() != 64 || text != config.archive_sha256) return std::nullopt;
  return *local;
}

std::optional<fs::path> find_voice_model(const App& app, std::string_view id) {
  std::string name = std::string(id) + ".onnx";
  std::vector<fs::path> candidates;
  if (auto dir = voices_dir(app)) candidates.push_back(*dir / name);
  if (auto resources = resource_tts_dir(app)) candidates.push_back(*resources / "voices" / name);
  for (const auto& model : candidates) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(model, ec)) && fs::exists(fs::symlink_status(model.string() + ".json", ec)))
      return model;
  }
  return std::nullopt;
}

bool engine_fetchable(const NarratorConfig& config) {
  return config.archive_size > 0 && config.archive_sha256.size() == 64 && !config.engine_sources.empty();
}

Reply voices_reply(const App& app, const NarratorConfig& config) {
  Reply list = Reply::array();
  // A neural voice is offered only when this build can read with it: the engine here or one it
  // can fetch and check, and the voice here or a voice repository to fetch it from.
  const bool engine = find_engine(app, config).has_value() || engine_fetchable(config);
  for (const auto& voice : voice_catalogue()) {
    const bool installed = find_voice_model(app, voice.id).has_value();
    if (!engine || (!installed && config.voice_base_url.empty())) continue;
    Reply item = Reply::object();
    item["id"] = voice.id;
    item["label"] = voice.label;
    item["installed"] = installed;
    item["size_mb"] = kVoiceSizeMb;
    list.push_back(item);
  }
  Reply system = Reply::object();
  system["id"] = "system";
  system["label"] = "System voice (eSpeak NG) — built in, no download";
  system["installed"] = true;
  system["size_mb"] = 0;
  list.push_back(system);
  return list;
}

Reply engine_status_reply(const App& app, const NarratorConfig& config) {
  Reply status = Reply::object();
  status["installed"] = find_engine(app, config).has_value();
  status["size_mb"] = kEngineSizeMb;
  return status;
}

namespace {
std::mutex& register_lock() {
  static std::mutex lock;
  return lock;
}
std::set<std::string>& running_downloads() {
  static std::set<std::string> keys;
  return keys;
}
}  // namespace

bool claim_download(const std::string& key) {
  std::lock_guard lock(register_lock());
  return running_downloads().insert(key).second;
}

void release_download(const std::string& key) {
  std::lock_guard lock(register_lock());
  running_downloads().erase(key);
}

void emit_tts_progress(const App& app, const std::string& id, std::uint64_t done, std::uint64_t total) {
  if (!app.events) return;
  app.events->emit("tts-progress", Json{{"id", id}, {"done", done}, {"total", total}});
}

bool is_en_gb(std::string_view language) {
  if (language.size() != 5) return false;
  static constexpr std::string_view want = "en-gb";
  for (std::size_t i = 0; i < 5; ++i) {
    char c = language[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}


}  // namespace orvane::tts

namespace orvane {

void register_tts_commands(Dispatcher& dispatcher, std::shared_ptr<tts::NarratorConfig> config) {
  dispatcher.add("voices", Runs::main, {}, [config](App& app, const Args&) -> Result<Reply> {
    return tts::voices_reply(app, *config);
  });
  dispatcher.add("narrate", Runs::main, {text_arg("text"), optional_text_arg("voice")},
                 [config](App& app, const Args& args) -> Result<Reply> {
                   auto audio = tts::narrate(app, *config, args.text(0), args.optional_text(1));
                   if (!audio) return fail(audio.error());
                   return Reply(*audio);
                 });
  dispatcher.add("engine_status", Runs::main, {}, [config](App& app, const Args&) -> Result<Reply> {
    return tts::engine_status_reply(app, *config);
  });
  dispatcher.add("download_engine", Runs::task, {}, [config](App& app, const Args&) -> Result<Reply> {
    auto done = tts::download_engine(app, *config);
    if (!done) return fail(done.error());
    return Reply();
  });
  dispatcher.add("download_voice", Runs::task, {text_arg("id")}, [config](App& app, const Args& args) -> Result<Reply> {
    auto done = tts::download_voice(app, *config, args.text(0));
    if (!done) return fail(done.error());
    return Reply();
  });
}

}  // namespace orvane
