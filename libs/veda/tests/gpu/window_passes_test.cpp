// Window corners and straight alpha: pixels on lavapipe, rebuilds from the recording log.
#include "probe.hpp"

#include <veda/render/alpha_surface.hpp>
#include <veda/render/csd_corners.hpp>

#include <gpu/recording.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using veda::render::AlphaSurface;
using veda::render::CsdCorners;
using veda_gpu_probe::from_halves;
using veda_gpu_probe::Probe;

class WindowPasses : public veda_gpu_probe::ProbeSuite {
 protected:
  // A 32 x 32 opaque white frame after the corner pass with `radius`, as floats (RGBA).
  static std::vector<float> corners_on_white(float radius) {
    auto frame = probe->texture(32, 32, gpu::TextureFormat::Rgba32Float);
    auto view = frame->create_view({});
    probe->clear(view, {1, 1, 1, 1});
    CsdCorners corners(probe->device(), gpu::TextureFormat::Rgba32Float);
    corners.prepare(probe->queue(), 32, 32, radius);
    auto encoder = probe->device().create_command_encoder({});
    corners.draw(*encoder, view);
    probe->submit(encoder);
    const auto bytes = probe->read(frame);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }
};

float alpha_at(const std::vector<float>& px, int x, int y) { return px[(y * 32 + x) * 4 + 3]; }

TEST_F(WindowPasses, CornersClearOutsideTheArcAndHalveOnIt) {
  const auto none = corners_on_white(0);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](float v) { return v == 1; }));

  const auto rounded = corners_on_white(8);
  struct Case {
    int x, y;
    float alpha;
  };
  const Case cases[] = {
      {0, 31, 0},  {31, 31, 0},  // the corner pixels, well outside the arcs
      {7, 25, 1},  {24, 25, 1},  // inside the arcs
      {0, 0, 1},   {16, 31, 1},  {4, 20, 1},  // outside the two squares
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(alpha_at(rounded, c.x, c.y), c.alpha);
    EXPECT_EQ(rounded[(c.y * 32 + c.x) * 4], c.alpha);  // colour goes with it
  }
  // With this radius the corner pixel's centre (0.5, 31.5) lies on the arc about (r, 32 - r).
  const auto on_arc = corners_on_white(1.70710678f);
  EXPECT_NEAR(alpha_at(on_arc, 0, 31), 0.5f, 1e-5);
  EXPECT_NEAR(alpha_at(on_arc, 31, 31), 0.5f, 1e-5);
  EXPECT_EQ(alpha_at(on_arc, 1, 30), 1.f);
}

TEST_F(WindowPasses, StraightAlphaDividesByAlpha) {
  struct Case {
    gpu::Color premultiplied;
    std::array<float, 4> straight;
  };
  const Case cases[] = {
      {{0.25, 0.25, 0.25, 0.5}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0.5, 0.25, 0, 1}, {0.5f, 0.25f, 0, 1}},
  };
  AlphaSurface alpha(probe->device(), gpu::TextureFormat::Rgba16Float, 8, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.premultiplied.a);
    probe->clear(alpha.view(), c.premultiplied);
    auto surface = probe->texture(8, 4, gpu::TextureFormat::Rgba16Float);
    auto encoder = probe->device().create_command_encoder({});
    alpha.draw(*encoder, surface->create_view({}));
    probe->submit(encoder);
    const auto px = from_halves(probe->read(surface));
    ASSERT_EQ(px.size(), 8u * 4 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) ASSERT_EQ(px[i], c.straight[i % 4]) << i;
  }
}

TEST_F(WindowPasses, AlphaTargetIsAtLeastOnePixelAndRebuiltOnlyOnResize) {
  AlphaSurface alpha(probe->device(), gpu::TextureFormat::Rgba16Float, 10, 0);
  EXPECT_EQ(alpha.current().width, 10u);
  EXPECT_EQ(alpha.current().height, 1u);
  EXPECT_TRUE(alpha.current().texture->is_valid());
  EXPECT_EQ(alpha.current().texture->height(), 1u);
  const auto first = alpha.current().texture;
  alpha.resize(probe->device(), 10, 1);
  EXPECT_EQ(alpha.current().texture, first);
  alpha.resize(probe->device(), 12, 3);
  EXPECT_NE(alpha.current().texture, first);
  EXPECT_EQ(alpha.current().texture->width(), 12u);
  EXPECT_EQ(alpha.current().texture->label(), "premultiplied composition");
}

TEST(CsdCornersGeometry, TwoBottomSquaresInClipSpace) {
  const auto v = veda::render::csd_corners::geometry(100, 50, 10);
  // The first vertex: (r, H - r) with centre (r, H - r) and radius r.
  EXPECT_EQ((std::array<float, 5>{v[0], v[1], v[2], v[3], v[4]}), (std::array<float, 5>{-0.8f, -0.6f, 10, 40, 10}));
  // The eleventh: (W, H), the bottom-right corner.
  EXPECT_EQ((std::array<float, 4>{v[50], v[51], v[52], v[53]}), (std::array<float, 4>{1, -1, 90, 40}));
  // A zero size counts as 1.
  EXPECT_EQ(veda::render::csd_corners::geometry(0, 0, 0.5f)[50], 1.f);
}

TEST(CsdCornersPrepare, WritesGeometryOnlyWhenItChanges) {
  auto recording = gpu::recording::create();
  auto adapter = recording.instance->request_adapter({});
  ASSERT_TRUE(adapter.has_value());
  auto device = (*adapter)->request_device({});
  ASSERT_TRUE(device.has_value());
  gpu::Device& d = **device;
  CsdCorners corners(d, gpu::TextureFormat::Bgra8Unorm);
  auto writes = [&] {
    const auto log = gpu::recording::command_log(d);
    return std::count_if(log.begin(), log.end(),
                         [](const std::string& l) { return l.starts_with("write_buffer") && l.ends_with("240 bytes at 0"); });
  };
  auto frame = d.create_texture({.label = "frame", .width = 100, .height = 50, .format = gpu::TextureFormat::Bgra8Unorm,
                                 .usage = gpu::texture_usage::RENDER_ATTACHMENT});
  auto passes = [&] {
    auto encoder = d.create_command_encoder({});
    corners.draw(*encoder, frame->create_view({}));
    d.queue()->submit({encoder->finish()});
    const auto log = gpu::recording::command_log(d);
    return std::count(log.begin(), log.end(), std::string("render pass 'rounded corners' 100x50"));
  };
  struct Step {
    std::uint32_t width, height;
    float radius;
    long writes;
  };
  const Step steps[] = {
      {100, 50, 0, 0},   // no radius: nothing to draw
      {100, 50, 8, 1},   // first geometry
      {100, 50, 8, 1},   // unchanged
      {120, 50, 8, 2},   // resized
      {120, 50, 6, 3},   // new radius
      {120, 50, -1, 3},  // ignored; the last geometry stays
  };
  EXPECT_EQ(passes(), 0);  // not prepared: no pass
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.width << " " << s.radius);
    corners.prepare(*d.queue(), s.width, s.height, s.radius);
    EXPECT_EQ(writes(), s.writes);
  }
  EXPECT_TRUE(corners.prepared());
  EXPECT_EQ(passes(), 1);
  (void)d.poll({.wait = true, .timeout_ns = std::nullopt, .submission_index = std::nullopt});
}

}  // namespace
