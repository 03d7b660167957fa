// Present times: the log the presented callbacks fill, the trace's tracker and its lines, and
// the spread and summary of a trace.
#include <veda/runtime/frame/present_time.hpp>

#include <platform/ui/sim.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace pt = veda::frame::present_time;

double media_ten() { return 10.0; }

std::string written(pt::Presents& p, bool flush) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&data, &size);
  p.write_ready(f, flush);
  std::fclose(f);
  std::string out(data, size);
  std::free(data);
  return out;
}

TEST(PresentTime, InstantsFromPlatformTimeAndOnesTooFarOffHaveNone) {
  const base::Instant now{5'000'000'000};
  struct Case {
    double media_now, t;
    std::optional<base::Instant> at;
  };
  const Case cases[] = {
      {10.0, 10.25, base::Instant{5'250'000'000}},
      {10.0, 9.5, base::Instant{4'500'000'000}},
      {10.0, 2.0, base::Instant{0}},  // before the timeline's start
      {0.0, 1e12, std::nullopt},      // beyond the timeline
      {0.0, std::nan(""), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(pt::instant_at(now, c.media_now, c.t), c.at);
  }
}

TEST(PresentTime, TheLogNumbersDrawablesAndADiscardedOneRaisesNothing) {
  base::VirtualClock clock(base::Instant{5'000'000'000});
  auto log = std::make_shared<pt::Log>(clock, media_ten);
  EXPECT_EQ(log->issue(), 1u);
  EXPECT_EQ(log->issue(), 2u);
  EXPECT_EQ(log->latest.load(), 2u);
  log->wake = true;
  std::thread platform([&] {
    EXPECT_FALSE(log->on_presented(1, 0));  // discarded
    EXPECT_TRUE(log->on_presented(2, 10.5));
  });
  platform.join();
  EXPECT_EQ(log->presented.load(), 2u);
  std::vector<pt::Arrival> got;
  log->take(got);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (pt::Arrival{1, std::nullopt}));
  EXPECT_EQ(got[1], (pt::Arrival{2, base::Instant{5'500'000'000}}));
}

// Simulated windows whose drawables the hooks number.
struct LayerHooks : ::testing::Test {
  platform::ui::sim::SimLoop loop;
  std::shared_ptr<platform::ui::Window> window() { return *loop.create_window({}); }
  static platform::ui::sim::SimDrawables& sim(const std::shared_ptr<platform::ui::Window>& w) {
    return static_cast<platform::ui::sim::SimWindow&>(*w).sim_drawables();
  }
  std::shared_ptr<pt::Log> log() { return std::make_shared<pt::Log>(loop.clock(), media_ten); }
};

TEST_F(LayerHooks, ASecondHookOnOneSurfaceAddsAnEntryAndDroppingEitherUnhooksIt) {
  const auto w = window();
  auto& d = sim(w);
  const auto first = log(), second = log();
  const std::size_t before = pt::metal::LayerHook::entries();
  int wakes = 0;
  auto a = pt::metal::LayerHook::attach(w, first, [&] { ++wakes; });
  auto b = pt::metal::LayerHook::attach(w, second, {});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(pt::metal::LayerHook::entries(), before + 2);
  // The first hook's log keeps numbering; the second adds nothing to it.
  d.next_drawable();
  d.next_drawable();
  EXPECT_EQ(first->issued.load(), 2u);
  EXPECT_EQ(second->issued.load(), 0u);
  first->wake = true;
  d.present_pending(10.5);
  EXPECT_EQ(first->presented.load(), 2u);
  EXPECT_EQ(wakes, 2);

  d.next_drawable();  // in flight across the unhook
  b.reset();
  EXPECT_EQ(pt::metal::LayerHook::entries(), before);
  EXPECT_FALSE(d.hooked());
  d.present_pending(11);
  EXPECT_EQ(first->presented.load(), 3u);
  d.next_drawable();
  EXPECT_EQ(first->issued.load(), 3u);
  a.reset();  // nothing left of it to remove
  EXPECT_EQ(pt::metal::LayerHook::entries(), before);

  // Hooked again after the unhook, it numbers from the new hook's log.
  auto c = pt::metal::LayerHook::attach(w, second, {});
  d.next_drawable();
  EXPECT_EQ(second->issued.load(), 1u);
}

TEST_F(LayerHooks, SurfacesWithoutPresentTimesOrAWindowThatWentLeaveNoEntries) {
  const std::size_t before = pt::metal::LayerHook::entries();
  const auto quiet = window();
  static_cast<platform::ui::sim::SimWindow&>(*quiet).reports_presents = false;
  EXPECT_FALSE(pt::metal::LayerHook::attach(quiet, log(), {}));
  EXPECT_FALSE(pt::metal::LayerHook::attach(nullptr, log(), {}));

  auto w = window();
  const auto held = log();
  auto hook = pt::metal::LayerHook::attach(w, held, {});
  ASSERT_TRUE(hook);
  w.reset();  // the window goes before its hook
  EXPECT_EQ(pt::metal::LayerHook::entries(), before);
  hook.reset();
  // Its entry released the log once the hook went.
  EXPECT_EQ(held.use_count(), 1);
  const auto next = window();
  auto other = pt::metal::LayerHook::attach(next, log(), {});
  EXPECT_TRUE(sim(next).hooked());
}

// Drawables handed out on a rendering thread while the main thread hooks and unhooks other
// windows: each drawable of the steady window is numbered once.
TEST_F(LayerHooks, HandingOutWhileOtherSurfacesHookAndUnhook) {
  const auto steady = window();
  const auto steady_log = log();
  auto hook = pt::metal::LayerHook::attach(steady, steady_log, {});
  std::vector<std::shared_ptr<platform::ui::Window>> others;
  for (int i = 0; i < 4; ++i) others.push_back(window());
  constexpr int N = 2000;
  std::thread render([&] {
    for (int i = 0; i < N; ++i) sim(steady).next_drawable();
  });
  for (int i = 0; i < 500; ++i) {
    auto h = pt::metal::LayerHook::attach(others[i % others.size()], log(), {});
    if (i % 3 == 0) h.reset();
  }
  render.join();
  EXPECT_EQ(steady_log->issued.load(), static_cast<std::uint64_t>(N));
  EXPECT_EQ(sim(steady).pending(), static_cast<std::size_t>(N));
}

TEST(PresentTime, RecordsGetTheirPresentTimesNullWhenDroppedAndGoOutAfterWaiting) {
  base::VirtualClock clock(base::Instant{5'000'000'000});
  auto log = std::make_shared<pt::Log>(clock, media_ten);
  pt::Presents presents(base::Instant{5'000'000'000}, log);
  presents.push("{\"f\":1", log->issue(), true);
  presents.push("{\"f\":2", log->issue(), true);
  presents.push("{\"f\":3", log->issue(), true);
  presents.push("{\"f\":4", log->issue(), true);
  log->on_presented(1, 10.016);
  log->on_presented(2, 10.0331234);
  log->on_presented(3, 0);
  presents.poll();
  EXPECT_EQ(written(presents, false),
            "{\"f\":1,\"present_ms\":16}\n"
            "{\"f\":2,\"present_ms\":33.123,\"present_dt_ms\":17.123}\n"
            "{\"f\":3,\"present_ms\":null}\n");
  // The fourth never comes: it waits through 32 writes (the first was the one above), then goes
  // out without a time.
  for (std::uint32_t i = 1; i < pt::Presents::WAIT_WRITES; ++i) EXPECT_EQ(written(presents, false), "");
  EXPECT_EQ(written(presents, false), "{\"f\":4}\n");
  EXPECT_EQ(presents.pending(), 0u);
}

TEST(PresentTime, RecordsThatNeverHearGoOutAfterOneWaitNotOneEach) {
  base::VirtualClock clock(base::Instant{5'000'000'000});
  auto log = std::make_shared<pt::Log>(clock, media_ten);
  pt::Presents presents(base::Instant{5'000'000'000}, log);
  presents.push("{\"f\":1", log->issue(), true);
  presents.push("{\"f\":2", log->issue(), true);
  for (std::uint32_t i = 0; i < pt::Presents::WAIT_WRITES; ++i) EXPECT_EQ(written(presents, false), "");
  EXPECT_EQ(written(presents, false), "{\"f\":1}\n{\"f\":2}\n");
  EXPECT_EQ(presents.pending(), 0u);
}

TEST(PresentTime, SpreadsAndTheSummaryLine) {
  EXPECT_EQ(pt::Spread::of({}), std::nullopt);
  EXPECT_EQ(pt::Spread::of({7}), (pt::Spread{7, 7, 7}));
  std::vector<double> twenty;
  for (int i = 20; i >= 1; --i) twenty.push_back(i);
  const auto s = pt::Spread::of(twenty);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->p50, 10);
  EXPECT_EQ(s->p95, 19);  // the 19th smallest
  EXPECT_EQ(s->max, 20);
  pt::Summary summary;
  summary.rate = 120;
  summary.frames = 10;
  summary.presented = 9;
  summary.skipped = 1;
  summary.lag = pt::Spread{1.234, 2.5, 3};
  EXPECT_EQ(summary.text(),
            "present: 10 frames, 9 presented, 1 skipped at 120 Hz; interval none; 0 bunched (<2 ms), 0 missed (>12.50 "
            "ms); lag p50 1.23 p95 2.50 max 3.00 ms");
}

}  // namespace
