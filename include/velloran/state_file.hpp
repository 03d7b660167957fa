#pragma once
// The atomic writer behind every state file: readers see the old content or the new,
// never a mixture, whatever moment a crash comes.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velloran::state_file {

// The file calls the writer makes, as a seam so tests can fail any step.
class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual std::error_code create_directories(const std::filesystem::path& dir) = 0;
  // Opens a new file for writing, failing when one of that name exists.
  virtual std::expected<int, std::error_code> create_exclusive(const std::filesystem::path& path, unsigned mode) = 0;
  // The permission bits of `path`, following links.
  virtual std::expected<unsigned, std::error_code> permissions(const std::filesystem::path& path) = 0;
  virtual std::error_code set_permissions(int fd, unsigned mode) = 0;
  virtual std::error_code write_all(int fd, std::string_view content) = 0;
  virtual std::error_code sync(int fd) = 0;
  virtual void close(int fd) = 0;
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual void remove(const std::filesystem::path& path) = 0;
  virtual std::error_code sync_directory(const std::filesystem::path& dir) = 0;
};

// The real POSIX calls.
FileOps& system_file_ops();

namespace temporary_path {
// Process-wide counter of temporary names.
extern std::atomic<std::uint64_t> NEXT;
}  // namespace temporary_path

// ".{name}.{pid}.{n}.tmp" beside the target.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Writes `content` whole to `target` through a synced temporary file and a rename.
// Ordinary writes keep the old file's permission bits; owner-only writes use 0600.
std::expected<void, std::error_code> write_atomic_as(const std::filesystem::path& target, std::string_view content,
                                                     bool owner_only, FileOps& ops = system_file_ops());

inline std::expected<void, std::error_code> write_atomic_owner_only(const std::filesystem::path& target,
                                                                    std::string_view content,
                                                                    FileOps& ops = system_file_ops()) {
  return write_atomic_as(target, content, true, ops);
}

// Removes temporary files in `dir` left by processes that no longer run.
void sweep_stale_temporaries(const std::filesystem::path& dir);

}  // namespace velloran::state_file
