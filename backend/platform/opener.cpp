#include "platform/opener.hpp"

namespace orvane::platform {

namespace {

// A file address with every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path.string()) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

Status XdgOpener::open(const std::string& target) { return processes_.spawn_detached({"xdg-open", target}); }

Status XdgOpener::reveal(const std::filesystem::path& path) {
  // Ask the file manager to select the item; where none answers, open its folder.
  if (find_program("dbus-send")) {
    auto shown = processes_.run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                                 "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                                 "array:string:" + file_uri(path), "string:"});
    if (shown && shown->exit_code == 0) return {};
  }
  std::filesystem::path folder = std::filesystem::is_directory(path) ? path : path.parent_path();
  return processes_.spawn_detached({"xdg-open", folder.string()});
}

Status FakeOpener::open(const std::string& target) {
  opened.push_back(target);
  return {};
}

Status FakeOpener::reveal(const std::filesystem::path& path) {
  revealed.push_back(path);
  return {};
}

}  // namespace orvane::platform
