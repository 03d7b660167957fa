// GPU springs on the Vulkan device: records moved and faded by their spring nodes in the vertex
// stage, against the same records moved on the CPU by the motion library's springs.
#include "lavapipe.hpp"
#include "readback.hpp"
#include "render_rig.hpp"

#include <gtest/gtest.h>

#include <base/testing/golden.hpp>
#include <dovu_diradi/spring.hpp>
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/render/instance.hpp>
#include <veda/render/renderer.hpp>
#include <veda_gpu/springs.hpp>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

namespace inst = veda::render::instance;
namespace springs = veda_gpu::springs;
using dovu_diradi::spring::Spring;
using render_test::Lavapipe;
using render_test::lavapipe;

constexpr std::uint32_t SIZE = 96;
// Where the tracks start, and the position tolerance they are compared with: paint's 1/64 device
// pixel. Opacity settles within 1/1024.
constexpr double START = 86'400.25;
constexpr float POSITION_EPSILON = 1.0f / 64;
constexpr float OPACITY_EPSILON = 1.0f / 1024;

// One lane of a node: released at `from` toward `to` with `velocity`.
struct Lane {
  float from = 0, to = 0, velocity = 0;
};
struct Motion {
  Spring spring;
  Lane x, y, opacity;
};

inst::Instance spring_record(float kind, std::array<float, 4> rect, std::array<float, 4> fill) {
  inst::Instance r;
  r.rect = rect;
  r.fill = fill;
  r.params = {0, kind, 1, 0};
  return r;
}

// A list of several kinds, and the node each moves with; node 0 stays still.
struct Scene {
  std::vector<inst::Instance> list;
  std::vector<std::uint32_t> ids;
  std::vector<Motion> motions;  // node i + 1
};

Scene scene() {
  const Spring under = Spring::make(0.4f, 0.5f), critical = Spring::make(0.3f, 0), over = Spring::make(0.5f, -0.6f);
  Scene s;
  s.motions = {{under, {-20, 0, 0}, {12, 0, 40}, {1, 1, 0}},
               {critical, {0, 0, 0}, {-16, 0, -30}, {0.2f, 0.9f, 0}},
               {over, {24, 0, -60}, {0, 0, 0}, {0.5f, 1, 0}}};
  // A layer first, whose composite keeps its place: it draws with the classic entry.
  auto group = spring_record(8, {50, 50, 40, 40}, {0, 0, 0, 0.75f});
  group.params = {0, 8, 0, 0};
  s.list.push_back(group);
  s.ids.push_back(1);
  s.list.push_back(spring_record(0, {54, 54, 20, 20}, {0.1f, 0.6f, 0.2f, 1}));
  s.ids.push_back(0);
  inst::Instance close;
  close.params = {0, 9, 0, 0};
  s.list.push_back(close);
  s.ids.push_back(1);
  // A bordered box, a gradient, a shadow, a stroke and a triangle, each on a node of its own.
  auto box = spring_record(0, {20, 20, 30, 24}, {0.8f, 0.2f, 0.1f, 0.9f});
  box.radii = {6, 6, 6, 6};
  box.params = {2, 0, 0.5f, 1};
  box.border = {0.1f, 0.1f, 0.5f, 1};
  s.list.push_back(box);
  s.ids.push_back(1);
  auto gradient = spring_record(4, {10, 60, 30, 20}, {1, 0.5f, 0, 1});
  gradient.params = {0, 4, 0.5f, 1};
  gradient.uv = {0, 0.2f, 0.8f, 1};
  s.list.push_back(gradient);
  s.ids.push_back(2);
  auto shadow = spring_record(1, {60, 10, 24, 16}, {0, 0, 0, 0.6f});
  shadow.params[2] = 3;
  s.list.push_back(shadow);
  s.ids.push_back(3);
  auto stroke = spring_record(5, {4, 4, 40, 12}, {0.9f, 0.9f, 0.2f, 1});
  stroke.params = {2, 5, 1, 0};
  stroke.radii = {8, 8, 40, 12};
  s.list.push_back(stroke);
  s.ids.push_back(2);
  auto triangle = spring_record(6, {50, 60, 40, 30}, {0.5f, 0, 0.5f, 0.7f});
  triangle.params = {7, 6, 0.5f, 0};
  triangle.radii = {52, 88, 88, 88};
  triangle.uv = {70, 62, 0, 0};
  s.list.push_back(triangle);
  s.ids.push_back(3);
  return s;
}

std::vector<springs::SpringNode> nodes_of(const Scene& s) {
  std::vector<springs::SpringNode> nodes{springs::still()};
  for (const auto& m : s.motions) {
    const auto lane = [&](const Lane& l, float epsilon) {
      return springs::released(m.spring, l.from, l.velocity, l.to, START, epsilon);
    };
    nodes.push_back({lane(m.x, POSITION_EPSILON), lane(m.y, POSITION_EPSILON), lane(m.opacity, OPACITY_EPSILON)});
  }
  return nodes;
}

// The list as the CPU moves it at `t` seconds after the start: what paint would emit.
std::vector<inst::Instance> moved(const Scene& s, double t) {
  auto out = s.list;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (s.ids[i] == 0 || out[i].kind() == inst::Kind::Layer || out[i].kind() == inst::Kind::LayerEnd) continue;
    const Motion& m = s.motions[s.ids[i] - 1];
    const auto at = [&](const Lane& l) { return m.spring.sample(l.from, l.velocity, l.to, static_cast<float>(t)).first; };
    const float dx = at(m.x), dy = at(m.y), a = std::clamp(at(m.opacity), 0.f, 1.f);
    auto& r = out[i];
    r.rect[0] += dx;
    r.rect[1] += dy;
    for (auto& c : r.fill) c *= a;
    switch (r.kind().value()) {
      case inst::Kind::Rect:
        for (auto& c : r.border) c *= a;
        r.params[3] *= a;
        break;
      case inst::Kind::Gradient:
        for (auto& c : r.border) c *= a;
        for (auto& c : r.uv) c *= a;
        r.params[3] *= a;
        break;
      default:
        for (auto& c : r.border) c *= a;
        break;
    }
    if (r.kind() == inst::Kind::Stroke || r.kind() == inst::Kind::Triangle) {
      r.radii[0] += dx, r.radii[1] += dy, r.radii[2] += dx, r.radii[3] += dy;
    }
    if (r.kind() == inst::Kind::Triangle) r.uv[0] += dx, r.uv[1] += dy;
  }
  return out;
}

test_golden::Image draw(Lavapipe& gpu, veda::render::Renderer& renderer, std::span<const inst::Instance> list) {
  auto atlas = rivi_rodu::atlas::Atlas::make();
  gpu::TextureDescriptor td;
  td.label = "springs target";
  td.width = td.height = SIZE;
  td.format = gpu::TextureFormat::Bgra8Unorm;
  td.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC;
  auto target = gpu.device->create_texture(td);
  renderer.prepare_with_precision(*gpu.device, *gpu.queue, atlas, list, SIZE, SIZE, false);
  auto encoder = gpu.device->create_command_encoder({"springs"});
  renderer.draw_load(encoder, target->create_view({}), gpu::LoadOp::Clear, {1, 1, 1, 1}, std::nullopt);
  return render_test::submit_and_read(*gpu.device, *gpu.queue, renderer, std::move(encoder), target, SIZE, SIZE,
                                      "springs readback");
}

int largest_step(const test_golden::Image& a, const test_golden::Image& b) {
  int most = 0;
  for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
    most = std::max(most, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
  return most;
}

// Through the flight of each regime (before the release, at it, in the middle, near the end and
// long after), the frame drawn with GPU springs is the frame of the CPU springs' records.
TEST(GpuSprings, DrawWhatTheCpuSpringsPlaceOnTheSameInputs) {
  Lavapipe& gpu = lavapipe();
  if (!gpu.device) GTEST_SKIP() << "no Vulkan device: " << gpu.why;
  const Scene s = scene();
  const auto nodes = nodes_of(s);
  auto sprung = veda::render::Renderer::create_warm(gpu.device, gpu::TextureFormat::Bgra8Unorm,
                                                    veda::render::Springs{nodes, s.ids});
  ASSERT_TRUE(sprung->main_pipeline() && sprung->main_pipeline()->is_valid());
  ASSERT_EQ(sprung->springs()->count(), s.list.size());
  auto classic = veda::render::Renderer::new_classic(gpu.device, gpu::TextureFormat::Bgra8Unorm);
  const auto resting = draw(gpu, *classic, moved(s, 100));
  bool moving = false;
  for (const double t : {-0.5, 0.0, 0.04, 0.11, 0.23, 0.6, 30.0}) {
    SCOPED_TRACE(testing::Message() << "t = " << t);
    sprung->set_spring_clock(START + t);
    const auto gpu_frame = draw(gpu, *sprung, s.list);
    const auto cpu_frame = draw(gpu, *classic, moved(s, std::max(t, 0.0)));
    // Sub-pixel differences of the two clocks' arithmetic round to the same bytes, at most one
    // step apart.
    EXPECT_LE(largest_step(gpu_frame, cpu_frame), 1);
    if (t == 0.11) {
      render_test::expect_golden(gpu_frame, "springs_mid_flight.png");
    }
    // Mid-flight the records are not where they rest.
    if (t > 0 && t < 1) moving = moving || largest_step(gpu_frame, resting) > 8;
  }
  EXPECT_TRUE(moving);
  // Every track has come to rest by the last frame.
  EXPECT_GT(sprung->springs()->latest(), START);
  EXPECT_LT(sprung->springs()->latest(), START + 30);
}

// The shader's tracks carry the motion library's coefficients, and its clock whole seconds
// apart from the fraction.
TEST(GpuSprings, TracksCarryTheLibrarysCoefficients) {
  const Spring spring = Spring::make(0.4f, 0.5f);
  const auto t = springs::released(spring, 10, 3, 2, 100.75, 0.01f);
  const auto k = spring.coefficients(8, 3);
  EXPECT_EQ(t.kind, k.kind);
  EXPECT_EQ(t.abcd, (std::array<float, 4>{k.c[0], k.c[1], k.c[2], k.c[3]}));
  EXPECT_EQ(t.rates, (std::array<float, 2>{k.c[4], k.c[5]}));
  EXPECT_EQ(t.goal, 2);
  EXPECT_EQ(t.start, (std::array<float, 2>{100, 0.75f}));
  EXPECT_FLOAT_EQ(t.duration, spring.settling_duration_from(10, 3, 2, 0.01f));
  EXPECT_EQ(springs::released(spring, 2, 0, 2, 100, 0.01f), springs::rest(2));
}

// The spring bindings refuse lists that would read past their nodes, and a renderer drawing
// with springs refuses a frame of another length.
TEST(GpuSpringsDeathTest, MisuseStopsTheProgram) {
  veda::render::render_test::Rig rig;
  const std::vector<springs::SpringNode> nodes{springs::still(), springs::still()};
  const std::vector<std::uint32_t> ids{0, 1, 2};
  const auto layout = springs::Bindings::layout(*rig.device);
  EXPECT_DEATH(springs::Bindings::make(*rig.device, layout, nodes, ids), "ids.iter");
  EXPECT_DEATH(springs::Bindings::make(*rig.device, layout, {}, std::vector<std::uint32_t>{0}), "nodes.is_empty");
  const std::vector<std::uint32_t> two{0, 1};
  auto renderer = veda::render::Renderer::create_warm(rig.device, gpu::TextureFormat::Bgra8Unorm,
                                                      veda::render::Springs{nodes, two});
  auto atlas = rivi_rodu::atlas::Atlas::make();
  const std::vector<inst::Instance> three(3);
  EXPECT_DEATH(renderer->prepare_with_precision(*rig.device, *rig.queue, atlas, three, 8, 8, false),
               "the frame holds 3 instances; its GPU springs were built for 2");
}

}  // namespace
