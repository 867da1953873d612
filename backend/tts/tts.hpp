// The narrator: the built-in voice catalogue, where the engine and voices
// live, the status commands, the engine and voice downloads (with the shared
// register of running downloads and progress events), the engine unpacker and
// narration itself, with a neural voice run as a separate process or the
// system voice.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "base/result.hpp"

namespace orvane {

struct App;
class Dispatcher;

namespace tts {

struct VoiceEntry {
  std::string_view id;
  std::string_view label;
  std::string_view sub_path;
};

// The four built-in voices, the first being the default.
const std::array<VoiceEntry, 4>& voice_catalogue();

// The catalogue row with exactly this id, or null.
const VoiceEntry* is_catalogue_voice(std::string_view id);

inline constexpr std::string_view kEngineVersion = "2023.11.14-2";
inline constexpr std::uint32_t kVoiceSizeMb = 63;
inline constexpr std::uint32_t kEngineSizeMb = 22;
inline constexpr std::string_view kMarkerName = ".orvane-engine";

// What the narrator needs from the build and what tests replace.
struct NarratorConfig {
  // The engine archive's addresses, tried in order.
  std::vector<std::string> engine_sources;
  // The archive's exact size and SHA-256 (64 lower-case hex); 0 / empty when the build has none.
  std::uint64_t archive_size = 0;
  std::string archive_sha256;
  // The voice repository's British English folder.
  std::string voice_base_url;
  std::chrono::milliseconds connect_timeout{20'000};
  std::chrono::milliseconds stall_timeout{45'000};
  // The largest voice model accepted.
  std::uint64_t max_voice_bytes = 200'000'000;
  // A voice process still running after this is ended.
  std::chrono::milliseconds narration_limit{std::chrono::minutes(10)};
  // The system voice's program.
  std::string system_voice_program = "espeak-ng";
  // Waits between download retries; tests record instead of sleeping.
  std::function<void(std::chrono::milliseconds)> wait;
};

// The configuration of this build (sources, size and digest from build settings).
std::shared_ptr<NarratorConfig> build_config();

// Folders.
Result<std::filesystem::path> tts_local_dir(const App& app);
Result<std::filesystem::path> voices_dir(const App& app);
Result<std::filesystem::path> resource_tts_dir(const App& app);

// The engine's base folder (the one holding piper/), or none.
std::optional<std::filesystem::path> find_engine(const App& app, const NarratorConfig& config);
// The voice's model file, when both its files are present.
std::optional<std::filesystem::path> find_voice_model(const App& app, std::string_view id);

// Whether this build knows which engine archive to trust, so can fetch the engine.
bool engine_fetchable(const NarratorConfig& config);

// The voices this build can read with (the neural voices it has or can fetch, then the system
// voice), and the engine status, as the page reads them.
Reply voices_reply(const App& app, const NarratorConfig& config);
Reply engine_status_reply(const App& app, const NarratorConfig& config);

// The register of running downloads, shared by the engine and the voices.
bool claim_download(const std::string& key);
void release_download(const std::string& key);

// Sends a tts-progress event; failures are ignored.
void emit_tts_progress(const App& app, const std::string& id, std::uint64_t done, std::uint64_t total);

// Unpacks the engine archive into `destination`/piper, checking every entry first.
Status unpack_engine(const std::filesystem::path& archive, const std::filesystem::path& destination,
                     const std::string& marker_digest);
// Removes a folder and all in it, retrying briefly while parts of it are in use.
Status remove_dir_retrying(const std::filesystem::path& dir,
                           const std::function<void(std::chrono::milliseconds)>& wait = {});

// The commands' bodies.
Status download_engine(App& app, const NarratorConfig& config);
Status download_voice(App& app, const NarratorConfig& config, const std::string& id);
Result<std::string> narrate(App& app, const NarratorConfig& config, const std::string& text,
                            const std::optional<std::string>& voice);

// True for a language tag of exactly five characters equal to en-GB, ignoring ASCII case.
bool is_en_gb(std::string_view language);

}  // namespace tts

// Registers voices, narrate, engine_status, download_engine and download_voice.
void register_tts_commands(Dispatcher& dispatcher, std::shared_ptr<tts::NarratorConfig> config = tts::build_config());

}  // namespace orvane
