#include <base/utf8.hpp>
#include <velloran/control.hpp>

#include <velloran/app/thread_name.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <poll.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velloran::control {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view THREAD_NAME = "velloran-control";
// The reader takes one byte past the limit, so an over-long line shows as such.
constexpr std::size_t READ_LIMIT = MAX_REQUEST_BYTES + 1;
// Connections served at once; more wait in the listen backlog until one is done.
constexpr std::size_t MAX_CONNECTIONS = 256;

using SteadyClock = std::chrono::steady_clock;

std::string os_error(int error) { return std::system_category().message(error); }

// Closes a descriptor when it goes out of scope, unless released.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::expected<sockaddr_un, int> address_of(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(addr.sun_path)) return std::unexpected(ENAMETOOLONG);
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

int new_stream_socket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// 0 on success, else the errno of the connect.
int connect_to(int fd, const fs::path& path) {
  auto addr = address_of(path);
  if (!addr) return addr.error();
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) return errno;
  return 0;
}

bool set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv)) == 0;
}

// Writes everything; never raises SIGPIPE on a peer that went away.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

bool valid_utf8(std::string_view text) { return base::utf8::is_valid(text); }

// The request line with its line feed, or the error text to answer with. The whole line
// must arrive by the deadline: a client that trickles bytes gets no more time than one
// that sends nothing.
std::expected<std::string, std::string> read_request(int fd, SteadyClock::time_point deadline) {
  std::string line;
  char buffer[8192];
  while (line.size() < READ_LIMIT) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    pollfd ready{fd, POLLIN, 0};
    int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      int error = polled == 0 ? EAGAIN : errno;
      return std::unexpected(fmt::format("failed to read control command: {}", os_error(error)));
    }
    std::size_t want = std::min(sizeof(buffer), READ_LIMIT - line.size());
    ssize_t n = ::recv(fd, buffer, want, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::unexpected(fmt::format("failed to read control command: {}", os_error(errno)));
    }
    if (n == 0) break;
    std::string_view got(buffer, static_cast<std::size_t>(n));
    std::size_t lf = got.find('\n');
    if (lf != std::string_view::npos) {
      line.append(got.substr(0, lf + 1));
      break;
    }
    line.append(got);
  }
  if (line.size() > MAX_REQUEST_BYTES) return std::unexpected(std::string("control command is too large"));
  if (line.empty() || line.back() != '\n') {
    return std::unexpected(std::string("control command must end with a newline"));
  }
  if (!valid_utf8(line)) return std::unexpected(std::string("control command is not valid UTF-8"));
  return line;
}

Reply answer(std::string_view line, const app::Sender<Request>& requests, const ServeOptions& options) {
  auto command = parse_line(line);
  if (!command) return std::unexpected(command.error());
  auto [reply_tx, reply_rx] = app::channel<Reply>();
  if (!requests.send(Request(std::move(*command), std::move(reply_tx)))) {
    return std::unexpected(std::string("Velloran agent is stopping"));
  }
  if (auto reply = reply_rx.recv_for(options.reply_timeout)) return std::move(*reply);
  return std::unexpected(std::string("Velloran did not respond to the control command"));
}

void serve_connection(int fd, SteadyClock::time_point accepted, const app::Sender<Request>& requests,
                      const ServeOptions& options) {
  // Only the agent's own user may drive it; anyone else is hung up on unanswered.
  if (!peer_is(fd, options.owner)) return;
  (void)set_timeout(fd, SO_SNDTIMEO, options.io_timeout);
  auto line = read_request(fd, accepted + options.io_timeout);
  Reply reply = line ? answer(*line, requests, options) : Reply(std::unexpected(line.error()));
  std::string out = reply ? fmt::format("ok\n{}\n", *reply) : fmt::format("error\n{}\n", reply.error());
  (void)write_all(fd, out);
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '\f' || text.back() == '\v')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::expected<fs::path, std::string> socket_path_from(std::optional<fs::path> path) {
  if (!path) return std::unexpected(std::string("HOME is unavailable"));
  return std::move(*path);
}

fs::path lock_path_for(const fs::path& socket) {
  fs::path lock = socket;
  lock.replace_extension("lock");
  return lock;
}

bool peer_is(int connection, uid_t owner) {
  if (owner == static_cast<uid_t>(-1)) owner = ::geteuid();
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return false;
  return cred.uid == owner;
}

Server::Server(Server&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::exchange(other.lock_, -1)), listener_(std::move(other.listener_)) {}

Server::~Server() {
  if (lock_ < 0) return;  // moved from
  std::error_code ignored;
  fs::remove(path_, ignored);
  // Wakes the control thread's accept so the thread can end.
  if (listener_) ::shutdown(*listener_, SHUT_RDWR);
  ::close(lock_);
}

std::expected<Server, std::string> listen_at(const fs::path& socket, app::Sender<Request> requests,
                                             ServeOptions options) {
  fs::path parent = socket.parent_path();
  if (parent.empty()) return std::unexpected(std::string("control socket path has no parent"));
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(fmt::format("failed to create control socket directory: {}", ec.message()));
  if (::chmod(parent.c_str(), 0700) != 0) {
    return std::unexpected(fmt::format("failed to secure control socket directory: {}", os_error(errno)));
  }

  fs::path lock_path = lock_path_for(socket);
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) return std::unexpected(fmt::format("failed to open control socket lock: {}", os_error(errno)));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    return std::unexpected(std::string("another Velloran agent is already starting or running"));
  }
  if (::fchmod(lock.get(), 0600) != 0) {
    return std::unexpected(fmt::format("failed to secure control socket lock: {}", os_error(errno)));
  }

  {
    Fd probe(new_stream_socket());
    if (probe.get() >= 0 && connect_to(probe.get(), socket) == 0) {
      return std::unexpected(std::string("another Velloran agent is already running"));
    }
  }
  if (::unlink(socket.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(fmt::format("failed to remove stale control socket: {}", os_error(errno)));
  }

  Fd listener(new_stream_socket());
  if (listener.get() < 0) return std::unexpected(fmt::format("failed to bind control socket: {}", os_error(errno)));
  auto addr = address_of(socket);
  if (!addr) return std::unexpected(fmt::format("failed to bind control socket: {}", os_error(addr.error())));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0) {
    return std::unexpected(fmt::format("failed to bind control socket: {}", os_error(errno)));
  }
  if (::chmod(socket.c_str(), 0600) != 0) {
    int error = errno;
    ::unlink(socket.c_str());
    return std::unexpected(fmt::format("failed to secure control socket: {}", os_error(error)));
  }

  auto shared = std::make_shared<int>(listener.release());
  try {
    std::thread([shared, requests = std::move(requests), options]() mutable {
      app::set_current_thread_name(THREAD_NAME);
      serve(shared, std::move(requests), options);
    }).detach();
  } catch (const std::system_error& e) {
    ::close(*shared);
    ::unlink(socket.c_str());
    return std::unexpected(fmt::format("failed to start control server: {}", e.what()));
  }
  return Server(socket, lock.release(), std::move(shared));
}

void serve(std::shared_ptr<int> listener, app::Sender<Request> requests, ServeOptions options) {
  // Each connection has a thread of its own, so that a slow or silent client, or a reply
  // the main loop is slow to give, never holds up another connection, and every request
  // that waits at a tick is answered in that tick.
  struct Slots {
    std::mutex mutex;
    std::condition_variable freed;
    std::size_t busy = 0;
    void release() {
      std::lock_guard lock(mutex);
      --busy;
      freed.notify_one();
    }
  };
  auto slots = std::make_shared<Slots>();
  while (true) {
    {
      std::unique_lock lock(slots->mutex);
      slots->freed.wait(lock, [&] { return slots->busy < MAX_CONNECTIONS; });
      ++slots->busy;
    }
    Fd connection(::accept4(*listener, nullptr, nullptr, SOCK_CLOEXEC));
    const auto accepted = SteadyClock::now();
    if (connection.get() < 0) {
      int error = errno;
      slots->release();
      // The listener was shut down or is gone: nothing will ever connect again.
      if (error == EINVAL || error == EBADF || error == ENOTSOCK) break;
      continue;
    }
    auto run = [slots, requests, options, accepted](int fd) {
      {
        Fd owned(fd);
        serve_connection(owned.get(), accepted, requests, options);
      }
      slots->release();
    };
    int fd = connection.release();
    try {
      std::thread(run, fd).detach();
    } catch (const std::system_error&) {
      run(fd);  // no thread to spare: serve it here
    }
  }
  ::close(*listener);
}

std::expected<std::string, std::string> send_to(const std::expected<fs::path, std::string>& socket,
                                                std::span<const std::string> words) {
  std::string line;
  for (const auto& word : words) {
    if (!line.empty()) line.push_back(' ');
    line += word;
  }
  if (auto command = parse_line(line); !command) return std::unexpected(command.error());
  if (!socket) return std::unexpected(socket.error());

  Fd fd(new_stream_socket());
  if (fd.get() < 0 || connect_to(fd.get(), *socket) != 0) {
    return std::unexpected(std::string("Velloran agent is not running"));
  }
  constexpr std::chrono::milliseconds CLIENT_TIMEOUT{6000};
  if (!set_timeout(fd.get(), SO_SNDTIMEO, CLIENT_TIMEOUT)) {
    return std::unexpected(fmt::format("failed to configure control command: {}", os_error(errno)));
  }
  if (!set_timeout(fd.get(), SO_RCVTIMEO, CLIENT_TIMEOUT)) {
    return std::unexpected(fmt::format("failed to configure control response: {}", os_error(errno)));
  }
  line.push_back('\n');
  if (int error = write_all(fd.get(), line)) {
    return std::unexpected(fmt::format("failed to send control command: {}", os_error(error)));
  }
  if (::shutdown(fd.get(), SHUT_WR) != 0) {
    return std::unexpected(fmt::format("failed to finish control command: {}", os_error(errno)));
  }
  std::string reply;
  char buffer[4096];
  while (true) {
    ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("failed to read control response: {}", os_error(errno)));
    }
    if (n == 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  std::string_view text = reply;
  if (text.size() > 2 && text.starts_with("ok\n")) return std::string(trim_end(text.substr(3)));
  if (text.size() >= 6 && text.starts_with("error\n")) return std::unexpected(std::string(trim_end(text.substr(6))));
  return std::unexpected(std::string("Velloran returned an invalid control response"));
}

}  // namespace velloran::control
