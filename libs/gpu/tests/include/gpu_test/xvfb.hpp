#pragma once
// A fixture that starts an Xvfb of its own for each case and points DISPLAY at it, so real
// windows open on a server nothing else draws on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace gpu_test {

class XvfbWindow : public ::testing::Test {
 protected:
  // The screen's size and depth, as Xvfb's -screen option takes it.
  virtual const char* screen() const { return "320x240x24"; }

  void SetUp() override {
    if (const char* old = std::getenv("DISPLAY")) saved_display_ = old;
    // Servers starting at once on a busy machine can lose a display to each other after one
    // has announced it; a server nobody can reach is stopped and another started.
    for (int attempt = 0; attempt < 5; ++attempt) {
      const std::string number = start();
      ASSERT_FALSE(number.empty()) << "Xvfb did not start (is it installed?)";
      if (reachable(number)) {
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        return;
      }
      stop();
    }
    FAIL() << "no Xvfb could be reached after five starts";
  }
  void TearDown() override {
    stop();
    if (saved_display_)
      setenv("DISPLAY", saved_display_->c_str(), 1);
    else
      unsetenv("DISPLAY");
  }
  // Starts a server and answers the display it took once it accepts connections.
  std::string start() {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_ = fork();
    if (pid_ < 0) return {};
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen(), "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  // Whether a client reaches the display as Xlib does: the abstract socket, else the file.
  static bool reachable(const std::string& number) {
    const std::string path = "/tmp/.X11-unix/X" + number;
    for (const bool abstract : {true, false}) {
      sockaddr_un at{};
      at.sun_family = AF_UNIX;
      const std::size_t skip = abstract ? 1 : 0;
      std::memcpy(at.sun_path + skip, path.data(), std::min(path.size(), sizeof at.sun_path - 1 - skip));
      const int s = socket(AF_UNIX, SOCK_STREAM, 0);
      if (s < 0) return false;
      const socklen_t length = abstract ? static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())
                                        : static_cast<socklen_t>(sizeof at);
      const bool ok = connect(s, reinterpret_cast<const sockaddr*>(&at), length) == 0;
      close(s);
      if (ok) return true;
    }
    return false;
  }
  pid_t pid_ = -1;
  std::string display_;
  std::optional<std::string> saved_display_;
};

}  // namespace gpu_test
