#include <veda/quit.hpp>

#include <mutex>

namespace veda::quit {

std::atomic<bool> ORDERLY{true};

namespace {
std::mutex quit_mutex;
bool hooks_ran = false;
bool exit_asked = false;
}  // namespace

std::vector<std::uint8_t> send(std::uint8_t code) {
  std::lock_guard lock(quit_mutex);
  switch (code) {
    case 2: hooks_ran = true; return {};
    case 3: exit_asked = true; return {};
    case 5: return {};
    default: break;
  }
  // A quit: the hooks once, then the end of the loop.
  std::vector<std::uint8_t> effects;
  if (!hooks_ran) effects.push_back(0);
  if (!exit_asked) effects.push_back(1);
  return effects;
}

void reset() {
  std::lock_guard lock(quit_mutex);
  hooks_ran = false;
  exit_asked = false;
}

}  // namespace veda::quit
