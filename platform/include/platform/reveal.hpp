#pragma once
// Showing a file or folder in the file manager (Finder's reveal).
#include <filesystem>
#include <string>
#include <vector>

namespace platform::reveal {

class Revealer {
 public:
  virtual ~Revealer() = default;
  // Starts the file manager on the path without waiting; false when it could not start.
  virtual bool reveal(const std::filesystem::path& path) = 0;
};

// The path as the file manager is handed it: made absolute (so it can never read as an
// option), and a file or a missing path replaced by its folder.
std::filesystem::path folder_target(const std::filesystem::path& path);

// Starts `tool` by its absolute path with the folder target as its one argument, through
// posix_spawn (no shell), and reaps it in the background.
class SpawnRevealer final : public Revealer {
 public:
  explicit SpawnRevealer(std::string tool) : tool_(std::move(tool)) {}
  bool reveal(const std::filesystem::path& path) override;

 private:
  std::string tool_;
};

// Asks the session's file manager to select the path (org.freedesktop.FileManager1
// ShowItems) from a thread of its own, so a slow file manager never holds the caller; when
// there is no session bus or nothing answers within `timeout_ms`, `fallback` opens the folder.
class FileManagerRevealer final : public Revealer {
 public:
  explicit FileManagerRevealer(Revealer& fallback, int timeout_ms = 5000)
      : fallback_(fallback), timeout_ms_(timeout_ms) {}
  bool reveal(const std::filesystem::path& path) override;

 private:
  Revealer& fallback_;
  int timeout_ms_;
};

// The path as a file URI: absolute, normalised, every byte but unreserved ones and '/'
// percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// For tests: keeps every path and answers as told.
class RecordingRevealer final : public Revealer {
 public:
  bool reveal(const std::filesystem::path& path) override {
    revealed.push_back(path);
    return answer;
  }
  std::vector<std::filesystem::path> revealed;
  bool answer = true;
};

// The desktop's revealer: the file manager over the session bus, else /usr/bin/xdg-open on
// the folder.
Revealer& desktop_revealer();
// The revealer `reveal` uses; none puts the desktop's back. Main thread only.
void install(Revealer* revealer);
bool reveal(const std::filesystem::path& path);

}  // namespace platform::reveal
