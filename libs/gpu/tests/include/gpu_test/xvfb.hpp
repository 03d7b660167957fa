#pragma once
// A fixture that starts an Xvfb of its own for each case and points DISPLAY at it, so real
// windows open on a server nothing else draws on.
#include <gpu_test/child.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace gpu_test {

class XvfbWindow : public ::testing::Test {
 protected:
  // The screen's size and depth, as Xvfb's -screen option takes it.
  virtual const char* screen() const { return "320x240x24"; }

  void SetUp() override {
    if (const char* old = std::getenv("DISPLAY")) saved_display_ = old;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      // -noreset: the server would otherwise reset each time its last client leaves, and a
      // connection opened during the reset is refused.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen(), "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the display it took once it accepts connections.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start (is it installed?)";
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
  }
  void TearDown() override {
    end_child(pid_);
    if (saved_display_)
      setenv("DISPLAY", saved_display_->c_str(), 1);
    else
      unsetenv("DISPLAY");
  }
  pid_t pid_ = -1;
  std::string display_;
  std::optional<std::string> saved_display_;
};

}  // namespace gpu_test
