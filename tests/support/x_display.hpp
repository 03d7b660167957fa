#pragma once
// Picking a display number for a test's own X server.
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace test_support {

// A display is taken while a live process holds its lock file. A server that was killed
// leaves its socket and maybe its lock behind; the next server on that number clears both.
inline bool free_display(int n) {
  std::ifstream lock("/tmp/.X" + std::to_string(n) + "-lock");
  if (!lock) return true;
  long pid = 0;
  if (!(lock >> pid) || pid <= 0) return false;  // being written: not ours to take
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace test_support
