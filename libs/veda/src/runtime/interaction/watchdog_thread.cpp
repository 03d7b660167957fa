// The hang watchdog's thread and the state it shares with the watched thread: atomics and
// a fixed sample store, written only by the sampler and read only after the disarm.
#include <veda/runtime/interaction/watchdog.hpp>

#include <platform/thread_sampler.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace veda::tooling::interaction::watchdog {

namespace {

namespace ts = ::platform::thread_sampler;

std::atomic<std::uint64_t> SEQ{0};
std::atomic<std::uint64_t> START{0};
std::atomic<std::uint32_t> AFTER_US{FIRST_US};
std::atomic<bool> PARKED{false};
std::atomic<bool> TAKEN{false};

struct Slot {
  ts::Raw raw;
  Nanos at = 0;
};
struct Store {
  std::array<Slot, MAX_SAMPLES> slots;
  std::uint64_t seq = 0;
  std::uint32_t used = 0;
};
Store SAMPLES;

const std::chrono::steady_clock::time_point& epoch() {
  static const auto e = std::chrono::steady_clock::now();
  return e;
}
Nanos stamp() {
  return static_cast<Nanos>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - epoch()).count()) +
         1;
}

// Never destroyed: the watchdog thread is never joined and may still wait on them while the
// process exits, and destroying a condition variable with a waiter blocks the exit for good.
std::mutex& park_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::condition_variable& park_cv() {
  static auto* cv = new std::condition_variable;
  return *cv;
}
bool WOKEN = false;  // under park_mutex

void wake() {
  {
    std::lock_guard lock(park_mutex());
    WOKEN = true;
  }
  park_cv().notify_one();
}

struct CaptureContext {
  std::uint64_t seq = 0;
  Nanos at = 0;
};

// Inside the interrupted thread: copies only.
void capture(const ts::Raw& raw, void* context) {
  const auto* c = static_cast<const CaptureContext*>(context);
  std::uint32_t index = SAMPLES.seq == c->seq ? SAMPLES.used : 0;
  if (index >= MAX_SAMPLES) return;
  SAMPLES.slots[index].raw = raw;
  SAMPLES.slots[index].at = c->at;
  SAMPLES.seq = c->seq;
  SAMPLES.used = index + 1;
  TAKEN.store(true, std::memory_order_release);
}

[[noreturn]] void run(ts::Target target) {
  State state;
  for (;;) {
    Tick t;
    t.start = START.load(std::memory_order_acquire);
    t.armed = t.start != 0;
    if (t.armed) {
      t.seq = SEQ.load(std::memory_order_acquire);
      t.delay_us = AFTER_US.load(std::memory_order_acquire);
    }
    t.now = stamp();
    const Command c = step(state, Event{t});
    if (const auto* s = std::get_if<Sleep>(&c)) {
      std::unique_lock lock(park_mutex());
      park_cv().wait_for(lock, std::chrono::nanoseconds(s->nanos), [] { return WOKEN; });
      WOKEN = false;
    } else if (std::holds_alternative<Park>(c)) {
      PARKED.store(true, std::memory_order_seq_cst);
      std::unique_lock lock(park_mutex());
      park_cv().wait(lock, [] { return WOKEN || START.load(std::memory_order_seq_cst) != 0; });
      WOKEN = false;
      PARKED.store(false);
    } else if (std::holds_alternative<SampleNow>(c)) {
      CaptureContext ctx{t.seq, t.now};
      (void)target.sample(SEQ, t.seq, START, t.start, capture, &ctx);
      (void)step(state, Event{SampleTaken{t.seq, stamp()}});
    }
  }
}

enum class Watched : std::uint8_t { Unknown, Yes, No };
thread_local Watched WATCHED = Watched::Unknown;

// Started once, by the first arming thread; false when there is no watchdog.
bool start_for_this_thread() {
  static const std::optional<std::thread::id> owner = []() -> std::optional<std::thread::id> {
    const auto target = ts::Target::current();
    if (!target) return std::nullopt;
    (void)epoch();
    try {
      std::thread([t = *target] {
        ::pthread_setname_np(::pthread_self(), "veda-watchdog");
        run(t);
      }).detach();
    } catch (const std::system_error&) {
      return std::nullopt;
    }
    return std::this_thread::get_id();
  }();
  return owner && *owner == std::this_thread::get_id();
}

}  // namespace

bool watched() {
  if (WATCHED == Watched::Unknown) return false;
  return WATCHED == Watched::Yes;
}

void arm() {
  if (WATCHED == Watched::No) return;
  if (WATCHED == Watched::Unknown) {
    WATCHED = start_for_this_thread() ? Watched::Yes : Watched::No;
    if (WATCHED == Watched::No) return;
  }
  SEQ.fetch_add(1, std::memory_order_acq_rel);
  AFTER_US.store(FIRST_US, std::memory_order_release);
  START.store(stamp(), std::memory_order_seq_cst);
  if (PARKED.load(std::memory_order_seq_cst)) wake();
}

void speed_up() {
  if (WATCHED != Watched::Yes) return;
  std::uint32_t seen = AFTER_US.load();
  while (seen > EARLY_US && !AFTER_US.compare_exchange_weak(seen, EARLY_US)) {
  }
  PARKED.store(false);
  wake();
}

std::optional<Stacks> disarm() {
  if (WATCHED != Watched::Yes) return std::nullopt;
  START.store(0, std::memory_order_seq_cst);
  if (!TAKEN.exchange(false, std::memory_order_acq_rel)) return std::nullopt;
  // A sample in flight finishes under the sampler's lock before the next one starts; the
  // frame's end is seen by any sample that starts after the store above.
  if (SAMPLES.seq != SEQ.load(std::memory_order_acquire) || SAMPLES.used == 0) return std::nullopt;
  Stacks s;
  s.samples = SAMPLES.used;
  for (std::uint32_t i = 0; i < SAMPLES.used; ++i) {
    s.raw.push_back(SAMPLES.slots[i].raw);
    if (SAMPLES.slots[i].raw.waiting) ++s.waiting;
  }
  const Slot& first = SAMPLES.slots[0];
  const Slot& last = SAMPLES.slots[SAMPLES.used - 1];
  if (SAMPLES.used >= 2 && last.at >= first.at + 1000) {
    const std::uint64_t cpu = last.raw.cpu_us > first.raw.cpu_us ? last.raw.cpu_us - first.raw.cpu_us : 0;
    s.cpu_ratio = static_cast<double>(cpu) / static_cast<double>((last.at - first.at) / 1000);
  }
  return s;
}

}  // namespace veda::tooling::interaction::watchdog
