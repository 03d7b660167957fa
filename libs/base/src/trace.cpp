#include <base/trace.hpp>

#include <fmt/format.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace base::trace {

namespace detail {
std::atomic<bool> enabled{false};
}  // namespace detail

namespace {

std::mutex& file_mutex() {
  static std::mutex m;
  return m;
}
std::FILE*& file() {
  static std::FILE* f = nullptr;
  return f;
}

// The mark that ends the process, how many of it come first, and the mark that starts the
// count (none: the first mark); set once by `start`.
struct KillAt {
  std::string what;
  long long left = 0;
  std::string from;
};
KillAt& kill_at() {
  static KillAt k;
  return k;
}

void read_kill_at() {
  const char* spec = std::getenv("VELLORAN_KILL_AT");
  if (spec == nullptr) return;
  char* rest = nullptr;
  const long long n = std::strtoll(spec, &rest, 10);
  if (n < 1 || rest == nullptr || *rest != ' ' || rest[1] == '\0') return;
  const char* from = std::getenv("VELLORAN_KILL_FROM");
  kill_at() = KillAt{rest + 1, n, from ? from : ""};
  detail::enabled.store(true, std::memory_order_relaxed);
}

}  // namespace

void start() {
  std::lock_guard lock(file_mutex());
  if (file() != nullptr || !kill_at().what.empty()) return;
  read_kill_at();
  const char* path = std::getenv("VELLORAN_TRACE");
  if (path == nullptr || *path == '\0') return;
  file() = std::fopen(path, "a");
  if (file() == nullptr) return;
  // Never closed: a mark from a thread that outlives main still finds it.
  std::setvbuf(file(), nullptr, _IOLBF, 0);
  detail::enabled.store(true, std::memory_order_relaxed);
}

void detail::write(std::string_view what, long long count) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  char name[16] = "?";
  pthread_getname_np(pthread_self(), name, sizeof name);
  std::string line = count < 0 ? fmt::format("{} {} {}\n", us, name, what)
                               : fmt::format("{} {} {} {}\n", us, name, what, count);
  std::lock_guard lock(file_mutex());
  if (file() != nullptr) std::fputs(line.c_str(), file());
  if (KillAt& k = kill_at(); !k.what.empty()) {
    if (!k.from.empty() && what == k.from) k.from.clear();
    else if (k.from.empty() && what == k.what && --k.left == 0) ::raise(SIGKILL);
  }
}

}  // namespace base::trace
