// The settled-frame record, the pacing timer's deadline, the rest machine and window-frame
// requests.
#include <veda/runtime/core.hpp>
#include <veda/host/window/frame_request.hpp>
#include <veda/host/window/state/rest.hpp>
#include <veda/host/window/surface/pacing.hpp>
#include <veda/host/window/surface/presented.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace {

namespace pr = veda::window::surface::presented;
namespace pc = veda::window::surface::pacing;
namespace rs = veda::window::state::rest;
namespace fr = veda::window::frame_request;
using veda::runtime::RuntimeCore;
using std::chrono::milliseconds;

const base::Instant PRESENTED_T0{5'000'000'000};

RuntimeCore presented_core() {
  RuntimeCore core(true, nullptr, 400, 300, 2);
  core.started = PRESENTED_T0;
  core.commit.rebuild = false;
  core.changed = false;
  core.frame_requested = false;
  veda::render::instance::Instance a;
  a.rect = {1, 2, 3, 4};
  core.instances = {a, a};
  return core;
}

gpu::SurfaceConfiguration presented_config(std::uint32_t w = 800, std::uint32_t h = 600) {
  gpu::SurfaceConfiguration c;
  c.width = w;
  c.height = h;
  return c;
}

TEST(Presented, ARecordedFrameIsUnchangedUntilAnythingItDrewChanges) {
  struct Case {
    const char* name;
    std::function<void(RuntimeCore&, gpu::SurfaceConfiguration&, bool& more)> change;
    bool unchanged;
  };
  const Case cases[] = {
      {"nothing changed", [](RuntimeCore&, gpu::SurfaceConfiguration&, bool&) {}, true},
      {"the step wants more", [](RuntimeCore&, gpu::SurfaceConfiguration&, bool& more) { more = true; }, false},
      {"another surface width", [](RuntimeCore&, gpu::SurfaceConfiguration& c, bool&) { c.width = 801; }, false},
      {"another format",
       [](RuntimeCore&, gpu::SurfaceConfiguration& c, bool&) { c.format = gpu::TextureFormat::Rgba8Unorm; }, false},
      {"another scale", [](RuntimeCore& core, gpu::SurfaceConfiguration&, bool&) { core.scale = 1; }, false},
      {"one instance moved by a bit",
       [](RuntimeCore& core, gpu::SurfaceConfiguration&, bool&) { core.instances[1].rect[0] = 1.0000001f; }, false},
      {"one instance more",
       [](RuntimeCore& core, gpu::SurfaceConfiguration&, bool&) { core.instances.push_back(core.instances[0]); },
       false},
      {"the same instances under another clear colour",
       [](RuntimeCore& core, gpu::SurfaceConfiguration&, bool&) { core.transparent = true; }, false},
      {"a pending window-frame request",
       [](RuntimeCore& core, gpu::SurfaceConfiguration&, bool&) { core.host.window_frame.emplace(); }, false},
      {"a queued action",
       [](RuntimeCore& core, gpu::SurfaceConfiguration&, bool&) { core.changed = true; }, false},
      {"a timer wake before the next tick",
       [](RuntimeCore& core, gpu::SurfaceConfiguration&, bool&) { core.frame.add_wake(0.010); }, false},
      {"a timer wake after the next tick",
       [](RuntimeCore& core, gpu::SurfaceConfiguration&, bool&) { core.frame.add_wake(0.020); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeCore core = presented_core();
    std::optional<pr::Presented> record;
    pr::Presented::record_core(record, core, presented_config(), false);
    auto cfg = presented_config();
    bool more = false;
    c.change(core, cfg, more);
    EXPECT_EQ(pr::Presented::unchanged_core(record, core, cfg, more, PRESENTED_T0 + milliseconds(16)), c.unchanged);
  }
  RuntimeCore core = presented_core();
  EXPECT_FALSE(pr::Presented::unchanged_core(std::nullopt, core, presented_config(), false, std::nullopt));
  std::optional<pr::Presented> own;
  pr::Presented::record_core(own, core, presented_config(), true);
  EXPECT_TRUE(own->instances.empty());
  EXPECT_FALSE(pr::Presented::unchanged_core(own, core, presented_config(), false, std::nullopt));
}

TEST(Presented, SettleRecordsOnlyASettledAllowedFrameAndDropsTheRecordOtherwise) {
  struct Case {
    const char* name;
    bool redraw;
    bool record_allowed;
    double wake;  // runtime seconds; negative: none
    bool settled;
    bool recorded;
  };
  const Case cases[] = {
      {"settled and recorded", false, true, -1, true, true},
      {"a redraw keeps it busy", true, true, -1, false, false},
      {"a trace with a frame limit settles without a record", false, false, -1, true, false},
      {"a wake before the next tick is not settled", false, true, 0.005, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeCore core = presented_core();
    if (c.wake >= 0) core.frame.add_wake(c.wake);
    std::optional<pr::Presented> record = pr::Presented{};
    EXPECT_EQ(pr::Presented::settle_core(record, core, presented_config(), c.redraw, PRESENTED_T0 + milliseconds(16), c.record_allowed,
                                         false),
              c.settled);
    EXPECT_EQ(record.has_value(), c.recorded);
    if (record) {
      EXPECT_EQ(record->instances.size(), 2u);
    }
  }
}

TEST(TimerPacing, AWakeComesNoSoonerThanAFrameAfterTheFrameTime) {
  RuntimeCore core = presented_core();
  EXPECT_EQ(pc::timer_deadline_core(core), std::nullopt);
  core.clock = 1.0;
  core.frame.add_wake(1.005);  // 5 ms after the frame: postponed to frame + 16.667 ms
  EXPECT_EQ(pc::timer_deadline_core(core), PRESENTED_T0 + std::chrono::seconds(1) + std::chrono::microseconds(16'667));
  core.frame.wakes = {3.0};
  EXPECT_EQ(pc::timer_deadline_core(core), PRESENTED_T0 + std::chrono::seconds(3));
  EXPECT_FALSE(pc::timer_wants_frame_core(core, PRESENTED_T0 + milliseconds(2999)));
  EXPECT_TRUE(pc::timer_wants_frame_core(core, PRESENTED_T0 + milliseconds(3000)));
  EXPECT_FALSE(pc::timer_wants_frame_core(core, std::nullopt));
  core.started.reset();
  EXPECT_EQ(pc::timer_deadline_core(core), std::nullopt);
  EXPECT_EQ(pc::instant_after(PRESENTED_T0, -1), std::nullopt);
  EXPECT_EQ(pc::instant_after(PRESENTED_T0, 1e30), std::nullopt);
}

TEST(RestState, IdleWindowsRestLightlyAndCoveredOnesDeeplyOnce) {
  rs::RestState r;
  const auto at = [](int ms) { return PRESENTED_T0 + milliseconds(ms); };
  struct Step {
    rs::Event event;
    rs::Work work;
    rs::RestState::Kind kind;
  };
  using K = rs::RestState::Kind;
  const Step steps[] = {
      {rs::Schedule{false, at(0)}, rs::Work::None, K::Awake},
      {rs::Tick{at(9'999)}, rs::Work::None, K::Awake},
      {rs::Tick{at(10'000)}, rs::Work::Light, K::Idle},
      {rs::Tick{at(20'000)}, rs::Work::None, K::Idle},
      {rs::RestNow{}, rs::Work::Deep, K::Rested},
      {rs::RestNow{}, rs::Work::None, K::Rested},
      {rs::Schedule{true, at(30'000)}, rs::Work::None, K::Awake},
      {rs::Tick{at(31'000)}, rs::Work::Light, K::Idle},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(rs::RestState::step(r, s.event), s.work);
    EXPECT_EQ(r.kind, s.kind);
  }
  EXPECT_EQ(r.wake_deadline(), std::nullopt);
}

TEST(FrameRequest, MergingKeepsTheLatestSizeAndEitherRecentre) {
  using veda::window::FrameRequest;
  using WF = veda::runtime::window_requests::WindowFrame;
  const auto spring = std::optional(fr::SPRING);
  // Animated with a size: a 0.3 s spring without bounce; suppressed: none.
  auto m = fr::merge(std::nullopt, FrameRequest{std::pair{500.f, 450.f}, true, false}, false);
  EXPECT_EQ(m.content_size, (std::array<float, 2>{500, 450}));
  EXPECT_EQ(m.spring, spring);
  EXPECT_EQ(fr::merge(std::nullopt, FrameRequest{std::pair{500.f, 450.f}, true, false}, true).spring, std::nullopt);
  // Without a size and nothing pending: only the recentre flag is kept.
  m = fr::merge(std::nullopt, FrameRequest{std::nullopt, true, true}, false);
  EXPECT_EQ(m.content_size, std::nullopt);
  EXPECT_EQ(m.spring, std::nullopt);
  EXPECT_TRUE(m.recentre);
  // Without a size over a pending one: its size and spring stay, recentre joins.
  WF pending;
  pending.content_size = std::array<float, 2>{600, 500};
  pending.spring = spring;
  m = fr::merge(pending, FrameRequest{std::nullopt, false, true}, false);
  EXPECT_EQ(m.content_size, pending.content_size);
  EXPECT_EQ(m.spring, spring);
  EXPECT_TRUE(m.recentre);
}

TEST(FrameRequest, SizesAreClampedAndRecentringUsesTheFreeSpace) {
  using P = std::pair<float, float>;
  struct Case {
    const char* name;
    P requested;
    std::optional<P> min, content_min, max;
    P size;
  };
  const Case cases[] = {
      {"below 420 × 400 without a minimum", {300, 200}, std::nullopt, std::nullopt, std::nullopt, {420, 400}},
      {"a spec minimum wins", {100, 100}, P{200, 150}, P{500, 500}, std::nullopt, {200, 150}},
      {"the content minimum stands in", {100, 100}, std::nullopt, P{250, 260}, std::nullopt, {250, 260}},
      {"a maximum of 300 wide lowers the minimum", {100, 900}, std::nullopt, std::nullopt, P{300, 800}, {300, 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fr::clamp_size(c.requested, c.min, c.content_min, c.max), c.size);
  }
  const fr::Rect visible{0, 25, 1441, 875};
  // Recentred: the left edge at floor(free width × 0.5), a quarter of the free height down.
  EXPECT_EQ(fr::place({10, 40, 500, 400}, {920, 660}, visible, true, 2), (fr::Rect{260, 78, 920, 660}));
  // Kept in place, moved back only as far as the wider window needs.
  EXPECT_EQ(fr::place({1200, 40, 500, 400}, {700, 400}, visible, false, 2), (fr::Rect{1000, 40, 700, 400}));
  // Rounded to device pixels at scale 2.
  EXPECT_EQ(fr::place({10.3f, 40.26f, 500, 400}, {500, 400}, visible, false, 2), (fr::Rect{10.5f, 40.5f, 500, 400}));
}

TEST(FrameRequest, AMoveKeepsTheRunningSpringAndSettleTakesRequestsAFrameEarly) {
  using WF = veda::runtime::window_requests::WindowFrame;
  const auto running = std::optional(std::pair{0.5f, 0.2f});
  WF move;  // no size, no spring
  EXPECT_EQ(fr::spring_for(move, running), running);
  WF resize;
  resize.content_size = std::array<float, 2>{500, 500};
  EXPECT_EQ(fr::spring_for(resize, running), std::nullopt);
  resize.spring = fr::SPRING;
  EXPECT_EQ(fr::spring_for(resize, running), fr::SPRING);
  EXPECT_DOUBLE_EQ(fr::request_time(2.0, 0), 2.0 - 1.0 / 120.0);
  EXPECT_DOUBLE_EQ(fr::request_time(2.0, 2), 2.0);
}

}  // namespace
