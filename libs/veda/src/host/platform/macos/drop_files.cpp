#include <veda/host/platform/macos/drop_files.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veda::platform::macos::drop {

namespace {

constexpr std::pair<std::string_view, std::string_view> DROP_DATA_TYPES[] = {
    {"public.png", "png"},          {"public.jpeg", "jpg"}, {"com.compuserve.gif", "gif"},
    {"org.webmproject.webp", "webp"}, {"public.heic", "heic"}, {"public.tiff", "png"},
};

constexpr std::pair<std::string_view, std::string_view> DROP_PROMISE_TYPES[] = {
    {"public.png", "png"},          {"public.jpeg", "jpg"},          {"public.tiff", "tiff"},
    {"public.heic", "heic"},        {"com.adobe.pdf", "pdf"},        {"public.mpeg-4", "mp4"},
    {"public.plain-text", "txt"},   {"public.utf8-plain-text", "txt"}, {"com.compuserve.gif", "gif"},
    {"org.webmproject.webp", "webp"}, {"com.apple.quicktime-movie", "mov"},
};

template <std::size_t N>
std::optional<std::string_view> drop_look_up(const std::pair<std::string_view, std::string_view> (&table)[N],
                                        std::string_view type) {
  for (const auto& [t, ext] : table)
    if (t == type) return ext;
  return std::nullopt;
}

std::string drop_errno_text(int code) { return std::strerror(code); }

// A directory of ours that no one else can read: made when missing, tightened when it is ours
// but open, refused when it is a link, not a directory, or another user's.
std::expected<void, std::string> private_drop_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("could not create the drop folder {}: {}", path, drop_errno_text(errno)));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return std::unexpected(fmt::format("could not read the drop folder {}: {}", path, drop_errno_text(errno)));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("the drop folder {} is not a directory", path));
  if (st.st_uid != ::geteuid()) return std::unexpected(fmt::format("the drop folder {} belongs to another user", path));
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
    return std::unexpected(fmt::format("could not make the drop folder {} private: {}", path, drop_errno_text(errno)));
  return {};
}

std::mutex drop_root_mutex;
std::string drop_temp_root;  // made once per process when there is no runtime directory
std::uint64_t drop_directories = 0;

}  // namespace

std::optional<std::string_view> data_extension(std::string_view type) { return drop_look_up(DROP_DATA_TYPES, type); }
std::optional<std::string_view> promise_extension(std::string_view type) { return drop_look_up(DROP_PROMISE_TYPES, type); }

std::string data_stem(std::optional<std::string_view> url) {
  constexpr std::string_view fallback = "image";
  if (!url) return std::string(fallback);
  const std::size_t scheme = url->find("://");
  if (scheme == std::string_view::npos) return std::string(fallback);
  std::string_view rest = url->substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("#?"));
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::string(fallback);
  std::string_view path = rest.substr(slash + 1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (const std::size_t last = path.rfind('/'); last != std::string_view::npos) path = path.substr(last + 1);
  if (const std::size_t dot = path.rfind('.'); dot != std::string_view::npos && dot != 0) path = path.substr(0, dot);
  std::string stem;
  for (char c : path)
    if (c != '\0' && c != ':' && c != '\\') stem += c;
  if (stem.size() > 80) stem.resize(80);
  if (stem.empty() || stem.front() == '.') return std::string(fallback);
  return stem;
}

std::expected<std::string, std::string> drops_root() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    std::string root = std::string(runtime) + "/veda-drops";
    if (auto made = private_drop_directory(root); !made) return std::unexpected(made.error());
    return root;
  }
  std::lock_guard lock(drop_root_mutex);
  if (!drop_temp_root.empty()) {
    if (auto made = private_drop_directory(drop_temp_root); made) return drop_temp_root;
    drop_temp_root.clear();
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/veda-drops-XXXXXX";
  if (!::mkdtemp(pattern.data()))
    return std::unexpected(fmt::format("could not create a drop folder like {}: {}", pattern, drop_errno_text(errno)));
  drop_temp_root = pattern;
  return drop_temp_root;
}

std::expected<std::string, std::string> new_drop_directory() {
  auto root = drops_root();
  if (!root) return root;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const long long ms = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t n = 0;
    {
      std::lock_guard lock(drop_root_mutex);
      n = drop_directories++;
    }
    std::string dir = fmt::format("{}/{}-{}-{}", *root, ::getpid(), ms, n);
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    if (errno != EEXIST)
      return std::unexpected(fmt::format("could not create the drop directory {}: {}", dir, drop_errno_text(errno)));
  }
  return std::unexpected(fmt::format("no free drop directory name in {}", *root));
}

std::expected<std::string, std::string> write_data_file(const std::string& dir, std::string_view stem,
                                                        std::string_view ext, std::span<const std::byte> bytes) {
  constexpr int LAST_NUMBER = 10'000;
  for (int number = 1; number <= LAST_NUMBER; ++number) {
    std::string path = number == 1 ? fmt::format("{}/{}.{}", dir, stem, ext)
                                   : fmt::format("{}/{} {}.{}", dir, stem, number, ext);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(fmt::format("could not create {}: {}", path, drop_errno_text(errno)));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int code = n < 0 ? errno : EIO;
        ::close(fd);
        ::unlink(path.c_str());
        return std::unexpected(fmt::format("could not write {}: {}", path, drop_errno_text(code)));
      }
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
      const int code = errno;
      ::unlink(path.c_str());
      return std::unexpected(fmt::format("could not write {}: {}", path, drop_errno_text(code)));
    }
    return path;
  }
  return std::unexpected(fmt::format("no free name for {}.{} in {}", stem, ext, dir));
}

}  // namespace veda::platform::macos::drop
