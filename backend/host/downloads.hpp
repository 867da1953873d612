// Pictures the page saves in the window host: the page makes a PNG as a blob of
// its own and downloads it; the host writes it into the Downloads folder under
// a safe name, refusing anything larger than the cap or from anywhere else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The largest picture the page can save: a 4096-pixel square PNG fits well within it.
inline constexpr std::uint64_t kDownloadCap = 32ull << 20;

// True for a blob the page at `origin` made ("blob:" followed by that origin and "/").
bool own_blob(std::string_view uri, std::string_view origin);

// The file name a suggested one becomes: its last path part, letters of any
// alphabet (with their accents), digits, underscore, hyphen and space kept,
// spaces turned into one hyphen, cut to 60 characters, "orvane" when nothing
// is left, always ending ".png".
std::string download_file_name(std::string_view suggested);

// Where the picture goes in `folder`: the safe name, or with "-2", "-3" … before
// ".png" when that file exists already; nothing when no free name is found.
std::optional<std::filesystem::path> download_target(const std::filesystem::path& folder, std::string_view suggested);

// One picture being saved, from its destination to its end: the window's
// download signals drive it; it holds the rules so they can be tested alone.
class PictureSave {
 public:
  // Chooses the destination in `folder` (made when missing); false when the picture cannot go anywhere.
  bool begin(const std::optional<std::filesystem::path>& folder, std::string_view suggested);
  // The bytes received so far; false (and refused) once they pass the cap.
  bool received(std::uint64_t total);
  // The download failed or was cancelled for a reason of its own.
  void failed(std::string_view why);
  // The end: true when the file was written whole. Otherwise whatever was written is removed.
  bool finish();

  const std::string& path() const { return path_; }
  // The sentence the page shows when the picture was not saved.
  const std::string& refused() const { return refused_; }

 private:
  std::string path_;
  std::string refused_;
};

}  // namespace orvane
