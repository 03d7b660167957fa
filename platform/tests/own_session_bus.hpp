#pragma once
// A session bus of a test's own: a dbus-daemon started for as long as the value lives.
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform_test {

struct OwnSessionBus {
  std::string address;  // empty when the daemon did not start

  OwnSessionBus() {
    int out[2];
    if (::pipe(out) != 0) return;
    daemon_ = ::fork();
    if (daemon_ == 0) {
      ::dup2(out[1], 1);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    char buffer[512];
    std::string line;
    for (ssize_t n; line.find('\n') == std::string::npos && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
      line.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    address = line.substr(0, line.find('\n'));
  }
  OwnSessionBus(const OwnSessionBus&) = delete;
  OwnSessionBus& operator=(const OwnSessionBus&) = delete;
  ~OwnSessionBus() {
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
  }

 private:
  pid_t daemon_ = -1;
};

}  // namespace platform_test
