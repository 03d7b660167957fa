#pragma once
// The process-wide icon swap hook: a function that may replace an icon, and one that sizes
// the replacement. Nothing installs them; every entry point still consults them.
#include <atomic>
#include <cstdint>
#include <rivi_rodu/icon.hpp>
#include <shared_mutex>
#include <utility>

namespace rivi_rodu::icon {

using SwapFn = const Icon* (*)(const Icon& icon);        // null keeps the icon
using SwapSizeFn = float (*)(const Icon& icon, float size);

extern std::atomic<bool> SWAP_ACTIVE;

// Stores both functions, then turns the hook on (or off when both are null).
void install_swap(SwapFn swap, SwapSizeFn size);
// The icon every entry point uses in place of the given one.
const Icon& resolve_swap(const Icon& icon);
// Identities of the swap and size functions (0 for none or an inactive hook).
std::pair<std::uintptr_t, std::uintptr_t> swap_state();
std::uintptr_t swap_id();
// The size an icon element should take.
float swapped_size(const Icon& icon, float size);

}  // namespace rivi_rodu::icon
