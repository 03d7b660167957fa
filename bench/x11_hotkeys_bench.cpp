// A shortcut press to the switch it queues: a press typed into an Xvfb of the bench's own
// (XTest), grabbed by the X11 hot keys and read back through the server and the main queue,
// beside the same press on the simulated event manager. The switch that follows is the same
// for both, so the difference is the whole cost of a real press.
#include "xvfb.hpp"

#include <velloran/macos/hotkeys.hpp>

#include <platform/main_queue.hpp>
#include <platform/sim/hotkeys.hpp>
#include <platform/x11_input.hpp>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

// Last: Xlib's macros would rename words of the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace carbon = platform::carbon;
using velloran::app::Action;
using velloran::app::WorkerAction;

// An Xvfb for the whole run, DISPLAY pointing at it.
struct Server {
  bench_x11::Xvfb xvfb{"320x240x24"};
  Server() {
    if (!xvfb.display.empty()) setenv("DISPLAY", xvfb.display.c_str(), 1);
  }
};

velloran::hotkeys::HotkeyPlan switch_two() {
  velloran::hotkeys::HotkeyPlan plan;
  plan.registrations.push_back({"switch workspace 2",
                                WorkerAction::Switch{*velloran::workspace::WorkspaceId::make(2)}, 0x13,
                                carbon::OPTION_KEY});
  return plan;
}

void BM_PressToSwitchSimulated(benchmark::State& state) {
  platform::sim::EventManager events;
  auto [tx, rx] = velloran::app::channel<Action>();
  auto installed = velloran::hotkeys::Hotkeys::install(events, tx, switch_two());
  if (!installed) return state.SkipWithError(installed.error().c_str());
  for (auto _ : state) {
    (void)events.press(0x13, carbon::OPTION_KEY);
    auto action = rx.try_recv();
    if (!action) return state.SkipWithError("no hotkey action");
    benchmark::DoNotOptimize(action);
  }
}
BENCHMARK(BM_PressToSwitchSimulated);

void BM_PressToSwitchX11(benchmark::State& state) {
  static Server server;
  auto services = platform::x11::open_input_services();
  ::Display* keyboard = XOpenDisplay(nullptr);
  if (!services || keyboard == nullptr) return state.SkipWithError("no X server");
  auto [tx, rx] = velloran::app::channel<Action>();
  auto installed = velloran::hotkeys::Hotkeys::install(*services->hotkeys, tx, switch_two());
  if (!installed) return state.SkipWithError(installed.error().c_str());
  const KeyCode alt = XKeysymToKeycode(keyboard, XK_Alt_L);
  const KeyCode two = XKeysymToKeycode(keyboard, XK_2);
  for (auto _ : state) {
    XTestFakeKeyEvent(keyboard, alt, True, CurrentTime);
    XTestFakeKeyEvent(keyboard, two, True, CurrentTime);
    XTestFakeKeyEvent(keyboard, two, False, CurrentTime);
    XTestFakeKeyEvent(keyboard, alt, False, CurrentTime);
    XFlush(keyboard);
    // As the host's pump runs it: the main queue, then the tick's look at the actions.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      platform::main_queue::drain();
      if (auto action = rx.try_recv()) {
        benchmark::DoNotOptimize(action);
        break;
      }
      if (std::chrono::steady_clock::now() > until) return state.SkipWithError("the press never arrived");
    }
  }
  XCloseDisplay(keyboard);
}
BENCHMARK(BM_PressToSwitchX11)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
