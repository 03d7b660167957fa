#pragma once
// What the suites on the simulated desktop share below the runtime: window and workspace
// ids, applications, a forwarding application registry, log capture, temporary data
// folders and the engine's process-wide state.
#include <velloran/config/config.hpp>
#include <velloran/geometry.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/spaces.hpp>
#include <velloran/model.hpp>
#include <velloran/workspace/id.hpp>

#include <platform/sim/desktop.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velloran::geometry {
// Frames print as frames in failure messages.
inline void PrintTo(const Rect& r, std::ostream* os) { *os << fmt::format("{}", r); }
}  // namespace velloran::geometry

namespace velloran::app::test_support {

namespace fs = std::filesystem;
namespace sim = platform::sim;
using geometry::Rect;
using model::PhysicalWindowId;
using workspace::WorkspaceId;

// Every simulated application launches at this instant unless a test says otherwise.
constexpr double LAUNCH = 1'700'000'000.0;
constexpr std::uint64_t LAUNCH_MS = 1'700'000'000'000;

inline PhysicalWindowId wid(std::int32_t pid, std::uint32_t number) { return {{pid, LAUNCH_MS}, number}; }
inline WorkspaceId ws(int n) { return WorkspaceId::from_index(static_cast<std::size_t>(n - 1)); }

// An application "com.example.<name>" launched at LAUNCH with windows at the given frames.
inline sim::AppSpec app(std::int32_t pid, const std::string& name,
                        std::vector<std::pair<std::uint32_t, sim::Frame>> windows) {
  sim::AppSpec a;
  a.pid = pid;
  a.launch_date = LAUNCH;
  a.name = name;
  a.bundle_id = "com.example." + name;
  for (auto& [number, frame] : windows) {
    sim::WindowSpec w;
    w.number = number;
    w.frame = frame;
    a.windows.push_back(w);
  }
  return a;
}

inline sim::Frame sim_frame(const Rect& r) { return sim::Frame{double(r.x), double(r.y), double(r.width), double(r.height)}; }
inline Rect rect(const sim::Frame& f) {
  return Rect{static_cast<std::int32_t>(f.x), static_cast<std::int32_t>(f.y), static_cast<std::int32_t>(f.width),
              static_cast<std::int32_t>(f.height)};
}

// Where the application sees the window; an empty frame once it is gone.
inline Rect frame_of(const sim::Desktop& desktop, std::uint32_t number) {
  const auto key = desktop.window_key(number);
  if (!key) return {};
  const auto window = desktop.window(*key);
  return window ? rect(window->ax_frame) : Rect{};
}

// A display of the simulated desktop (AppKit coordinates).
inline sim::DisplaySpec display_spec(std::uint32_t number, std::string uuid, std::string name,
                                     platform::screens::AppKitRect frame, platform::screens::AppKitRect visible) {
  sim::DisplaySpec d;
  d.number = number;
  d.uuid = std::move(uuid);
  d.name = std::move(name);
  d.frame = frame;
  d.visible_frame = visible;
  return d;
}

// The wide desk: a 1920 x 1080 main display under a 25-point menu bar, and a 1280 x 800
// display to its right, 280 points lower.
namespace wide_desk {
inline sim::DisplaySpec main_display() { return display_spec(1, "MAIN", "Main", {0, 0, 1920, 1080}, {0, 0, 1920, 1055}); }
inline sim::DisplaySpec side_display() {
  return display_spec(2, "SIDE", "Side", {1920, 280, 1280, 800}, {1920, 280, 1280, 800});
}
}  // namespace wide_desk

// The desktop's application registry, counting activations; tests override what they script.
class DesktopRegistry : public platform::apps::Registry {
 public:
  explicit DesktopRegistry(sim::Desktop& desktop) : desktop_(desktop) {}

  int activations = 0;

  std::vector<platform::apps::RunningApplication> running_applications() override {
    return desktop_.running_applications();
  }
  std::optional<platform::apps::RunningApplication> running_application_with_pid(std::int32_t pid) override {
    return desktop_.running_application_with_pid(pid);
  }
  std::optional<platform::apps::RunningApplication> frontmost_application() override {
    return desktop_.frontmost_application();
  }
  bool activate(std::int32_t pid) override {
    ++activations;
    return desktop_.activate(pid);
  }
  bool terminate(std::int32_t pid) override { return desktop_.terminate(pid); }
  std::int32_t own_pid() override { return desktop_.own_pid(); }
  platform::apps::ObserverToken add_observer(platform::apps::NotificationCallback callback) override {
    return desktop_.add_observer(std::move(callback));
  }
  void remove_observer(platform::apps::ObserverToken token) override { desktop_.remove_observer(token); }

 protected:
  sim::Desktop& desktop_;
};

// Captures what the engine writes to standard error while it lives.
class LogCapture {
 public:
  LogCapture() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    file_ = std::tmpfile();
    ::dup2(::fileno(file_), 2);
  }
  ~LogCapture() { stop(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything so far; the capture goes on.
  std::string text() {
    if (saved_ < 0) return taken_;
    std::fflush(stderr);
    std::string out;
    std::rewind(file_);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
  }
  // Everything so far; standard error is given back.
  std::string take() {
    taken_ = text();
    stop();
    return taken_;
  }
  bool has(const std::string& line) { return text().find(line) != std::string::npos; }
  std::size_t count(const std::string& line) {
    const auto all = text();
    std::size_t found = 0;
    for (auto at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) ++found;
    return found;
  }

 private:
  void stop() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
    std::fclose(file_);
    file_ = nullptr;
  }
  int saved_ = -1;
  std::FILE* file_ = nullptr;
  std::string taken_;
};

// Puts an environment variable back as it was.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedVariable() {
    if (value_) {
      ::setenv(name_, value_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> value_;
};

// A fresh folder under the temporary directory, removed with everything in it.
class TempFolder {
 public:
  explicit TempFolder(std::string_view tag) {
    std::string pattern = (fs::temp_directory_path() / ("velloran-" + std::string(tag) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder as data folder, with config.toml inside it, without touching the process.
  config::Env env() const {
    const std::string data = root.string();
    return config::Env{[data](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "VELLORAN_APPLICATION_SUPPORT") return data;
      if (std::string_view(name) == "VELLORAN_CONFIG") return data + "/config.toml";
      return std::nullopt;
    }};
  }

  fs::path root;
};

// A process-wide data folder: VELLORAN_APPLICATION_SUPPORT names `data` inside the temporary
// folder and VELLORAN_CONFIG is unset while it lives; both are put back afterwards.
class ProcessDataFolder {
 public:
  explicit ProcessDataFolder(std::string_view tag) : folder_(tag), data(folder_.root / "data") {
    ::setenv("VELLORAN_APPLICATION_SUPPORT", data.c_str(), 1);
    ::unsetenv("VELLORAN_CONFIG");
  }

  const fs::path& root() const { return folder_.root; }

 private:
  // Declared first: the variables are put back before the folder goes.
  TempFolder folder_;
  SavedVariable saved_support_{"VELLORAN_APPLICATION_SUPPORT"};
  SavedVariable saved_config_{"VELLORAN_CONFIG"};

 public:
  fs::path data;
};

// The engine's process-wide state that one test must not leave to the next: the managed
// window cache and the Space-transition stamps.
inline void reset_process_state() {
  macos::apply::managed_windows().with([](macos::apply::ManagedWindows& m) { m.clear(); });
  macos::spaces::CHANGED_AT.store(0);
  macos::spaces::GESTURE_AT.store(0);
}

}  // namespace velloran::app::test_support
