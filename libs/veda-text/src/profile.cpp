#include <rivi_rodu/profile.hpp>

#include <atomic>

namespace rivi_rodu::profile {

namespace {
struct ProfileHooks {
  BeginHook begin = nullptr;
  EndHook end = nullptr;
};
// Set once per process; the pair is published whole through the pointer.
std::atomic<const ProfileHooks*> profile_hooks{nullptr};
}  // namespace

void set_text_phase_hooks(BeginHook begin, EndHook end) {
  if (profile_hooks.load(std::memory_order_acquire) != nullptr) return;
  const auto* fresh = new ProfileHooks{begin, end};  // lives for the process
  const ProfileHooks* expected = nullptr;
  if (!profile_hooks.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete fresh;
}

void reset_hooks_for_test() { delete profile_hooks.exchange(nullptr, std::memory_order_acq_rel); }

std::uint64_t begin_text_phase() {
  const ProfileHooks* h = profile_hooks.load(std::memory_order_acquire);
  return h != nullptr && h->begin != nullptr ? h->begin() : 0;
}

void end_text_phase(std::uint64_t token) {
  if (token == 0) return;
  const ProfileHooks* h = profile_hooks.load(std::memory_order_acquire);
  if (h != nullptr && h->end != nullptr) h->end(token);
}

}  // namespace rivi_rodu::profile
