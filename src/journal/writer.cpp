#include <velloran/journal/writer.hpp>

#include <velloran/log.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "os_error.hpp"

namespace velloran::journal {

namespace fs = std::filesystem;

namespace {



// Writes every byte, retrying short writes and interrupted calls; 0 or an errno.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

std::optional<JournalPaths> paths_in(const std::optional<fs::path>& data_folder) {
  if (!data_folder) return std::nullopt;
  return JournalPaths{*data_folder / "journal.jsonl", *data_folder / "journal.jsonl.1"};
}

std::uint64_t unix_millis_at(std::chrono::system_clock::time_point at) {
  auto since = at.time_since_epoch();
  if (since.count() < 0) return 0;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  auto s = static_cast<std::uint64_t>(secs.count());
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sub = static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
  if (s > (MAX - sub) / 1000) return MAX;
  return s * 1000 + sub;
}

std::uint64_t unix_millis(const base::Clock& clock) { return clock.unix_millis(); }

std::uint64_t unix_millis() { return unix_millis_at(std::chrono::system_clock::now()); }

std::expected<void, std::string> append(const fs::path& path, const fs::path& rotated, const JournalLine& line) {
  fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected("failed to create journal directory: " + os_error(ec));
  }

  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > ROTATE_BYTES) {
    if (::rename(path.c_str(), rotated.c_str()) != 0) {
      return std::unexpected("failed to rotate journal: " + os_error(errno));
    }
  }

  std::string buffer;
  try {
    buffer.reserve(128);
    // Room for a line feed that ends a torn tail; written only when the file needs it.
    buffer.push_back('\n');
    encode_into(line, buffer);
    buffer.push_back('\n');
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("failed to encode journal: memory exhausted"));
  }

  // Read access only serves the tail check below; a write-only file is still appended to.
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  const bool readable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("failed to write journal: " + os_error(errno));
  // The worker is the only writer, so the size now is where this line starts.
  struct stat before {};
  if (::fstat(fd, &before) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected("failed to write journal: " + os_error(err));
  }
  // A tail without its line feed (a crash mid-write) would swallow this line: end it first.
  char last = '\n';
  if (readable && before.st_size > 0) (void)::pread(fd, &last, 1, before.st_size - 1);
  std::string_view out(buffer);
  if (last == '\n') out.remove_prefix(1);
  int err = write_all(fd, out);
  // A line that did not fit whole (a full disk, a file-size limit) is taken back out, so
  // the file never holds part of a record for the next one to be glued to.
  if (err != 0) (void)::ftruncate(fd, before.st_size);
  ::close(fd);
  if (err != 0) return std::unexpected("failed to write journal: " + os_error(err));
  return {};
}

namespace append_failure {
std::atomic<bool> FAILED{false};
}  // namespace append_failure

void append_logged(const std::optional<JournalPaths>& paths, const JournalLine& line) {
  std::expected<void, std::string> result =
      paths ? append(paths->current, paths->rotated, line) : std::unexpected(std::string("HOME is unavailable"));
  if (result) {
    append_failure::FAILED.store(false, std::memory_order_relaxed);
    return;
  }
  if (!append_failure::FAILED.exchange(true, std::memory_order_relaxed)) {
    log::info("arrangement journal unavailable: {}", result.error());
  }
}


}  // namespace velloran::journal
