#pragma once
// The control socket: one-line text commands from other processes of the same user,
// answered by the main loop; and the client a second instance uses to reach the first.
#include <velloran/app/channel.hpp>
#include <velloran/app/messages.hpp>
#include <velloran/config/config.hpp>
#include <velloran/deep_link.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <sys/types.h>

namespace velloran::control {

using app::Action;
using app::WorkerAction;
using deep_link::DeepLink;

// A parsed request line.
class Command {
 public:
  struct Status {
    bool operator==(const Status&) const = default;
  };
  struct Debug {
    bool operator==(const Debug&) const = default;
  };
  struct Snapshot {
    bool operator==(const Snapshot&) const = default;
  };
  struct Open {
    DeepLink link;
    bool operator==(const Open&) const = default;
  };
  // An agent action queued unchanged.
  struct Agent {
    Action action;
    bool operator==(const Agent&) const = default;
  };
  struct Worker {
    WorkerAction action;
    bool operator==(const Worker&) const = default;
  };
  struct Pause {
    bool operator==(const Pause&) const = default;
  };
  struct Resume {
    bool operator==(const Resume&) const = default;
  };
  struct Restart {
    bool operator==(const Restart&) const = default;
  };
  struct Quit {
    bool operator==(const Quit&) const = default;
  };

  using Value = std::variant<Status, Debug, Snapshot, Open, Agent, Worker, Pause, Resume, Restart, Quit>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  Command(T&& value) : value_(std::forward<T>(value)) {}

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  bool operator==(const Command&) const = default;

 private:
  Value value_;
};

// A success text or an error text.
using Reply = std::expected<std::string, std::string>;

// One command on its way to the main loop, with the one-shot channel of its answer.
class Request {
 public:
  Request(Command command, app::Sender<Reply> reply) : command_(std::move(command)), reply_(std::move(reply)) {}

  const Command& command() const { return command_; }
  // Sends the answer; ignored when the control thread stopped waiting.
  void respond(Reply reply) && {
    (void)reply_.send(std::move(reply));
  }

 private:
  Command command_;
  app::Sender<Reply> reply_;
};

inline constexpr std::string_view USAGE =
    "status|debug|settings|open TARGET|open-settings|open-accessibility|check-for-updates|toggle-launch-at-login|"
    "switch WORKSPACE|switch next|prev|back-and-forth|move-workspace [next|prev|DISPLAY]|move WORKSPACE "
    "[--follow]|move next|prev [--follow]|move-tab WORKSPACE [--follow]|move-app ID WORKSPACE|focus DIR|focus "
    "next|focus prev|move-direction DIR|layout|fullscreen|float|pin|resize shrink|resize grow|resize "
    "width|height POINTS|balance|scratchpad toggle|scratchpad mark|pause|resume|retile|wrong|restart|quit";

inline constexpr std::size_t MAX_REQUEST_BYTES = 4096;  // including the line feed

// One request line, trimmed of white space, as a command.
std::expected<Command, std::string> parse_line(std::string_view line);

// What the control socket answers once a worker action is queued.
std::string worker_text(const WorkerAction& action);

// The socket path for the data folder's "control.sock"; none means no data folder.
std::expected<std::filesystem::path, std::string> socket_path_from(std::optional<std::filesystem::path> path);
// "control.sock" in the data folder, or "HOME is unavailable".
inline std::expected<std::filesystem::path, std::string> socket_path() {
  return socket_path_from(config::application_support_path("control.sock"));
}
// The lock file beside the socket: the same path with the extension "lock".
std::filesystem::path lock_path_for(const std::filesystem::path& socket);

// How the server waits; the defaults are the protocol's.
struct ServeOptions {
  // The whole request line must arrive within this, counted from accept; each write of
  // the reply gets as long.
  std::chrono::milliseconds io_timeout{250};
  std::chrono::milliseconds reply_timeout{5000};
  uid_t owner = static_cast<uid_t>(-1);  // whose connections are served; -1 means this process's user
};

// The bound socket, held for the agent's life. Dropping it removes the socket file and
// releases the lock; the lock file stays.
class Server {
 public:
  Server(Server&& other) noexcept;
  Server& operator=(Server&&) = delete;
  ~Server();

  const std::filesystem::path& path() const { return path_; }

 private:
  friend std::expected<Server, std::string> listen_at(const std::filesystem::path&, app::Sender<Request>,
                                                      ServeOptions);
  Server(std::filesystem::path path, int lock, std::shared_ptr<int> listener)
      : path_(std::move(path)), lock_(lock), listener_(std::move(listener)) {}

  std::filesystem::path path_;
  int lock_ = -1;
  std::shared_ptr<int> listener_;
};

// Binds the socket at `socket` and starts the "velloran-control" thread.
std::expected<Server, std::string> listen_at(const std::filesystem::path& socket, app::Sender<Request> requests,
                                             ServeOptions options = {});
inline std::expected<Server, std::string> listen(app::Sender<Request> requests) {
  auto path = socket_path();
  if (!path) return std::unexpected(path.error());
  return listen_at(*path, std::move(requests));
}

// The control thread's body: accepts until the listener closes, serving each connection on
// a thread of its own (at most 256 at once).
void serve(std::shared_ptr<int> listener, app::Sender<Request> requests, ServeOptions options);

// Whether the connected peer runs as `owner`.
bool peer_is(int connection, uid_t owner);

// Client: checks the words as one command, then sends it to the socket and returns the
// reply text. An invalid command never leaves the process.
std::expected<std::string, std::string> send_to(const std::expected<std::filesystem::path, std::string>& socket,
                                                std::span<const std::string> words);
inline std::expected<std::string, std::string> send(std::span<const std::string> words) {
  return send_to(socket_path(), words);
}

}  // namespace velloran::control
