#include <rivi_rodu/profile.hpp>

#include <atomic>

namespace rivi_rodu::profile {

namespace {
std::atomic<BeginHook> profile_begin{nullptr};
std::atomic<EndHook> profile_end{nullptr};
}  // namespace

void set_text_phase_hooks(BeginHook begin, EndHook end) {
  profile_end.store(end, std::memory_order_release);
  profile_begin.store(begin, std::memory_order_release);
}

std::uint64_t begin_text_phase() {
  const BeginHook b = profile_begin.load(std::memory_order_acquire);
  return b != nullptr ? b() : 0;
}

void end_text_phase(std::uint64_t token) {
  if (token == 0) return;
  if (const EndHook e = profile_end.load(std::memory_order_acquire)) e(token);
}

}  // namespace rivi_rodu::profile
