#include <velloran/macos/log_redirect.hpp>

#include <velloran/config/config.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velloran::macos {

namespace fs = std::filesystem;

namespace {

// The log may hold window titles and paths, so the folders made for it are private.
void create_private_folders(const fs::path& folder) {
  fs::path current;
  for (const auto& part : folder) {
    current /= part;
    if (current == current.root_path()) continue;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

}  // namespace

fs::path previous_log_path(const fs::path& log) {
  fs::path prev = log;
  prev.replace_extension("log.prev");
  return prev;
}

bool move_aside_if_large(const fs::path& log) {
  struct stat st{};
  if (::stat(log.c_str(), &st) != 0 || static_cast<std::uintmax_t>(st.st_size) <= LOG_ROTATE_BYTES) return false;
  fs::path prev = previous_log_path(log);
  if (::rename(log.c_str(), prev.c_str()) != 0) return false;
  (void)::chmod(prev.c_str(), 0600);
  return true;
}

bool LogRedirect::attach() {
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  (void)::fchmod(fd, 0600);
  bool ok = ::dup2(fd, target_) >= 0;
  ::close(fd);
  return ok;
}

std::optional<LogRedirect> LogRedirect::open(fs::path log, int target) {
  create_private_folders(log.parent_path());
  move_aside_if_large(log);
  LogRedirect redirect(std::move(log), target);
  if (!redirect.attach()) return std::nullopt;
  return redirect;
}

bool LogRedirect::rotate_if_needed() {
  if (!move_aside_if_large(path_)) return false;
  // Until the fresh log is open, lines still go to the moved file: nothing is lost.
  return attach();
}

std::optional<LogRedirect> redirect_stderr_to_log() {
  if (::isatty(STDERR_FILENO)) return std::nullopt;
  auto log = config::application_support_path("agent.log");
  if (!log) return std::nullopt;
  return LogRedirect::open(std::move(*log), STDERR_FILENO);
}

}  // namespace velloran::macos
