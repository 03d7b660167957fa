#pragma once
// Standard error into agent.log in the data folder, with the previous log kept beside it
// as agent.log.prev once the log passes 5 MiB.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace velloran::macos {

inline constexpr std::uintmax_t LOG_ROTATE_BYTES = 5u * 1024u * 1024u;

// The log path with its extension replaced: agent.log -> agent.log.prev.
std::filesystem::path previous_log_path(const std::filesystem::path& log);

// Renames the log to its previous-log path (mode 0600) when it is larger than
// LOG_ROTATE_BYTES; true when it was moved.
bool move_aside_if_large(const std::filesystem::path& log);

// A log file opened for appending onto a descriptor (standard error for the agent).
class LogRedirect {
 public:
  // Creates missing folders (0700), moves a large log aside, opens the log (0600) and
  // puts it on `target`. None when the log cannot be opened; `target` is then untouched.
  static std::optional<LogRedirect> open(std::filesystem::path log, int target);

  // Moves the log aside and starts a fresh one once it has grown past the limit, so a
  // long-running agent's log stays bounded. True when it rotated.
  bool rotate_if_needed();

  const std::filesystem::path& path() const { return path_; }

 private:
  LogRedirect(std::filesystem::path log, int target) : path_(std::move(log)), target_(target) {}
  bool attach();

  std::filesystem::path path_;
  int target_;
};

// At start-up: standard error into agent.log, unless it is a terminal or there is no
// data folder.
std::optional<LogRedirect> redirect_stderr_to_log();

}  // namespace velloran::macos
