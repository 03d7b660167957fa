// The renderer's atlas fill pass on lavapipe gives the same bytes as the CPU outline fill.
#include "probe.hpp"

#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/outline/build.hpp>
#include <rivi_rodu/outline/fill.hpp>
#include <veda/render/renderer.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using rivi_rodu::outline::Command;
using veda_gpu_probe::ProbeSuite;

std::vector<Command> polygon_commands(const std::vector<std::array<float, 2>>& points) {
  std::vector<Command> out;
  out.push_back({Command::MOVE, {points[0][0], points[0][1]}});
  for (std::size_t i = 1; i < points.size(); ++i) out.push_back({Command::LINE, {points[i][0], points[i][1]}});
  out.push_back({Command::CLOSE, {}});
  return out;
}

// A disc of four quadratic quarters about (c, c), radius r, in font units.
std::vector<Command> disc_commands(float c, float r) {
  return {{Command::MOVE, {c + r, c}},
          {Command::QUAD, {c + r, c + r, c, c + r}},
          {Command::QUAD, {c - r, c + r, c - r, c}},
          {Command::QUAD, {c - r, c - r, c, c - r}},
          {Command::QUAD, {c + r, c - r, c + r, c}},
          {Command::CLOSE, {}}};
}

using FillPassProbe = ProbeSuite;

TEST_F(FillPassProbe, FilledSlotsEqualTheCpuFillByteForByte) {
  struct Case {
    const char* name;
    std::vector<Command> outline;
    rivi_rodu::atlas::fill::FillSource source;  // record filled in below
    std::uint32_t w, h;
  };
  const std::vector<Case> cases = {
      {"an axis-aligned square on whole texels", polygon_commands({{0, 0}, {8, 0}, {8, 8}, {0, 8}}),
       {1, 9, 0, 0, 1, 0, 0}, 10, 10},
      {"the square off the texel grid", polygon_commands({{0, 0}, {8, 0}, {8, 8}, {0, 8}}),
       {1.3f, 9.6f, 0, 0, 1, 0, 0}, 11, 11},
      {"a triangle of slanted edges, scaled", polygon_commands({{0, 0}, {30, 4}, {12, 26}}),
       {0.5f, 13.25f, 0, 0, 0.5f, 0, 0}, 17, 15},
      {"a disc of curves, dilated", disc_commands(10, 9), {1.7f, 12.2f, 0, 0, 0.6f, 0.4f, 0}, 14, 14},
      {"the disc three texels a pixel", disc_commands(10, 9), {4.1f, 12.2f, 0, 0, 0.6f, 0, 3}, 42, 14},
  };
  auto renderer = veda::render::Renderer::new_classic(probe->shared_device(), gpu::TextureFormat::Bgra8Unorm);
  auto atlas = rivi_rodu::atlas::Atlas::make();
  std::vector<rivi_rodu::atlas::AtlasGlyph> slots;
  std::vector<rivi_rodu::atlas::fill::FillSource> sources;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto record = rivi_rodu::outline::build::build(cases[i].outline, 1, 0);
    ASSERT_TRUE(record) << cases[i].name;
    const auto at = atlas.outlines.push(record->texels, true);
    ASSERT_TRUE(at) << cases[i].name;
    auto source = cases[i].source;
    source.record = *at;
    rivi_rodu::atlas::GlyphKey key;
    key.glyph = static_cast<std::uint32_t>(i + 1);
    const auto slot = atlas.reserve(key, cases[i].w, cases[i].h, 0, 0, source);
    ASSERT_TRUE(slot) << cases[i].name;
    slots.push_back(*slot);
    sources.push_back(source);
  }

  // One frame with nothing to draw: the fills run at the head of its encoder.
  renderer->prepare_with_precision(probe->device(), probe->queue(), atlas, {}, 16, 16, false);
  ASSERT_EQ(renderer->outline_variant().state, veda::render::variant::Uber::State::Built);
  ASSERT_TRUE(renderer->fills_pending());
  auto target = probe->texture(16, 16, gpu::TextureFormat::Bgra8Unorm);
  auto encoder = probe->device().create_command_encoder({"frame"});
  renderer->draw_load(encoder, target->create_view({}), gpu::LoadOp::Clear, {}, std::nullopt);
  renderer->submit(probe->queue(), encoder);
  EXPECT_FALSE(renderer->fills_pending());

  const auto page = probe->read(renderer->atlas_texture());
  ASSERT_EQ(page.size(), std::size_t{2048} * renderer->atlas_texture()->height());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto& s = sources[i];
    const rivi_rodu::outline::fill::Params params{s.x, s.y, s.record, s.hint, s.scale, s.dilation, s.coverage};
    const auto cpu_fill = [&](float dx, float dy) {
      auto p = params;
      p.pen_x += dx;
      p.pen_y += dy;
      std::vector<std::uint8_t> out;
      rivi_rodu::outline::fill::fill_mask(atlas.outlines.texels, p, slots[i].w, slots[i].h, out);
      return out;
    };
    const auto want = cpu_fill(0, 0);
    // A texel whose byte moves when the pen moves by 1e-4 sits on a rounding boundary, where
    // the GPU's own float order may land one step away.
    const std::vector<std::uint8_t> nudged[] = {cpu_fill(1e-4f, 0), cpu_fill(-1e-4f, 0), cpu_fill(0, 1e-4f),
                                                cpu_fill(0, -1e-4f)};
    int inked = 0, off = 0, ties = 0;
    std::string where;
    for (std::uint32_t y = 0; y < slots[i].h; ++y) {
      for (std::uint32_t x = 0; x < slots[i].w; ++x) {
        const std::size_t k = std::size_t{y} * slots[i].w + x;
        const int gpu_byte = page[std::size_t{slots[i].y + y} * 2048 + slots[i].x + x];
        const int cpu_byte = want[k];
        inked += cpu_byte != 0;
        if (gpu_byte == cpu_byte) continue;
        const bool tie = std::abs(gpu_byte - cpu_byte) == 1 &&
                         std::any_of(std::begin(nudged), std::end(nudged),
                                     [&](const auto& n) { return n[k] == gpu_byte; });
        if (tie) {
          ++ties;
          continue;
        }
        if (off++ < 8)
          where += " (" + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(gpu_byte) + " vs " +
                   std::to_string(cpu_byte) + ")";
      }
    }
    if (ties > 0) std::printf("%s: %d texels one step away at a rounding tie\n", cases[i].name, ties);
    EXPECT_GT(inked, 0);  // a blank pair proves nothing
    EXPECT_EQ(off, 0) << where;
  }
}

}  // namespace
