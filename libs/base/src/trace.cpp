#include <base/trace.hpp>

#include <fmt/format.h>

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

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

}  // namespace

void start() {
  std::lock_guard lock(file_mutex());
  if (file() != nullptr) return;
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
}

}  // namespace base::trace
