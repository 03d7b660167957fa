#include <velloran/control.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velloran::control {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path fresh_dir() {
  static std::atomic<int> next = 0;
  fs::path dir = fs::temp_directory_path() / fmt::format("vctl-{}-{}", ::getpid(), next++);
  fs::remove_all(dir);
  return dir;
}

unsigned mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

int connect_raw(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends raw bytes, ends the writing half and returns everything the server said.
std::string talk(const fs::path& path, std::string_view bytes) {
  int fd = connect_raw(path);
  if (fd < 0) return "<no connection>";
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// Everything the server says on an open connection, until it closes.
std::string read_reply(int fd) {
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// A stand-in for the main loop: answers each request with `answer`.
class ControlSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fresh_dir();
    socket = dir / "control.sock";
  }
  void TearDown() override {
    server.reset();
    stop_loop();
    fs::remove_all(dir);
  }

  // Ends the stand-in loop; its receiver goes with it, as when the agent stops.
  void stop_loop() {
    stop = true;
    if (loop.joinable()) loop.join();
    stop = false;
  }

  void start(std::function<void(Request)> answer, ServeOptions options = {}) {
    auto [tx, rx] = app::channel<Request>();
    auto bound = listen_at(socket, std::move(tx), options);
    ASSERT_TRUE(bound) << bound.error();
    server.emplace(std::move(*bound));
    loop = std::thread([this, answer, rx = std::move(rx)]() mutable {
      while (!stop) {
        if (auto request = rx.recv_for(5ms)) answer(std::move(*request));
      }
    });
  }

  fs::path dir;
  fs::path socket;
  std::atomic<bool> stop = false;
  std::optional<Server> server;
  std::thread loop;
};

void answer_status(Request r) {
  if (r.command().get_if<Command::Status>()) {
    std::move(r).respond(std::string("{\"busy\":false}"));
  } else if (const auto* w = r.command().get_if<Command::Worker>()) {
    std::move(r).respond(worker_text(w->action));
  } else {
    std::move(r).respond(std::unexpected(std::string("not here")));
  }
}

TEST_F(ControlSocketTest, RequestsAreAnsweredOnTheWire) {
  start(answer_status);
  struct Case {
    std::string name;
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      {"status", "status\n", "ok\n{\"busy\":false}\n"},
      {"error reply", "quit\n", "error\nnot here\n"},
      {"worker", "  move 3 --follow  \n", "ok\nmove and switch to workspace 3 queued\n"},
      {"only the first line counts", "balance\nquit\n", "ok\nbalance queued\n"},
      {"exactly the limit", "status" + std::string(4096 - 7, ' ') + "\n", "ok\n{\"busy\":false}\n"},
      {"one byte over", "status" + std::string(4096 - 6, ' ') + "\n", "error\ncontrol command is too large\n"},
      {"no line feed", "status", "error\ncontrol command must end with a newline\n"},
      {"nothing", "", "error\ncontrol command must end with a newline\n"},
      {"not UTF-8", "switch \xC3\x28\n", "error\ncontrol command is not valid UTF-8\n"},
      {"parse error", "switch 11\n", "error\nworkspace must be 1 through 10 or A through Z, got 11\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(talk(socket, c.request), c.reply);
  }
}

TEST_F(ControlSocketTest, TheClientReturnsTheReplyText) {
  start(answer_status);
  std::vector<std::string> status{"status"};
  EXPECT_EQ(send_to(socket, status), "{\"busy\":false}");
  std::vector<std::string> quit{"quit"};
  EXPECT_EQ(send_to(socket, quit), std::unexpected(std::string("not here")));
  std::vector<std::string> move{"move", "b", "--follow"};
  EXPECT_EQ(send_to(socket, move), "move and switch to workspace B queued");
}

TEST_F(ControlSocketTest, AnUnansweredRequestAndAStoppedLoopAreReported) {
  start([](Request) { /* dropped without an answer */ });
  EXPECT_EQ(talk(socket, "status\n"), "error\nVelloran did not respond to the control command\n");
  stop_loop();
  EXPECT_EQ(talk(socket, "status\n"), "error\nVelloran agent is stopping\n");
}

// The read deadline bounds the whole request from accept, and connections are served side
// by side: neither a client trickling bytes nor twenty silent ones hold up anyone else.
TEST_F(ControlSocketTest, SlowAndSilentClientsDelayNoOneElse) {
  ServeOptions options;
  options.io_timeout = 200ms;
  start(answer_status, options);
  std::vector<int> silent;
  for (int i = 0; i < 20; ++i) {
    silent.push_back(connect_raw(socket));
    ASSERT_GE(silent.back(), 0);
  }
  // One byte each time 50 ms pass without an answer; the line would take ten seconds.
  int sent_before_answer = 0;
  std::string trickled_reply;
  std::thread trickler([&] {
    int fd = connect_raw(socket);
    const std::string line = "status" + std::string(200, ' ') + "\n";
    for (char c : line) {
      if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
      ++sent_before_answer;
      pollfd answered{fd, POLLIN, 0};
      if (::poll(&answered, 1, 50) != 0) break;
    }
    trickled_reply = read_reply(fd);
    ::close(fd);
  });

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(talk(socket, "status\n"), "ok\n{\"busy\":false}\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, options.io_timeout);

  trickler.join();
  const std::string cut_off = "error\nfailed to read control command: ";
  EXPECT_TRUE(trickled_reply.starts_with(cut_off)) << trickled_reply;
  EXPECT_LE(sent_before_answer, 200 / 50 + 2);
  for (int fd : silent) {
    EXPECT_TRUE(read_reply(fd).starts_with(cut_off));
    ::close(fd);
  }
}

// Requests that arrive together reach the main loop together, so one pass of the loop
// answers them all.
TEST_F(ControlSocketTest, ConcurrentRequestsReachTheLoopTogether) {
  constexpr std::size_t CLIENTS = 200;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Request> held;
  // Deadlines long enough for 200 clients starting at once on a busy machine.
  ServeOptions options;
  options.io_timeout = 10s;
  options.reply_timeout = 30s;
  start(
      [&](Request r) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(r));
        arrived.notify_all();
      },
      options);
  std::vector<std::future<std::string>> replies;
  for (std::size_t i = 0; i < CLIENTS; ++i) {
    replies.push_back(std::async(std::launch::async, [this] { return talk(socket, "status\n"); }));
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, 20s, [&] { return held.size() == CLIENTS; })) << held.size() << " arrived";
    for (auto& r : held) std::move(r).respond(std::string("{\"busy\":false}"));
    held.clear();
  }
  for (auto& reply : replies) EXPECT_EQ(reply.get(), "ok\n{\"busy\":false}\n");
}

TEST_F(ControlSocketTest, ConnectionsFromAnotherUserAreRefused) {
  ServeOptions options;
  options.owner = ::geteuid() + 1;
  std::atomic<int> seen = 0;
  start([&](Request r) { ++seen, answer_status(std::move(r)); }, options);
  EXPECT_EQ(talk(socket, "status\n"), "");
  std::vector<std::string> status{"status"};
  // Hung up on unread: the client sees either an empty reply or a reset.
  EXPECT_FALSE(send_to(socket, status));
  EXPECT_EQ(seen, 0);
}

TEST_F(ControlSocketTest, BindingSecuresTheFilesAndRefusesASecondAgent) {
  start(answer_status);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(socket), 0600u);
  EXPECT_EQ(mode_of(dir / "control.lock"), 0600u);

  auto [tx, rx] = app::channel<Request>();
  auto second = listen_at(socket, tx);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "another Velloran agent is already starting or running");

  server.reset();
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_TRUE(fs::exists(dir / "control.lock"));
  auto again = listen_at(socket, tx);
  ASSERT_TRUE(again) << again.error();
}

TEST_F(ControlSocketTest, AStaleSocketIsReplacedAndALiveOneIsNot) {
  fs::create_directories(dir);
  auto bind_raw = [&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof(addr.sun_path) - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::listen(fd, 1);
    return fd;
  };
  int live = bind_raw();
  auto [tx, rx] = app::channel<Request>();
  auto refused = listen_at(socket, tx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "another Velloran agent is already running");
  ::close(live);  // the file stays behind without a listener, as after a crash

  ASSERT_TRUE(fs::exists(socket));
  start(answer_status);
  EXPECT_EQ(talk(socket, "status\n"), "ok\n{\"busy\":false}\n");
}

TEST(ControlClientTest, ChecksLocallyAndReportsAMissingAgent) {
  fs::path nowhere = fresh_dir() / "control.sock";
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const Case cases[] = {
      {{"frobnicate"}, fmt::format("expected {}", USAGE)},
      {{"switch", "42"}, "workspace must be 1 through 10 or A through Z, got 42"},
      {{"status"}, "Velloran agent is not running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    EXPECT_EQ(send_to(nowhere, c.words), std::unexpected(c.error));
  }
  std::vector<std::string> status{"status"};
  EXPECT_EQ(send_to(std::unexpected(std::string("HOME is unavailable")), status),
            std::unexpected(std::string("HOME is unavailable")));
  std::vector<std::string> bad{"nope"};
  EXPECT_EQ(send_to(std::unexpected(std::string("HOME is unavailable")), bad),
            std::unexpected(fmt::format("expected {}", USAGE)));
}

// A server that answers every connection with fixed bytes.
TEST(ControlClientTest, ReadsOkAndErrorRepliesAndRejectsOthers) {
  struct Case {
    std::string raw;
    Reply expected;
  };
  const Case cases[] = {
      {"ok\n", std::string("")},
      {"ok\nfine \n\n", std::string("fine")},
      {"error\n", std::unexpected(std::string(""))},
      {"error\nno way\n", std::unexpected(std::string("no way"))},
      {"ok", std::unexpected(std::string("Velloran returned an invalid control response"))},
      {"maybe\nx\n", std::unexpected(std::string("Velloran returned an invalid control response"))},
  };
  fs::path dir = fresh_dir();
  fs::create_directories(dir);
  fs::path path = dir / "fake.sock";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ::listen(listener, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    std::thread fake([&] {
      int fd = ::accept(listener, nullptr, nullptr);
      char buf[64];
      while (::recv(fd, buf, sizeof(buf), 0) > 0) {
      }
      ::send(fd, c.raw.data(), c.raw.size(), MSG_NOSIGNAL);
      ::close(fd);
    });
    std::vector<std::string> words{"status"};
    EXPECT_EQ(send_to(path, words), c.expected);
    fake.join();
  }
  ::close(listener);
  fs::remove_all(dir);
}

TEST(ControlPathsTest, PathsAndPeers) {
  EXPECT_EQ(socket_path_from(std::nullopt), std::unexpected(std::string("HOME is unavailable")));
  EXPECT_EQ(socket_path_from(fs::path("/d/control.sock")), fs::path("/d/control.sock"));
  EXPECT_EQ(lock_path_for("/d/control.sock"), fs::path("/d/control.lock"));
  auto [tx, rx] = app::channel<Request>();
  EXPECT_EQ(listen_at("control.sock", tx).error(), "control socket path has no parent");

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(peer_is(pair[0], ::geteuid()));
  EXPECT_FALSE(peer_is(pair[0], ::geteuid() + 1));
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST(ControlRequestTest, RespondingAfterTheWaiterLeftIsHarmless) {
  auto [tx, rx] = app::channel<Reply>();
  Request request(Command::Quit{}, std::move(tx));
  { auto gone = std::move(rx); }
  std::move(request).respond(std::string("quit queued"));
}

}  // namespace
}  // namespace velloran::control
