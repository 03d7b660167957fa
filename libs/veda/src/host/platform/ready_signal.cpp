#include <veda/host/platform/ready_signal.hpp>
#include <veda/host/platform/reopen.hpp>

#include <base/clock.hpp>
#include <platform/app_delegate.hpp>
#include <platform/process.hpp>

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace veda::platform::ready_signal {
namespace {

struct NotTried {};
struct Tried {};
std::mutex written_mutex;
std::variant<NotTried, Tried, std::filesystem::path> written;

std::atomic<std::int64_t> run_nanos{-1};

// JSON string text; none for text that is not valid UTF-8.
std::optional<std::string> json_string(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
      if (n == 0 || c > 0xF4 || i + n > s.size()) return std::nullopt;
      for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return std::nullopt;
      out.append(s.substr(i, n));
      i += n - 1;
    }
  }
  return out + "\"";
}

std::string app_name() {
  const auto& bundle = ::platform::appkit::main_bundle();
  if (bundle.identifier && !bundle.identifier->empty()) return *bundle.identifier;
  if (auto exe = ::platform::process::executable_path()) {
    const auto file = std::filesystem::path(*exe).filename().string();
    if (!file.empty()) return file;
  }
  return "veda-app";
}

std::uint64_t age_ms() {
  if (const auto age = ::platform::process::age_ms()) return *age;
  const std::int64_t run = run_nanos.load();
  if (run < 0) return 0;
  const auto since = base::real_clock().now().saturating_since(base::Instant{run});
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string error_text(std::string_view what, const std::filesystem::path& path, int error) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(error));
}

}  // namespace

void record_run() {
  std::int64_t unset = -1;
  run_nanos.compare_exchange_strong(unset, base::real_clock().now().nanos);
}

std::string marker_name(std::string_view app, std::int32_t pid) {
  std::string name(app);
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  return name + "." + std::to_string(pid);
}

std::string marker_json(std::string_view app, std::int32_t pid, std::uint64_t ready_ms) {
  return fmt::format("{{\"pid\":{},\"bundle_id\":{},\"ready_ms\":{},\"veda\":\"0.0.1\"}}\n", pid,
                     json_string(app).value_or("\"\""), ready_ms);
}

std::expected<std::filesystem::path, std::string> write_marker(const std::filesystem::path& folder,
                                                               std::string_view name, std::string_view content) {
  std::filesystem::path made;
  for (const auto& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(error_text("cannot make", made, errno));
  }
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(error_text("cannot read", folder, errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(folder.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return std::unexpected(folder.string() + " belongs to another user");

  const auto target = folder / std::string(name);
  const auto temp = folder / ("." + std::string(name) + ".tmp");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(error_text("cannot create", temp, errno));
  const auto abandon = [&](std::string_view what) {
    const int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(error_text(what, temp, error));
  };
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon("cannot sync");
  ::close(fd);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(error_text("cannot move into place", target, error));
  }
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return target;
}

void ready() {
  const char* dir = std::getenv("VEDA_READY_DIR");
  std::lock_guard lock(written_mutex);
  if (!std::holds_alternative<NotTried>(written)) return;
  written = Tried{};
  if (dir == nullptr || *dir == '\0') return;
  const std::int32_t pid = ::platform::process::current_pid();
  const std::string app = app_name();
  auto path = write_marker(dir, marker_name(app, pid), marker_json(app, pid, age_ms()));
  if (!path) return;  // no marker, no message
  std::atexit(on_exit::at_exit);
  written = std::move(*path);
}

void clear() {
  std::unique_lock lock(written_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (const auto* path = std::get_if<std::filesystem::path>(&written)) {
    ::unlink(path->c_str());
    written = Tried{};
  }
}

namespace on_exit {
void at_exit() { clear(); }
}  // namespace on_exit

}  // namespace veda::platform::ready_signal

namespace veda::platform::reopen {

namespace {
struct Slot {
  std::mutex lock;
  std::function<bool()> handler;
};
Slot& slot() {
  static Slot s;
  return s;
}
}  // namespace

void install(std::function<bool()> handler) {
  std::lock_guard guard(slot().lock);
  slot().handler = std::move(handler);
}

bool request() {
  std::function<bool()> handler;
  {
    std::lock_guard guard(slot().lock);
    handler = slot().handler;
  }
  return handler && handler();
}

std::optional<std::size_t> target(std::span<const Candidate> candidates) {
  for (const auto& c : candidates)
    if (c.open && c.visible) return std::nullopt;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (candidates[i].open && candidates[i].minimized) return i;
  std::optional<std::size_t> hidden;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    if (c.open && c.hidden && (!hidden || *c.hidden >= *candidates[*hidden].hidden)) hidden = i;
  }
  if (hidden) return hidden;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (candidates[i].open && candidates[i].keeps_loop) return i;
  return std::nullopt;
}

}  // namespace veda::platform::reopen
