#pragma once
// The settings probe: a background thread that notices configuration-file changes and
// the launch-at-login state, so that the main-thread tick never waits on either.
#include <velloran/app/channel.hpp>
#include <velloran/config/config.hpp>
#include <velloran/login_item.hpp>
#include <velloran/shortcuts.hpp>

#include <base/clock.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velloran::app::app_loop::probe {

// A file's modification time since 1970, to the nanosecond.
using FileTime = std::chrono::nanoseconds;
// The login item's state, or the service's error text.
using LoginStatus = std::expected<login_item::LoginItemStatus, std::string>;

// The configuration values the main thread takes from a probe.
struct ConfigRead {
  shortcuts::Shortcuts shortcuts;
  bool hud = true;
  bool four_finger_swipe = false;
  bool focus_follows_mouse = false;
  bool pause_on_builtin_display = false;
  config::choices::MenuBarIcon menu_bar_icon = config::choices::MenuBarIcon::Full;  // the icon in force

  static ConfigRead from(const config::Config& config);
  bool operator==(const ConfigRead&) const = default;
};

// Byte markers of a configuration that failed to parse.
inline constexpr std::uint8_t UNREAD_FLAG = 2;
inline constexpr std::uint8_t UNREAD_ICON = 255;

// One piece of news for the main thread; it carries the current configuration values every time.
struct Probe {
  std::optional<shortcuts::Shortcuts> shortcuts;  // none when the configuration failed to parse
  std::optional<LoginStatus> login;               // only when the login state is news
  std::optional<FileTime> config_modified;        // the file time the values belong to
  // 0 false, 1 true, UNREAD_FLAG when the configuration failed to parse.
  std::uint8_t hud = UNREAD_FLAG;
  std::uint8_t four_finger_swipe = UNREAD_FLAG;
  std::uint8_t focus_follows_mouse = UNREAD_FLAG;
  std::uint8_t pause_on_builtin_display = UNREAD_FLAG;
  // 0 full, 1 compact, 2 off, UNREAD_ICON when the configuration failed to parse.
  std::uint8_t menu_bar_icon = UNREAD_ICON;

  bool operator==(const Probe&) const = default;
};

// Where the probe gets its answers.
struct Readers {
  std::function<std::optional<FileTime>()> config_modified;
  std::function<std::expected<config::Config, std::string>()> load_config;
  std::function<LoginStatus()> login_status;
};

// The configuration at the environment's path and the given login-item service. The
// service must outlive every thread the readers are handed to.
Readers readers_for(config::Env env, platform::login_item::MainAppService& service);
// The process's configuration and login item.
Readers process_readers();

// The probe thread's memory of what it last reported.
struct ProbeState {
  struct NeverRead {
    bool operator==(const NeverRead&) const = default;
  };
  struct Unreadable {
    bool operator==(const Unreadable&) const = default;
  };

  std::optional<FileTime> config_modified;
  std::variant<NeverRead, Unreadable, ConfigRead> config;
  std::optional<LoginStatus> login;
  base::Instant login_checked_at;

  // News since the last call, given the configuration file's current time; none when
  // nothing changed.
  std::optional<Probe> next(base::Instant now, bool poked, std::optional<FileTime> modified, const Readers& readers);
};

inline constexpr base::Duration LOGIN_RECHECK = std::chrono::seconds(30);

// A poke: check again now.
struct Poke {};

// How a wait for pokes ended.
enum class Wake { Poked, TimedOut, Closed };

// Waits on the poke channel for at most `period`; a burst of pokes counts once.
using PokeWait = std::function<Wake(Receiver<Poke>& pokes, base::Duration period)>;
// The real wait.
Wake wait_for_pokes(Receiver<Poke>& pokes, base::Duration period);

// The thread's body: passes until the main thread stops listening or stops poking.
void run(Sender<Probe> probes, Receiver<Poke> pokes, base::Duration period, base::Clock& clock,
         const Readers& readers, const PokeWait& wait);

// Wakes a probe thread that sleeps on a watched configuration (see `SpawnOptions::watch`)
// when a poke is sent; the poke itself still travels on the channel.
class PokeBell {
 public:
  PokeBell();
  ~PokeBell();
  PokeBell(const PokeBell&) = delete;
  PokeBell& operator=(const PokeBell&) = delete;
  int fd() const { return fd_; }  // readable once rung; -1 when it could not be made
  void ring() const;
  void quiet() const;

 private:
  int fd_ = -1;
};

// The configuration file under inotify: the file itself for what a write or a touch does
// to it, and its folder (its link target's too) only for names coming and going, so the
// log's and the state files' writes beside it wake nobody.
class ConfigWatch {
 public:
  explicit ConfigWatch(const std::filesystem::path& file);
  ~ConfigWatch();
  ConfigWatch(const ConfigWatch&) = delete;
  ConfigWatch& operator=(const ConfigWatch&) = delete;

  int fd() const { return fd_; }  // readable once something is queued
  // No longer trustworthy: a watched folder went away or events were lost.
  bool broken() const { return fd_ < 0 || broken_; }
  // Reads what is queued; true when one of the events concerns the file.
  bool take();

 private:
  struct Watched {
    std::filesystem::path file;
    int folder = -1;
    int self = -1;  // the file's own watch; -1 while no file has that name
  };
  void add(const std::filesystem::path& file);
  void watch_file(Watched& w);

  int fd_ = -1;
  bool broken_ = false;
  std::vector<Watched> watched_;
};

// The main thread's end of the probe.
struct Prober {
  Receiver<Probe> probes;
  Sender<Poke> pokes;
  std::shared_ptr<const PokeBell> bell = nullptr;  // rung after each poke when the thread sleeps on a watch

  // Asks for a login check at once; ignored when the thread is gone.
  void refresh_login() const;
};

// Starts the thread running a body; the error text when it cannot.
using StartThread = std::function<std::expected<void, std::string>(std::function<void()> body)>;

struct SpawnOptions {
  Readers readers = process_readers();
  base::Clock* clock = &base::real_clock();
  PokeWait wait = wait_for_pokes;
  StartThread start;  // empty: a detached thread named "velloran-probe"
  // The configuration file, where its folder can report changes (inotify): the thread then
  // sleeps until that file changes, a poke comes or the login recheck is due, in place of
  // passing every period; a pass in between would find nothing new. Without it, or when
  // the folder cannot be watched, it passes every period.
  std::optional<std::filesystem::path> watch;
};

// Sleeps until `file` changed in its folder (its link target's folder too), a poke rang
// `bell`, or `timeout` passed; then says what the poke channel holds. Falls back to
// `wait_for_pokes` with `period` once the folders cannot be watched. Made by `spawn`.
PokeWait watched_wait(const std::filesystem::path& file, std::shared_ptr<const PokeBell> bell,
                      base::Duration timeout);

// Starts the probe thread; the thread is never joined. When it cannot start, the log says
// so and the returned prober's channel reports disconnection.
Prober spawn(base::Duration period);
Prober spawn(base::Duration period, SpawnOptions options);

}  // namespace velloran::app::app_loop::probe
