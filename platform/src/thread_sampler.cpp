// The sampler's Linux side: a real-time signal sent to the thread with tgkill; its handler
// reads the interrupted registers from the signal context, walks the frame-pointer chain
// inside the thread's stack and hands the sample to the capture callback, then posts a
// semaphore the sampling thread waits on.
#include <platform/thread_sampler.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <link.h>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform::thread_sampler {

namespace {

constexpr std::uint64_t ADDRESS_MASK = (std::uint64_t{1} << 47) - 1;

struct Request {
  const std::atomic<std::uint64_t>* seq = nullptr;
  std::uint64_t expected_seq = 0;
  const std::atomic<std::uint64_t>* start = nullptr;
  std::uint64_t expected_start = 0;
  Capture capture = nullptr;
  void* context = nullptr;
  std::uint64_t low = 0, high = 0;
  Raw raw;
  bool captured = false;
  sem_t done;
};

// The request in flight; one at a time (the sampling thread holds the mutex).
std::atomic<Request*> IN_FLIGHT{nullptr};
std::mutex& sampling() {
  static std::mutex m;
  return m;
}

int sample_signal() { return SIGRTMIN + 5; }

std::atomic<std::uint64_t> UNLOADS{0};
std::atomic<std::size_t> LAST_OBJECTS{0};

// Reads the chain with plain loads: every address is checked against the stack bounds first.
__attribute__((no_sanitize("address"), no_sanitize("undefined"))) void walk(Raw& raw, std::uint64_t pc,
                                                                           std::uint64_t fp, std::uint64_t low,
                                                                           std::uint64_t high) {
  const auto add = [&raw](std::uint64_t a) {
    a &= ADDRESS_MASK;
    if (a == 0 || raw.count >= MAX_FRAMES) return;
    if (raw.count > 0 && raw.addresses[raw.count - 1] == a) return;
    raw.addresses[raw.count++] = a;
  };
  add(pc);
  // x86_64 keeps no link register: the caller's return address is already on the stack,
  // at the frame pointer + 8, so the chain below covers it.
  while (raw.count < MAX_FRAMES && fp % 8 == 0 && fp >= low && fp + 16 <= high) {
    const std::uint64_t ret = *reinterpret_cast<const std::uint64_t*>(fp + 8);
    if (ret == 0) break;
    add(ret);
    const std::uint64_t next = *reinterpret_cast<const std::uint64_t*>(fp);
    if (next <= fp) break;
    fp = next;
  }
}

__attribute__((no_sanitize("address"))) void on_signal(int, siginfo_t*, void* uc) {
  const int saved = errno;
  // Claiming the request tells the sampling thread this handler will post.
  Request* r = IN_FLIGHT.exchange(nullptr, std::memory_order_acq_rel);
  if (r == nullptr) return;
  // The frame may have ended while the signal travelled.
  if (r->seq->load(std::memory_order_acquire) == r->expected_seq &&
      r->start->load(std::memory_order_acquire) == r->expected_start) {
#if defined(__x86_64__)
    const auto* ctx = static_cast<const ucontext_t*>(uc);
    const auto pc = static_cast<std::uint64_t>(ctx->uc_mcontext.gregs[REG_RIP]);
    const auto fp = static_cast<std::uint64_t>(ctx->uc_mcontext.gregs[REG_RBP]);
    walk(r->raw, pc, fp, r->low, r->high);
#else
    (void)uc;
#endif
    r->capture(r->raw, r->context);
    r->captured = true;
  }
  ::sem_post(&r->done);
  errno = saved;
}

void install_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = on_signal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sample_signal(), &sa, nullptr);
  });
}

// The thread's state letter from /proc/self/task/<tid>/stat: waiting unless running.
bool waiting_now(std::int32_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* close = std::strrchr(buf, ')');
  if (close == nullptr || close[1] == '\0' || close[2] == '\0') return false;
  return close[2] != 'R';
}

int count_objects(dl_phdr_info*, std::size_t, void* data) {
  ++*static_cast<std::size_t*>(data);
  return 0;
}

}  // namespace

std::uint64_t unloads() {
  // Fewer loaded objects than last seen means some went away.
  std::size_t now = 0;
  ::dl_iterate_phdr(count_objects, &now);
  const std::size_t before = LAST_OBJECTS.exchange(now);
  if (before != 0 && now < before) UNLOADS.fetch_add(1);
  return UNLOADS.load();
}

std::optional<Target> Target::current() {
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return std::nullopt;
  void* addr = nullptr;
  std::size_t size = 0;
  const int got = ::pthread_attr_getstack(&attr, &addr, &size);
  ::pthread_attr_destroy(&attr);
  if (got != 0 || size == 0) return std::nullopt;
  clockid_t clock{};
  if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0) return std::nullopt;
  Target t;
  t.tid = static_cast<std::int32_t>(::syscall(SYS_gettid));
  t.stack_low = reinterpret_cast<std::uint64_t>(addr);
  t.stack_high = t.stack_low + size;
  t.cpu_clock = static_cast<std::int64_t>(clock);
  return t;
}

bool Target::sample(const std::atomic<std::uint64_t>& seq, std::uint64_t expected_seq,
                    const std::atomic<std::uint64_t>& start, std::uint64_t expected_start, Capture capture,
                    void* context, std::uint32_t timeout_ms) const {
  install_once();
  std::lock_guard lock(sampling());
  Request r;
  r.seq = &seq;
  r.expected_seq = expected_seq;
  r.start = &start;
  r.expected_start = expected_start;
  r.capture = capture;
  r.context = context;
  timespec cpu{};
  if (::clock_gettime(static_cast<clockid_t>(cpu_clock), &cpu) != 0) return false;
  r.raw.cpu_us = static_cast<std::uint64_t>(cpu.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(cpu.tv_nsec) / 1000;
  r.raw.waiting = waiting_now(tid);
  r.raw.generation = unloads();
  r.low = stack_low;
  r.high = stack_high;
  ::sem_init(&r.done, 0, 0);
  IN_FLIGHT.store(&r, std::memory_order_release);
  bool posted = false;
  if (::syscall(SYS_tgkill, ::getpid(), tid, sample_signal()) == 0) {
    timespec until{};
    ::clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1'000'000;
    until.tv_sec += timeout_ms / 1000 + until.tv_nsec / 1'000'000'000;
    until.tv_nsec %= 1'000'000'000;
    int waited = 0;
    while ((waited = ::sem_timedwait(&r.done, &until)) != 0 && errno == EINTR) {
    }
    posted = waited == 0;
  }
  // Not yet claimed: the handler, if it ever runs, finds nothing. Claimed but not posted: it
  // is running now and posts shortly, so the request must outlive it.
  if (IN_FLIGHT.exchange(nullptr) == nullptr && !posted)
    while (::sem_wait(&r.done) != 0 && errno == EINTR) {
    }
  ::sem_destroy(&r.done);
  return r.captured;
}

}  // namespace platform::thread_sampler
