#pragma once
// Stack growth for deep recursion: when little of the current stack is left, the work runs on
// a freshly allocated segment and the thread returns to its own stack afterwards. Nothing may
// throw out of the work.
#include <cstddef>
#include <optional>
#include <type_traits>

namespace veda_layout::stack {

inline constexpr std::size_t RED_ZONE = 128 * 1024;
inline constexpr std::size_t SEGMENT = 1024 * 1024;

// Bytes of stack left below the caller's frame, when the bounds are known.
std::optional<std::size_t> remaining();
// Segments allocated so far on this thread (for tests and benchmarks).
std::size_t segments_used();

// Runs `work(context)` here when more than `red_zone` bytes of stack remain, otherwise on a
// new stack of `segment` bytes.
void maybe_grow_with(std::size_t red_zone, std::size_t segment, void (*work)(void*), void* context);

template <class F>
void maybe_grow(std::size_t red_zone, std::size_t segment, F&& work) {
  using Fn = std::remove_reference_t<F>;
  maybe_grow_with(
      red_zone, segment, [](void* f) { (*static_cast<Fn*>(f))(); },
      const_cast<void*>(static_cast<const void*>(&work)));
}

}  // namespace veda_layout::stack
