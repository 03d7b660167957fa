#include <platform/reveal.hpp>

#include "own_session_bus.hpp"

#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::reveal {
namespace {

namespace fs = std::filesystem;

struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("reveal-test-" + std::to_string(::getpid()));
  fs::path cwd = fs::current_path();
  Scratch() {
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "file.txt") << "x";
    fs::current_path(dir);
  }
  ~Scratch() {
    fs::current_path(cwd);
    fs::remove_all(dir);
  }
};

TEST(Reveal, TargetIsAnAbsoluteFolder) {
  Scratch s;
  EXPECT_EQ(folder_target(s.dir / "sub"), s.dir / "sub");
  EXPECT_EQ(folder_target(s.dir / "file.txt"), s.dir);
  EXPECT_EQ(folder_target(s.dir / "missing.txt"), s.dir);
  // A name that reads as an option is made absolute first, so the tool sees a path.
  EXPECT_EQ(folder_target("-R"), s.dir);
  EXPECT_EQ(folder_target("--help/x"), s.dir / "--help");
  EXPECT_EQ(folder_target("sub/../sub"), s.dir / "sub");
}

TEST(Reveal, SpawnPassesOneArgumentWithoutAShell) {
  Scratch s;
  const fs::path tool = s.dir / "tool.sh";
  const fs::path out = s.dir / "args.txt";
  {
    std::ofstream script(tool);
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << out.string() << ".part\nmv "
           << out.string() << ".part " << out.string() << "\n";
  }
  ::chmod(tool.c_str(), 0755);
  const fs::path odd = s.dir / "sub" / "a b;$(touch pwned)";
  fs::create_directories(odd);
  SpawnRevealer revealer(tool.string());
  ASSERT_TRUE(revealer.reveal(odd));
  for (int i = 0; i < 1000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), odd.string() + "\n");
  EXPECT_FALSE(fs::exists(s.dir / "pwned"));

  EXPECT_FALSE(SpawnRevealer((s.dir / "no-such-tool").string()).reveal(s.dir));
  EXPECT_FALSE(SpawnRevealer("xdg-open").reveal(s.dir));  // never looked up on the search path
}

TEST(Reveal, InstalledRevealerIsUsed) {
  RecordingRevealer recording;
  recording.answer = false;
  install(&recording);
  EXPECT_FALSE(reveal("/x"));
  install(nullptr);
  ASSERT_EQ(recording.revealed.size(), 1u);
  EXPECT_EQ(recording.revealed[0], "/x");
}

}  // namespace
}  // namespace platform::reveal

namespace platform::reveal {
namespace {

TEST(Reveal, FileUriEncodesEveryByteButThePlainOnes) {
  EXPECT_EQ(file_uri("/tmp/a b/é#?.txt"), "file:///tmp/a%20b/%C3%A9%23%3F.txt");
  EXPECT_EQ(file_uri("/tmp/x/../y/./z"), "file:///tmp/y/z");
  EXPECT_EQ(file_uri("/srv/~me_1-2.3"), "file:///srv/~me_1-2.3");
}

// A session bus of the test's own, with a stand-in file manager that keeps what it is asked
// to show.
class FakeFileManager {
 public:
  FakeFileManager() : address(bus_.address) {}
  ~FakeFileManager() { stop(); }

  // Owns the file manager's name and answers ShowItems until stopped.
  bool serve() {
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_connection_open_private(address.c_str(), &error);
    if (!connection_ || !dbus_bus_register(connection_, &error) ||
        dbus_bus_request_name(connection_, "org.freedesktop.FileManager1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
      dbus_error_free(&error);
      return false;
    }
    thread_ = std::thread([this] {
      while (!stopping_ && dbus_connection_read_write(connection_, 50)) {
        while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
          if (dbus_message_is_method_call(message, "org.freedesktop.FileManager1", "ShowItems")) {
            char** uris = nullptr;
            int count = 0;
            const char* startup = nullptr;
            if (dbus_message_get_args(message, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &uris, &count,
                                      DBUS_TYPE_STRING, &startup, DBUS_TYPE_INVALID)) {
              std::lock_guard lock(mutex_);
              for (int i = 0; i < count; ++i) shown_.emplace_back(uris[i]);
              dbus_free_string_array(uris);
            }
            DBusMessage* reply = dbus_message_new_method_return(message);
            dbus_connection_send(connection_, reply, nullptr);
            dbus_message_unref(reply);
          }
          dbus_message_unref(message);
        }
      }
    });
    return true;
  }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (connection_) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
      connection_ = nullptr;
    }
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

  platform_test::OwnSessionBus bus_;  // first: it outlives the connection to it

 public:
  const std::string& address;

 private:
  DBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

// Restores the session bus the process had.
struct BusEnvironment {
  std::optional<std::string> saved;
  explicit BusEnvironment(const std::string& address) {
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~BusEnvironment() {
    if (saved) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
};

template <typename F>
bool eventually(F&& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(Reveal, FileManagerSelectsTheItemElseTheFolderOpens) {
  if (::system("command -v dbus-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "dbus-daemon is not installed";
  Scratch s;
  FakeFileManager bus;
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  BusEnvironment environment(bus.address);
  // The fallback is a tool that writes its argument, as xdg-open would be started.
  const fs::path tool = s.dir / "open.sh";
  const fs::path out = s.dir / "opened.txt";
  {
    std::ofstream script(tool);
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" > " << out.string() << ".part\nmv " << out.string() << ".part "
           << out.string() << "\n";
  }
  ::chmod(tool.c_str(), 0755);
  SpawnRevealer folder(tool.string());
  FileManagerRevealer revealer(folder, 2000);
  {
    SCOPED_TRACE("a file manager on the bus");
    ASSERT_TRUE(bus.serve());
    ASSERT_TRUE(revealer.reveal(s.dir / "file.txt"));
    ASSERT_TRUE(eventually([&] { return !bus.shown().empty(); }));
    EXPECT_EQ(bus.shown(), std::vector<std::string>{"file://" + (s.dir / "file.txt").string()});
    bus.stop();
    EXPECT_FALSE(fs::exists(out));
  }
  {
    SCOPED_TRACE("nobody owns the name: the folder opens instead");
    ASSERT_TRUE(revealer.reveal(s.dir / "file.txt"));
    ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, s.dir.string());
  }
  {
    SCOPED_TRACE("no session bus at all");
    fs::remove(out);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_runtime = runtime ? runtime : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(revealer.reveal(s.dir / "sub"));
    if (!saved_runtime.empty()) ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
  }
}

}  // namespace
}  // namespace platform::reveal
