#include <velloran/state_file.hpp>

#include <base/utf8.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>
#include <optional>
#include <set>

namespace velloran::state_file {

namespace fs = std::filesystem;

namespace temporary_path {
std::atomic<std::uint64_t> NEXT{0};
}

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

class SystemFileOps final : public FileOps {
 public:
  std::error_code create_directories(const fs::path& dir) override {
    // Folders we create hold private state: owner only.
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return {};
    fs::path partial;
    for (const auto& part : dir) {
      partial /= part;
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
    }
    if (!fs::is_directory(dir, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
    return {};
  }

  std::expected<int, std::error_code> create_exclusive(const fs::path& path, unsigned mode) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return std::unexpected(last_error());
    return fd;
  }

  std::expected<unsigned, std::error_code> permissions(const fs::path& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
    return static_cast<unsigned>(st.st_mode & 07777);
  }

  std::error_code set_permissions(int fd, unsigned mode) override {
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return last_error();
    return {};
  }

  std::error_code write_all(int fd, std::string_view content) override {
    while (!content.empty()) {
      ssize_t n = ::write(fd, content.data(), content.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      content.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  std::error_code sync(int fd) override {
    if (::fsync(fd) != 0) return last_error();
    return {};
  }

  void close(int fd) override { ::close(fd); }

  std::error_code rename(const fs::path& from, const fs::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
  }

  void remove(const fs::path& path) override { ::unlink(path.c_str()); }

  std::error_code sync_directory(const fs::path& dir) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code ec;
    if (::fsync(fd) != 0) ec = last_error();
    ::close(fd);
    return ec;
  }
};


fs::path folder_of(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Parses ".{name}.{pid}.{n}.tmp" and gives the pid.
std::optional<long> temporary_pid(std::string_view name) {
  if (name.size() < 8 || name.front() != '.' || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_suffix(4);
  auto counter_dot = name.rfind('.');
  if (counter_dot == std::string_view::npos || counter_dot == 0) return std::nullopt;
  auto pid_dot = name.rfind('.', counter_dot - 1);
  if (pid_dot == std::string_view::npos || pid_dot == 0) return std::nullopt;
  auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::string_view pid = name.substr(pid_dot + 1, counter_dot - pid_dot - 1);
  if (!digits(pid) || !digits(name.substr(counter_dot + 1))) return std::nullopt;
  long value = 0;
  auto [ptr, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), value);
  if (ec != std::errc() || value <= 0) return std::nullopt;
  return value;
}

void sweep_once(const fs::path& dir) {
  // Never destroyed, like the file operations: a writer thread may still get here during exit.
  static auto* mutex = new std::mutex;
  static auto* swept = new std::set<fs::path>;
  {
    std::lock_guard lock(*mutex);
    if (!swept->insert(dir).second) return;
  }
  sweep_stale_temporaries(dir);
}

}  // namespace

FileOps& system_file_ops() {
  // Never destroyed: the state writer's detached thread may still write during exit.
  static auto* ops = new SystemFileOps;
  return *ops;
}

fs::path temporary_path_for(const fs::path& target) {
  std::string name = base::utf8::lossy(target.filename().native());
  std::uint64_t n = temporary_path::NEXT.fetch_add(1);
  return folder_of(target) / ("." + name + "." + std::to_string(static_cast<unsigned>(::getpid())) + "." +
                              std::to_string(n) + ".tmp");
}

void sweep_stale_temporaries(const fs::path& dir) {
  std::error_code ec;
  const long own = ::getpid();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto pid = temporary_pid(it->path().filename().native());
    if (!pid || *pid == own) continue;
    if (::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

std::expected<void, std::error_code> write_atomic_as(const fs::path& target, std::string_view content,
                                                     bool owner_only, FileOps& ops) {
  const fs::path folder = folder_of(target);
  if (auto ec = ops.create_directories(folder)) return std::unexpected(ec);
  if (&ops == &system_file_ops()) sweep_once(folder);

  const fs::path temp = temporary_path_for(target);
  auto fd = ops.create_exclusive(temp, owner_only ? 0600 : 0666);
  if (!fd) {
    ops.remove(temp);
    return std::unexpected(fd.error());
  }
  auto abandon = [&](std::error_code ec) -> std::expected<void, std::error_code> {
    ops.close(*fd);
    ops.remove(temp);
    return std::unexpected(ec);
  };
  if (!owner_only) {
    if (auto mode = ops.permissions(target)) {
      if (auto ec = ops.set_permissions(*fd, *mode)) return abandon(ec);
    }
  }
  if (auto ec = ops.write_all(*fd, content)) return abandon(ec);
  if (auto ec = ops.sync(*fd)) return abandon(ec);
  ops.close(*fd);
  if (auto ec = ops.rename(temp, target)) {
    ops.remove(temp);
    return std::unexpected(ec);
  }
  if (auto ec = ops.sync_directory(folder)) return std::unexpected(ec);
  return {};
}

}  // namespace velloran::state_file
