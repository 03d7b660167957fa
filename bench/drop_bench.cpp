// Memory of a big text dropped onto a window over XDND, under an Xvfb of the benchmark's own:
// a source in a child process of its own offers the text by INCR in 256 KiB pieces, and the
// drop target (64 MiB cap) reads it. The counters are the resident size above the process's
// own before the drag: with the dropped text still held (rss_drop_mb), its peak meanwhile
// (rss_peak_mb) and once the text is let go (rss_released_mb). A text kept should cost a few
// times its size, a text refused for its size next to nothing, and once it has gone nothing
// is left of either (within a few MiB).
#include "x11/drop_target.hpp"

#include "proc_memory.hpp"
#include "xvfb.hpp"

#include <gpu_test/xdnd_target.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include <xcb/xcb.h>

#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench_memory::reset_peak;
using bench_memory::status_mb;

namespace dt = platform::x11::drop_target;

constexpr std::size_t CAP = std::size_t{64} << 20;
// "A few times its size": the pieces as they come and the text they make.
constexpr double BOUND = 3.0;
// What may stay once the text has gone: allocator slack, not the text.
constexpr double LEFT_MB = 4.0;

// The drag source, forked before anything of the target's: it waits for the window to drop on,
// drags `size` bytes of text over it and exits 0 when the drop was taken, 1 when refused.
pid_t fork_source(std::size_t size, long claim, std::size_t piece, int& window_fd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid != 0) {
    close(fds[0]);
    window_fd = fds[1];
    return pid;
  }
  close(fds[1]);
  std::string text(size, 'w');
  for (std::size_t i = 6; i < size; i += 7) text[i] = ' ';
  unsigned long window = 0;
  if (read(fds[0], &window, sizeof window) != sizeof window) _exit(2);
  gpu_test::XdndSource source{{{"UTF8_STRING", std::move(text)}}, true, false};
  source.claim = claim;
  source.piece = piece;
  source.run(window);
  _exit(!source.finished ? 3 : source.success ? 0 : 1);
}

struct Figures {
  double drop = 0, peak = 0, released = 0, kept = 0;
  int status = -1;  // the source's
  char error[120] = {};
};

// One drop in this process: the resident figures above its size before the drag.
Figures measure(std::size_t size, long claim, std::size_t piece) {
  Figures f;
  int window_fd = -1;
  const pid_t source = fork_source(size, claim, piece, window_fd);
  if (source < 0) {
    std::snprintf(f.error, sizeof f.error, "fork failed");
    return f;
  }
  std::mutex m;
  std::condition_variable cv;
  std::optional<dt::News> news;
  auto target = dt::Target::open(
      [&](dt::News n) {
        if (n.kind == dt::News::Kind::Updated) return;
        std::lock_guard lock(m);
        news = std::move(n);
        cv.notify_all();
      },
      nullptr, dt::Options{.max_bytes = CAP, .step_timeout = std::chrono::seconds(10),
                           .total_timeout = std::chrono::seconds(120)});
  if (!target) {
    std::snprintf(f.error, sizeof f.error, "%s", target.error().c_str());
    kill(source, SIGKILL);
    waitpid(source, nullptr, 0);
    return f;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 150, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(c, window);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  (*target)->adopt(window);

  // glibc raises its mmap threshold (as far as 32 MiB) each time a large block is freed, so a
  // process that has run a while serves blocks up to that size from its arenas: the same here.
  {
    void* p = std::malloc(std::size_t{30} << 20);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  ::malloc_trim(0);
  const double base = status_mb("VmRSS");
  reset_peak();
  const unsigned long w = window;
  [[maybe_unused]] auto n = write(window_fd, &w, sizeof w);
  close(window_fd);
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return news.has_value(); });
  }
  waitpid(source, &f.status, 0);
  f.drop = status_mb("VmRSS") - base;
  f.peak = status_mb("VmHWM") - base;
  {
    std::lock_guard lock(m);
    f.kept = news->offer.bytes ? static_cast<double>(news->offer.bytes->size()) / (1 << 20) : 0;
    // The window's loop lets the text go on its own thread, not the one that read it.
    news.reset();
  }
  f.released = status_mb("VmRSS") - base;
  target->reset();
  xcb_disconnect(c);
  return f;
}

// state.range(0): the text's MiB; state.range(1): 1 when its INCR value says it is 1 KiB;
// state.range(2): the source's piece in KiB. Each drop is measured in a process of its own, as
// what one leaves in the allocator would hide what the next leaves.
void BM_DropBigText(benchmark::State& state) {
  static bench_x11::Xvfb xvfb("640x480x24");
  if (xvfb.display.empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  setenv("DISPLAY", xvfb.display.c_str(), 1);
  const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  const long claim = state.range(1) ? 1024 : -1;
  const std::size_t piece = static_cast<std::size_t>(state.range(2)) << 10;
  Figures f;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      const Figures mine = measure(size, claim, piece);
      [[maybe_unused]] auto n = write(fds[1], &mine, sizeof mine);
      _exit(0);
    }
    close(fds[1]);
    if (child < 0 || read(fds[0], &f, sizeof f) != sizeof f) std::snprintf(f.error, sizeof f.error, "no figures");
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
  }
  if (f.error[0]) {
    state.SkipWithError(f.error);
    return;
  }
  const auto [drop, peak, released, kept, status, error] = f;
  const bool refused = size > CAP;
  const std::string figures =
      fmt::format("(held {:.1f}, peak {:.1f}, released {:.1f} MB; kept {:.1f} MiB)", drop, peak, released, kept);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != (refused ? 1 : 0))
    state.SkipWithError(fmt::format("the source ended with status {} {}", status, figures).c_str());
  else if (kept != (refused ? 0.0 : static_cast<double>(size >> 20)))
    state.SkipWithError(fmt::format("the wrong size kept {}", figures).c_str());
  else if (released > LEFT_MB)
    state.SkipWithError(fmt::format("too much still held once the text has gone {}", figures).c_str());
  else if (!refused && peak > BOUND * kept)
    state.SkipWithError(fmt::format("a peak past {:.0f} × the text {}", BOUND, figures).c_str());
  state.counters["rss_drop_mb"] = drop;
  state.counters["rss_peak_mb"] = peak;
  state.counters["rss_released_mb"] = released;
  state.counters["kept_mb"] = kept;
}
// 200 MiB, refused; 200 MiB claiming 1 KiB, refused once 64 MiB are read; 48 and 8 MiB, kept;
// in pieces of 256 KiB as toolkits send them, and of 8 MiB.
BENCHMARK(BM_DropBigText)
    ->Args({200, 0, 256})
    ->Args({200, 1, 256})
    ->Args({200, 1, 8192})
    ->Args({48, 0, 256})
    ->Args({48, 0, 8192})
    ->Args({8, 0, 8192})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
