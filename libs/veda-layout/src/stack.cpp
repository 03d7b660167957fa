#include <veda_layout/stack.hpp>

#include <base/panic.hpp>

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define VEDA_STACK_FIBERS 1
#endif

namespace veda_layout::stack {
namespace {

// The lowest usable address of the stack the thread runs on now: the thread's own stack, or
// the segment it is on.
struct Bounds {
  std::uintptr_t low = 0;
  bool known = false;
};

thread_local Bounds t_bounds;
thread_local std::size_t t_segments = 0;

Bounds& bounds() {
  if (!t_bounds.known) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      std::size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr) {
        // The guard page sits at the bottom of the reported range.
        t_bounds.low = reinterpret_cast<std::uintptr_t>(addr) + 4096;
        t_bounds.known = true;
      }
      pthread_attr_destroy(&attr);
    }
  }
  return t_bounds;
}

struct Segment {
  void (*work)(void*);
  void* context;
  ucontext_t caller;
  ucontext_t callee;
  void* base;
  std::size_t size;
#if VEDA_STACK_FIBERS
  const void* from_bottom = nullptr;
  std::size_t from_size = 0;
#endif
};

thread_local Segment* t_entering = nullptr;

// Segments left by finished work, kept for the next growth: a deep layout leaves and
// re-enters the same depth many times, and a fresh mapping costs its page faults each time.
constexpr std::size_t KEPT_SEGMENTS = 4;
struct Kept {
  void* base = nullptr;
  std::size_t size = 0;
};
struct KeptSegments {
  Kept list[KEPT_SEGMENTS];
  std::size_t count = 0;
  ~KeptSegments() {
    for (std::size_t i = 0; i < count; ++i) munmap(list[i].base, list[i].size);
  }
};
thread_local KeptSegments t_kept;

[[gnu::noinline]] void* take_segment(std::size_t size) {
  for (std::size_t i = t_kept.count; i-- > 0;) {
    if (t_kept.list[i].size != size) continue;
    void* base = t_kept.list[i].base;
    t_kept.list[i] = t_kept.list[--t_kept.count];
    return base;
  }
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) base::panic("stack growth: could not allocate a stack segment");
  return base;
}

[[gnu::noinline]] void give_segment(void* base, std::size_t size) {
  if (t_kept.count < KEPT_SEGMENTS) {
    t_kept.list[t_kept.count++] = {base, size};
    return;
  }
  munmap(base, size);
}

void run_segment() {
  Segment* seg = t_entering;
#if VEDA_STACK_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &seg->from_bottom, &seg->from_size);
#endif
  seg->work(seg->context);
#if VEDA_STACK_FIBERS
  // This stack is left for good: no fake stack to keep.
  __sanitizer_start_switch_fiber(nullptr, seg->from_bottom, seg->from_size);
#endif
  // Returning resumes `caller` through uc_link.
}

}  // namespace

std::optional<std::size_t> remaining() {
  const Bounds& b = bounds();
  if (!b.known) return std::nullopt;
  const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return sp > b.low ? sp - b.low : 0;
}

std::size_t segments_used() { return t_segments; }

void maybe_grow_with(std::size_t red_zone, std::size_t segment, void (*work)(void*), void* context) {
  const auto left = remaining();
  if (!left || *left >= red_zone) {
    work(context);
    return;
  }
  void* base = take_segment(segment);
  Segment seg{work, context, {}, {}, base, segment};
  if (getcontext(&seg.callee) != 0) base::panic("stack growth: getcontext failed");
  seg.callee.uc_stack.ss_sp = base;
  seg.callee.uc_stack.ss_size = segment;
  seg.callee.uc_link = &seg.caller;
  makecontext(&seg.callee, run_segment, 0);

  const Bounds saved = t_bounds;
  t_bounds.low = reinterpret_cast<std::uintptr_t>(base);
  t_bounds.known = true;
  ++t_segments;
  t_entering = &seg;
#if VEDA_STACK_FIBERS
  void* fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, base, segment);
#endif
  if (swapcontext(&seg.caller, &seg.callee) != 0) base::panic("stack growth: swapcontext failed");
#if VEDA_STACK_FIBERS
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
  t_bounds = saved;
  give_segment(base, segment);
}

}  // namespace veda_layout::stack
