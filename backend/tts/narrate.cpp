// Narration: the neural voice run as a separate process, or the system voice
// (espeak-ng's British English voice) on a thread of its own.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/base64.hpp"
#include "core/json_files.hpp"
#include "core/text.hpp"
#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "tts/tts.hpp"

namespace orvane::tts {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> narration_counter{0};

// A folder private to this process for the audio files, made once.
Result<fs::path> private_audio_dir(const App& app) {
  static std::mutex lock;
  static fs::path made;
  std::lock_guard guard(lock);
  if (!made.empty() && fs::is_directory(made)) return made;
  fs::path temp = app.folders ? app.folders->temp() : fs::temp_directory_path();
  std::error_code ec;
  fs::create_directories(temp, ec);
  std::string pattern = (temp / "orvane-narrate-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(platform::last_os_error_text());
  made = pattern;
  return made;
}

// The system voice's name for British English from its voice list ("Pty Language Age/Gender VoiceName ..."),
// or none to keep its default.
std::optional<std::string> british_voice(platform::Processes& processes, const NarratorConfig& config) {
  auto listed = processes.run(platform::RunSpec{{config.system_voice_program, "--voices=en"}, {}, {}, true,
                                                std::chrono::seconds(10)});
  if (!listed || listed->exit_code != 0) return std::nullopt;
  std::istringstream lines(listed->out);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string priority, language;
    if (fields >> priority >> language && is_en_gb(language)) return language;
  }
  return std::nullopt;
}

// The body of the "system-voice" thread: the WAV bytes, or the voice's error.
Result<std::string> speak_with_system_voice(platform::Processes& processes, const NarratorConfig& config,
                                            const std::string& text) {
  std::vector<std::string> argv = {config.system_voice_program};
  if (auto voice = british_voice(processes, config)) argv.insert(argv.end(), {"-v", *voice});
  argv.insert(argv.end(), {"--stdout", "--stdin"});
  auto spoken = processes.run(platform::RunSpec{argv, text, {}, true, config.narration_limit});
  if (!spoken) return fail(spoken.error());
  if (spoken->timed_out) return fail("it took too long and was stopped");
  if (spoken->exit_code != 0) {
    std::string reason(trim(spoken->err));
    return fail(reason.empty() ? fmt::format("it exited with code {}", spoken->exit_code) : reason);
  }
  return spoken->out;
}

Result<std::string> narrate_with_system_voice(App& app, const NarratorConfig& config, const std::string& text) {
  Result<std::string> result = fail("the system voice stopped unexpectedly");
  bool finished = false;
  try {
    std::thread voice([&] {
      pthread_setname_np(pthread_self(), "system-voice");
      try {
        result = speak_with_system_voice(*app.processes, config, text);
        finished = true;
      } catch (...) {
      }
    });
    voice.join();
  } catch (const std::system_error& error) {
    return fail("could not start the system voice: " + platform::os_error_text(error.code().value()));
  }
  if (!finished) return fail("the system voice stopped unexpectedly");
  if (!result) return fail("the system voice could not read that: " + result.error());
  if (result->size() <= 44) return fail("the system voice produced no audio");
  return to_base64(*result);
}

}  // namespace

Result<std::string> narrate(App& app, const NarratorConfig& config, const std::string& text,
                            const std::optional<std::string>& voice) {
  std::string trimmed(trim(text));
  if (trimmed.empty()) return fail("nothing to read");
  if (voice && *voice == "system") return narrate_with_system_voice(app, config, trimmed);

  auto base = find_engine(app, config);
  if (!base) return fail("engine-missing");
  const fs::path engine_dir = *base / "piper";
  const VoiceEntry& fallback = voice_catalogue().front();
  const VoiceEntry* chosen = voice ? is_catalogue_voice(*voice) : nullptr;
  if (chosen == nullptr) chosen = &fallback;
  auto model = find_voice_model(app, chosen->id);
  if (!model) model = find_voice_model(app, fallback.id);
  if (!model) return fail(fmt::format("voice-missing:{}", chosen->id));

  auto dir = private_audio_dir(app);
  if (!dir) return fail(dir.error());
  const fs::path audio = *dir / fmt::format("kq-narrate-{}-{}.wav", ::getpid(), narration_counter.fetch_add(1));
  platform::RunSpec spec{{(engine_dir / "piper").string(), "-m", model->string(), "-f", audio.string(),
                          "--espeak_data", (engine_dir / "espeak-ng-data").string()},
                         trimmed,
                         engine_dir,
                         false,
                         config.narration_limit};
  auto ran = app.processes->run(spec);
  if (!ran) {
    ::unlink(audio.c_str());
    return fail("could not start narrator: " + ran.error());
  }
  if (ran->timed_out || ran->exit_code != 0) {
    ::unlink(audio.c_str());
    return fail("narrator could not read that");
  }
  auto bytes = read_file(audio);
  ::unlink(audio.c_str());
  if (!bytes) return fail(bytes.error());
  if (bytes->empty()) return fail("narrator produced no audio");
  return to_base64(*bytes);
}

}  // namespace orvane::tts
