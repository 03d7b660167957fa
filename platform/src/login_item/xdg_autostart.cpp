#include <platform/login_item.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace platform::login_item {

namespace fs = std::filesystem;

namespace {

std::string error_text(int error) { return std::error_code(error, std::system_category()).message(); }

// The entry's text: the keys every autostart reader knows.
std::string entry_text(const std::string& exec) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Velloran\n"
      "Comment=Tiling window manager\n"
      "Exec={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      exec);
}

// A desktop may switch an entry off instead of removing it; such an entry is not on.
bool switched_off(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> exec_value(const fs::path& program) {
  const std::string& raw = program.native();
  if (raw.empty()) return std::nullopt;
  std::string quoted = "\"";
  for (const char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    // Inside the quotes these four are escaped; a percent sign would be a field code.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The file's own string escapes come on top: every backslash is written twice.
  std::string out;
  for (const char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::optional<fs::path> autostart_entry() {
  fs::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = fs::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return config / "autostart" / "velloran.desktop";
}

XdgAutostart::XdgAutostart(fs::path entry, fs::path program) : entry_(std::move(entry)), program_(std::move(program)) {}

std::int64_t XdgAutostart::status() {
  std::lock_guard lock(mutex_);
  std::ifstream in(entry_, std::ios::binary);
  if (!in) return NOT_REGISTERED;
  std::ostringstream text;
  text << in.rdbuf();
  return switched_off(text.str()) ? NOT_REGISTERED : ENABLED;
}

std::expected<void, std::string> XdgAutostart::register_app() {
  std::lock_guard lock(mutex_);
  const auto exec = exec_value(program_);
  if (!exec) return std::unexpected(fmt::format("the program's path cannot be started at login: {}", program_.string()));
  std::error_code ec;
  fs::create_directories(entry_.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("could not create {}: {}", entry_.parent_path().string(), ec.message()));
  const fs::path temporary = entry_.parent_path() / fmt::format(".{}.{}.tmp", entry_.filename().string(), ::getpid());
  const std::string text = entry_text(*exec);
  const auto failed = [&](int error) {
    ::unlink(temporary.c_str());
    return std::unexpected(fmt::format("could not write {}: {}", entry_.string(), error_text(error)));
  };
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(fmt::format("could not write {}: {}", entry_.string(), error_text(errno)));
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return failed(error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return failed(errno);
  // Renamed over the entry: a session starting meanwhile reads the old entry or the new one.
  if (::rename(temporary.c_str(), entry_.c_str()) != 0) return failed(errno);
  return {};
}

std::expected<void, std::string> XdgAutostart::unregister_app() {
  std::lock_guard lock(mutex_);
  if (::unlink(entry_.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(fmt::format("could not remove {}: {}", entry_.string(), error_text(errno)));
  return {};
}

}  // namespace platform::login_item
