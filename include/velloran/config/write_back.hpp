#pragma once
// Changing config.toml while the program runs: one lock on the configuration's folder for
// every writer, the real file behind symbolic links, an atomic replacement, and the engine's
// own edit of one workspace's monitor that keeps the rest of the text and its comments.
#include <velloran/config/config.hpp>

#include <base/clock.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velloran::config::write {

// How long a writer waits for another holder of the lock before giving up. The worker
// must never hang on a writer that stopped while holding it.
inline constexpr base::Duration DEFAULT_LOCK_WAIT = std::chrono::seconds(3);

// A failed file step: the system's code, and for the failures the system has no words for
// (a link chain too long, a lock wait that ran out) a text of its own.
class FileError {
 public:
  FileError(std::error_code code, std::string text = {}) : code_(code), text_(std::move(text)) {}
  const std::error_code& code() const { return code_; }
  // The text, else the system's description of the code.
  std::string message() const { return text_.empty() ? code_.message() : text_; }

 private:
  std::error_code code_;
  std::string text_;
};

// The held lock: an open read-only handle on the folder of the write target. Closing the
// handle (destruction or release) lets the next writer in.
class ConfigLock {
 public:
  ConfigLock(ConfigLock&& other) noexcept;
  ConfigLock& operator=(ConfigLock&& other) noexcept;
  ConfigLock(const ConfigLock&) = delete;
  ConfigLock& operator=(const ConfigLock&) = delete;
  ~ConfigLock();

  // The file this holder writes: resolved while the lock was held.
  const std::filesystem::path& target() const { return target_; }
  // The locked folder.
  const std::filesystem::path& folder() const { return folder_; }
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  friend std::expected<ConfigLock, FileError> lock_config(const std::filesystem::path&, base::Duration,
                                                          base::Clock&);
  ConfigLock(int fd, std::filesystem::path target, std::filesystem::path folder)
      : fd_(fd), target_(std::move(target)), folder_(std::move(folder)) {}
  int fd_ = -1;
  std::filesystem::path target_;
  std::filesystem::path folder_;
};

// The path itself, or the file at the end of its chain of symbolic links (which need not
// exist yet), so a write replaces the real file and the link stays.
std::expected<std::filesystem::path, FileError> resolve_write_target(const std::filesystem::path& path);

// Takes the exclusive lock on the write target's folder (creating the folder), waiting at
// most `wait` for another holder; a wait that runs out fails with std::errc::timed_out.
std::expected<ConfigLock, FileError> lock_config(const std::filesystem::path& path,
                                                 base::Duration wait = DEFAULT_LOCK_WAIT,
                                                 base::Clock& clock = base::real_clock());

// Replaces the write target of `path` atomically, keeping its permissions.
std::expected<void, FileError> write_config_atomic(const std::filesystem::path& path, std::string_view text);
// The same for the file a held lock covers, without resolving the path again: writers that
// hold the lock should use this, so the file written is the one whose folder is locked.
std::expected<void, FileError> write_config_atomic(const ConfigLock& lock, std::string_view text);

// Writes `monitor` as the display of `workspace` into the file at `path` (removing the entry
// when the workspace would sit on its default display anyway), under the lock, and only when
// the result still loads. Gives the configuration that was written.
std::expected<Config, std::string> save_workspace_monitor_at(const std::filesystem::path& path,
                                                             WorkspaceId workspace, const DisplaySelector& monitor,
                                                             base::Duration lock_wait = DEFAULT_LOCK_WAIT,
                                                             base::Clock& clock = base::real_clock());

}  // namespace velloran::config::write
