// The engine and voice downloads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include <fmt/format.h>
#include <sodium.h>

#include "core/app.hpp"
#include "core/executors.hpp"
#include "core/http.hpp"
#include "core/json_files.hpp"
#include "platform/file_ops.hpp"
#include "platform/os_error.hpp"
#include "tts/tts.hpp"

namespace orvane::tts {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kEngineProgressStep = 524'288;
constexpr std::uint64_t kVoiceProgressStep = 1'000'000;
constexpr std::uint64_t kVoiceAssumedTotal = 63'201'294;
constexpr std::uint64_t kSmallestVoice = 1'000'000;
constexpr const char* kUserAgent = "OrvaneStudyPlanner";

// Holds a key in the register of running downloads until the download ends in any way.
class Claim {
 public:
  explicit Claim(std::string key) : key_(std::move(key)), held_(claim_download(key_)) {}
  ~Claim() {
    if (held_) release_download(key_);
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  bool held() const { return held_; }

 private:
  std::string key_;
  bool held_;
};

// A file written piece by piece; closed when it goes out of scope.
class OutFile {
 public:
  OutFile() = default;
  ~OutFile() { close(); }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  Status open(const fs::path& path, bool append) {
    close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd_ < 0) return fail(platform::last_os_error_text());
    return {};
  }
  Status write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(platform::last_os_error_text());
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  Status finish() {
    if (fd_ < 0) return {};
    bool synced = ::fsync(fd_) == 0;
    int err = errno;
    close();
    if (!synced) return fail(platform::os_error_text(err));
    return {};
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::uint64_t file_size_or_zero(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

void remove_quietly(const fs::path& path) { ::unlink(path.c_str()); }

// The piece of an address between "//" and the next "/", or the whole address.
std::string source_host(const std::string& url) {
  auto start = url.find("//");
  if (start == std::string::npos) return url;
  start += 2;
  auto end = url.find('/', start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::optional<std::string> header_of(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return std::nullopt;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The content-range of a resumed answer must start exactly where our file ends.
bool resumes_at(const std::optional<std::string>& content_range, std::uint64_t have) {
  if (!content_range) return false;
  for (unsigned char c : *content_range)
    if (c < 0x20 || c > 0x7E) return false;
  std::string_view text = trim_ascii(*content_range);
  if (text.rfind("bytes ", 0) != 0) return false;
  text.remove_prefix(6);
  auto dash = text.find('-');
  if (dash == std::string_view::npos) return false;
  auto start = parse_decimal(trim_ascii(text.substr(0, dash)));
  return start && *start == have;
}

Result<std::string> sha256_of_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(platform::last_os_error_text());
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::string block(65'536, '\0');
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(platform::os_error_text(err));
    }
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(block.data()), static_cast<std::size_t>(n));
  }
  ::close(fd);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) out += hex[b >> 4], out += hex[b & 15];
  return out;
}

HttpRequest narrator_request(const NarratorConfig& config, const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.headers = {{"user-agent", kUserAgent}};
  request.connect_timeout = config.connect_timeout;
  request.stall_timeout = config.stall_timeout;
  request.total_timeout = std::chrono::milliseconds(0);
  request.max_body = std::numeric_limits<std::size_t>::max();
  request.follow_redirects = true;
  return request;
}

// One engine source: attempts with resume and retries, then the digest check.
class EngineFetch {
 public:
  EngineFetch(App& app, const NarratorConfig& config, fs::path part)
      : app_(app), config_(config), part_(std::move(part)), size_(config.archive_size) {}

  bool offline = true;
  std::string last_error;

  // True when the partial file now holds the whole archive with the right digest.
  bool fetch(const std::string& source) {
    for (int run = 0; run < 2; ++run) {
      bool began_from_partial = false;
      bool answered = false;
      if (!attempts(source, began_from_partial, answered, run == 0)) return false;
      auto digest = sha256_of_file(part_);
      if (digest && *digest == config_.archive_sha256) return true;
      remove_quietly(part_);
      last_error = fmt::format("{} sent a file that failed the checksum", source_host(source));
      if (answered) offline = false;
      // A stale partial file may have been the fault: ask the same source once more from nothing.
      if (!began_from_partial) return false;
    }
    return false;
  }

 private:
  enum class Outcome { complete, failed, retry_now, retry_after_wait };

  bool attempts(const std::string& source, bool& began_from_partial, bool& answered, bool) {
    const std::string host = source_host(source);
    int retries = 0;
    for (bool first = true;; first = false) {
      std::uint64_t have = file_size_or_zero(part_);
      if (have > size_) {
        remove_quietly(part_);
        have = 0;
      }
      if (first) began_from_partial = have > 0;
      if (have == size_) return true;
      emit_tts_progress(app_, "engine", have, size_);
      Outcome outcome = attempt(source, host, have, answered);
      if (outcome == Outcome::complete) return true;
      if (outcome == Outcome::failed) return false;
      ++retries;
      if (retries > 3) {
        last_error = outcome == Outcome::retry_now ? fmt::format("{} refused to resume", host)
                                                   : fmt::format("the download from {} kept breaking off ({})", host,
                                                                 break_off_);
        return false;
      }
      if (outcome == Outcome::retry_after_wait && config_.wait)
        config_.wait(std::chrono::milliseconds(250LL << retries));
    }
  }

  Outcome attempt(const std::string& source, const std::string& host, std::uint64_t have, bool& answered) {
    HttpRequest request = narrator_request(config_, source);
    if (have > 0) request.headers.emplace_back("range", fmt::format("bytes={}-", have));
    OutFile file;
    std::optional<std::string> stop;  // why we stopped the answer ourselves
    bool refused_resume = false, head_seen = false, overflow = false;
    std::uint64_t done = 0, reported = 0;
    std::optional<std::string> write_error;
    request.on_head = [&](long status, const HttpHeaders& headers) {
      head_seen = true;
      std::uint64_t start = 0;
      if (have > 0 && status == 206) {
        if (!resumes_at(header_of(headers, "content-range"), have)) {
          stop = fmt::format("{} resumed at the wrong place", host);
          return false;
        }
        start = have;
      } else if (status == 416) {
        refused_resume = true;
        return false;
      } else if (status < 200 || status > 299) {
        stop = fmt::format("{} answered {}", host, http_status_text(status));
        return false;
      }
      if (auto length = header_of(headers, "content-length")) {
        auto n = parse_decimal(trim_ascii(*length));
        if (n && start + *n != size_) {
          stop = fmt::format("{} offered {} bytes, not the {} expected", host, start + *n, size_);
          return false;
        }
      }
      if (auto opened = file.open(part_, start > 0); !opened) {
        stop = "could not save the download: " + opened.error();
        return false;
      }
      done = reported = start;
      return true;
    };
    auto sink = [&](std::string_view piece) {
      if (done + piece.size() > size_) {
        overflow = true;
        return false;
      }
      if (auto written = file.write(piece); !written) {
        write_error = "could not save the download: " + written.error();
        return false;
      }
      done += piece.size();
      if (done - reported >= kEngineProgressStep) {
        reported = done;
        emit_tts_progress(app_, "engine", done, size_);
      }
      return true;
    };
    auto result = app_.http->download(request, sink, {});
    if (!head_seen) {
      // No answer at all: the source cannot be reached; no retry.
      if (!result) {
        last_error = fmt::format("could not reach {}: {}", host, result.error().message);
        if (result.error().kind != HttpFailure::unreachable) offline = false;
      } else {
        last_error = fmt::format("could not reach {}: no answer", host);
        offline = false;
      }
      return Outcome::failed;
    }
    answered = true;
    offline = false;
    if (refused_resume) {
      file.close();
      remove_quietly(part_);
      return Outcome::retry_now;
    }
    if (stop) {
      last_error = *stop;
      return Outcome::failed;
    }
    if (overflow) {
      file.close();
      remove_quietly(part_);
      last_error = fmt::format("{} sent more than the {} bytes expected", host, size_);
      return Outcome::failed;
    }
    if (write_error) {
      last_error = *write_error;
      return Outcome::failed;
    }
    auto finished = file.finish();
    if (!result || done != size_) {
      break_off_ = !result ? result.error().message
                           : fmt::format("the connection closed after {} of {} bytes", done, size_);
      return Outcome::retry_after_wait;
    }
    if (!finished) {
      last_error = "could not save the download: " + finished.error();
      return Outcome::failed;
    }
    emit_tts_progress(app_, "engine", size_, size_);
    return Outcome::complete;
  }

  App& app_;
  const NarratorConfig& config_;
  fs::path part_;
  std::uint64_t size_;
  std::string break_off_;
};

}  // namespace

Status download_engine(App& app, const NarratorConfig& config) {
  if (find_engine(app, config)) return {};
  Claim claim("engine");
  if (!claim.held()) return fail("the narrator is already downloading");
  auto local = tts_local_dir(app);
  if (!local) return fail(local.error());
  if (!app.http) return fail("The narrator could not be downloaded: there is no network client.");
  const std::uint64_t size = config.archive_size;
  // A build without the archive's size and digest cannot check what it would download.
  if (!engine_fetchable(config))
    return fail("The narrator could not be downloaded: this build does not know which narrator file to trust.");
  // The folder is made only for a download that can go ahead, so a refusal leaves nothing behind.
  std::error_code ec;
  fs::create_directories(*local, ec);
  if (ec) return fail("could not make a folder for the narrator: " + platform::os_error_text(ec.value()));
  emit_tts_progress(app, "engine", 0, size);
  fs::path part = *local / fmt::format("piper-{}.zip.part", kEngineVersion);
  EngineFetch fetch(app, config, part);
  bool fetched = false;
  for (const auto& source : config.engine_sources)
    if ((fetched = fetch.fetch(source))) break;
  if (!fetched) {
    if (fetch.offline)
      return fail(fmt::format("You're offline, so the narrator (a one-off {} MB download) can't be fetched yet. "
                              "Connect to the internet and press Listen again.",
                              kEngineSizeMb));
    return fail(fmt::format("The narrator could not be downloaded: {}.", fetch.last_error));
  }
  // Unpacking blocks for a while, so it runs on the blocking pool while this task waits.
  std::promise<Status> unpacked;
  auto waiting = unpacked.get_future();
  auto work = [&] {
    try {
      unpacked.set_value(unpack_engine(part, *local, config.archive_sha256));
    } catch (const std::exception& error) {
      unpacked.set_value(fail(error.what()));
    }
  };
  if (app.blocking) {
    app.blocking->post(work);
  } else {
    work();
  }
  Status status = waiting.get();
  if (!status) return fail(fmt::format("The narrator downloaded but could not be unpacked: {}.", status.error()));
  remove_quietly(part);
  emit_tts_progress(app, "engine", size, size);
  return {};
}

Status download_voice(App& app, const NarratorConfig& config, const std::string& id) {
  const VoiceEntry* voice = is_catalogue_voice(id);
  if (voice == nullptr) return fail("unknown voice");
  if (find_voice_model(app, id)) return {};
  Claim claim(id);
  if (!claim.held()) return fail("that voice is already downloading");
  auto dir = voices_dir(app);
  if (!dir) return fail(dir.error());
  if (!app.http) return fail("there is no network client");
  const std::string base = fmt::format("{}/{}/{}", config.voice_base_url, voice->sub_path, id);

  HttpRequest settings_request = narrator_request(config, base + ".onnx.json");
  settings_request.max_body = 1u << 20;
  auto settings = app.http->send(settings_request);
  if (!settings) return fail("could not reach the voice server: " + settings.error().message);
  if (settings->status < 200 || settings->status > 299)
    return fail(fmt::format("the voice server answered {}", http_status_text(settings->status)));

  fs::path part = *dir / (id + ".onnx.part");
  HttpRequest model_request = narrator_request(config, base + ".onnx");
  model_request.max_body = config.max_voice_bytes;
  OutFile file;
  std::optional<std::string> stop;
  std::optional<std::uint64_t> stated;
  std::uint64_t total = kVoiceAssumedTotal, done = 0, reported = 0;
  bool head_seen = false, too_large = false;
  std::optional<std::string> write_error;
  model_request.on_head = [&](long status, const HttpHeaders& headers) {
    head_seen = true;
    if (status < 200 || status > 299) {
      stop = fmt::format("the voice server answered {}", http_status_text(status));
      return false;
    }
    if (auto length = header_of(headers, "content-length")) stated = parse_decimal(trim_ascii(*length));
    if (stated) total = *stated;
    if (stated && *stated > config.max_voice_bytes) {
      too_large = true;
      return false;
    }
    if (auto opened = file.open(part, false); !opened) {
      stop = opened.error();
      return false;
    }
    emit_tts_progress(app, id, 0, total);
    return true;
  };
  auto sink = [&](std::string_view piece) {
    if (done + piece.size() > config.max_voice_bytes) {
      too_large = true;
      return false;
    }
    if (auto written = file.write(piece); !written) {
      write_error = written.error();
      return false;
    }
    done += piece.size();
    if (done - reported >= kVoiceProgressStep) {
      reported = done;
      emit_tts_progress(app, id, done, total);
    }
    return true;
  };
  auto result = app.http->download(model_request, sink, {});
  auto drop_part = [&] {
    file.close();
    remove_quietly(part);
  };
  if (!head_seen) {
    return fail("could not reach the voice server: " + (result ? std::string("no answer") : result.error().message));
  }
  if (stop) {
    drop_part();
    return fail(*stop);
  }
  if (too_large) {
    drop_part();
    return fail("download interrupted: the voice file is larger than any voice should be");
  }
  if (write_error) {
    drop_part();
    return fail("could not save the voice: " + *write_error);
  }
  if (!result) {
    drop_part();
    return fail("download interrupted: " + result.error().message);
  }
  // A body shorter than its stated length is a cut-off download, never a voice.
  if (stated && done != *stated) {
    drop_part();
    return fail(fmt::format("download interrupted: the connection closed after {} of {} bytes", done, *stated));
  }
  if (auto finished = file.finish(); !finished) {
    remove_quietly(part);
    return fail("could not save the voice: " + finished.error());
  }
  if (done < kSmallestVoice) {
    remove_quietly(part);
    return fail("the voice file came back empty");
  }
  if (auto saved = write_file_atomic(*app.files, *dir / (id + ".onnx.json"), settings->body); !saved)
    return fail(saved.error());
  if (auto renamed = app.files->rename(part, *dir / (id + ".onnx")); !renamed) return fail(renamed.error());
  emit_tts_progress(app, id, total, total);
  return {};
}

}  // namespace orvane::tts
