#pragma once
// The updater: one background thread that checks the release service, downloads and
// stages updates, and a small state it shares with the main thread.
#include <velloran/updater/bundle.hpp>
#include <velloran/updater/code_signing.hpp>
#include <velloran/updater/transport.hpp>

#include <base/clock.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace velloran::updater {

// The update status the user interface shows. (The agent's bridge will carry it.)
struct UiUpdateStatus {
  enum class Kind {
    Unavailable,
    BuiltFromSource,
    Idle,
    Checking,
    UpToDate,
    Downloading,
    Ready,          // version
    ChannelSwitch,  // channel, version
    Available,      // version
    Restarting,
    Failed,  // install_failed: "Update install failed" rather than "Update check failed"
    // The new version is installed but could not relaunch itself: the user restarts it.
    RestartRequired,
  };
  Kind kind = Kind::Idle;
  std::string version;
  std::string channel;
  bool install_failed = false;
  bool operator==(const UiUpdateStatus&) const = default;
};

namespace phase {
struct Off {
  UiUpdateStatus status;
};
struct Idle {};
struct Checking {};
struct UpToDate {};
struct Downloading {};
struct Available {
  std::string version;
  std::string url;
};
struct SwitchOffered {
  std::string version;
  std::string sha256;
  UpdateChannel channel;
};
struct Failed {
  bool install = false;
};
struct Installing {
  bool restart_required = false;
};
}  // namespace phase

using Phase = std::variant<phase::Off, phase::Idle, phase::Checking, phase::UpToDate, phase::Downloading,
                           phase::Available, phase::SwitchOffered, phase::Failed, phase::Installing>;

struct Core {
  std::optional<StagedUpdate> staged;
  std::optional<std::pair<UpdateChannel, std::string>> approved;
  Phase phase = phase::Idle{};
  bool check_now = false;
  bool stop = false;
};

// Everything the updater needs from around it; tests replace any of it.
struct Settings {
  // The release service, e.g. "https://releases.example" (no built-in value: without
  // one, updates are unavailable).
  std::string base_url;
  transport::Settings transport;
  // The key release bundles must be signed with.
  PublicKey public_key = release_public_key();
  // The configured update channel; nothing when the configuration cannot be loaded.
  std::function<std::optional<UpdateChannel>()> load_channel;
  // The data folder; default VELLORAN_APPLICATION_SUPPORT, else velloran in XDG_CONFIG_HOME,
  // else "~/.config/velloran".
  std::optional<std::filesystem::path> support_dir;
  std::shared_ptr<base::Clock> clock;
  // Receives each whole log line; default: standard error in one write.
  std::function<void(std::string_view)> log_sink;
  // The running executable; default the process's own.
  std::optional<std::filesystem::path> executable;
  // Its SHA-256; default hashed once per process.
  std::optional<std::string> executable_sha256;
  std::string opener{bundle::DEFAULT_OPENER};
  // Told of each wait's deadline as the thread begins it (the thread holds its lock).
  std::function<void(base::Instant deadline)> on_wait;
};

struct Shared {
  std::mutex mutex;
  Core core;
  std::condition_variable wake;
  std::atomic<std::uint64_t> generation{0};
  Settings settings;
  std::unique_ptr<CodeSigning> signing;
  bundle::Tools tools;

  // Replaces the phase unless it is Off or Installing; always moves `generation`.
  void set_phase(Phase next);
  // Sleeps up to `seconds` or until asked to check or stop; returns whether to stop.
  bool wait(double seconds);
  // One log line with the "updater: " prefix.
  void log(std::string_view message) const;
  // The updates folder, created with mode 0700.
  std::expected<std::filesystem::path, std::string> updates_dir() const;
  // Takes the staged update out and removes its staging folder.
  void discard_staged();
  // Wakes the thread without asking anything of it (the wait re-checks its deadline).
  void poke();
  std::optional<UpdateChannel> channel_or_stable() const;
};

// The thread body.
void run(std::shared_ptr<Shared> shared, std::filesystem::path bundle, bool read_only);

// What a successful install_staged tells the agent.
struct InstallResult {
  // Set when the update is in place but the program must be restarted by hand.
  std::optional<std::string> restart_notice;
};

class Updater {
 public:
  // Finds the running bundle and starts the "updater" thread unless updates are off.
  static Updater start(Settings settings);

  Updater(Updater&&) = default;
  Updater& operator=(Updater&&) = default;
  ~Updater();

  UiUpdateStatus status() const;
  std::uint64_t generation() const { return shared_->generation.load(std::memory_order_acquire); }
  void check_now();
  void accept_switch();
  // The address to open for a copy that cannot replace itself.
  std::optional<std::string> download_url() const;
  std::expected<InstallResult, std::string> install_staged(bool relaunch);

  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  explicit Updater(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace velloran::updater
