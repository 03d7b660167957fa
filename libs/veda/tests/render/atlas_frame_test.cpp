// The glyph atlas of the text system through the renderer's frame, on the recording device:
// page 0's size, the rows that go up, and fills encoded ahead of the frame's drawing.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/outline/build.hpp>
#include <veda/render/renderer.hpp>

#include "rig.hpp"

namespace {

using render_rig::lines_with;

struct AtlasFrameRig : render_rig::Rig {
  AtlasFrameRig() { atlas = rivi_rodu::atlas::Atlas::make(); }

  // A mask of w × h bytes, all `value`.
  rivi_rodu::atlas::AtlasGlyph put(std::uint32_t w, std::uint32_t h, std::uint8_t value = 200) {
    auto slot = atlas.put(w, h, std::vector<std::uint8_t>(std::size_t{w} * h, value), 0, 0);
    EXPECT_TRUE(slot);
    return slot.value_or(rivi_rodu::atlas::AtlasGlyph{});
  }
  // A square outline queued for the GPU to fill.
  void reserve_square(std::uint32_t id) {
    using rivi_rodu::outline::Command;
    const std::vector<Command> square = {{Command::MOVE, {0, 0}}, {Command::LINE, {6, 0}},
                                         {Command::LINE, {6, 6}}, {Command::LINE, {0, 6}},
                                         {Command::CLOSE, {}}};
    const auto record = rivi_rodu::outline::build::build(square, 1, 0);
    ASSERT_TRUE(record);
    const auto at = atlas.outlines.push(record->texels, true);
    ASSERT_TRUE(at);
    rivi_rodu::atlas::GlyphKey key;
    key.glyph = id;
    ASSERT_TRUE(atlas.reserve(key, 8, 8, 0, 0, {1, 7, *at, 0, 1, 0, 0}));
  }
};

// The rows of every staged copy into the texture with that label ("WxH").
std::vector<std::string> texture_copies(const std::vector<std::string>& log, const std::string& label) {
  std::vector<std::string> out;
  const std::string key = "-> '" + label + "' mip 0 ";
  for (const auto& l : lines_with(log, key)) out.push_back(l.substr(l.find(key) + key.size()));
  return out;
}

TEST(AtlasFrame, DirtyRowsGoUpOnceAndPageZeroGrowsToItsRows) {
  AtlasFrameRig rig;
  rig.put(4, 4);
  auto log = rig.frame({});
  EXPECT_EQ(texture_copies(log, "glyph atlas"), std::vector<std::string>{"2048x6"});  // rows 0..5
  EXPECT_EQ(rig.renderer->atlas_texture()->height(), 256u);
  EXPECT_FALSE(rig.atlas.base.dirty.pending);
  EXPECT_TRUE(texture_copies(rig.frame({}), "glyph atlas").empty());

  // A slot reaching past row 256: the page becomes 512 high and everything goes up again.
  const auto tall = rig.put(2, 300);
  EXPECT_GT(tall.y + tall.h, 256u);
  const auto old = rig.renderer->atlas_texture();
  log = rig.frame({});
  EXPECT_NE(rig.renderer->atlas_texture(), old);
  EXPECT_EQ(rig.renderer->atlas_texture()->height(), 512u);
  EXPECT_EQ(texture_copies(log, "glyph atlas"),
            std::vector<std::string>{"2048x" + std::to_string(rig.atlas.page_rows(0))});
}

TEST(AtlasFrame, QueuedFillsDrawIntoTheirPageBeforeTheFrame) {
  AtlasFrameRig rig;
  rig.reserve_square(1);
  rig.reserve_square(2);
  const auto log = rig.frame(render_rig::rects(2));
  ASSERT_EQ(rig.renderer->outline_variant().state, veda::render::variant::Uber::State::Built);
  const auto fill = std::find(log.begin(), log.end(), "render pass 'atlas fill' 2048x256");
  const auto frame = std::find_if(log.begin(), log.end(),
                                  [](const std::string& l) { return l.rfind("render pass 'frame'", 0) == 0; });
  ASSERT_NE(fill, log.end());
  ASSERT_NE(frame, log.end());
  EXPECT_LT(fill, frame);
  const auto draw = std::find_if(fill, frame, [](const std::string& l) { return l.rfind("  draw ", 0) == 0; });
  ASSERT_NE(draw, frame);
  EXPECT_EQ(*draw, "  draw 4 2 0 0");  // both glyphs in one draw
  EXPECT_FALSE(rig.renderer->fills_pending());
  // The outline rows went up with them, and the page texture can be rendered into.
  EXPECT_FALSE(texture_copies(log, "glyph outlines").empty());
  EXPECT_TRUE(rig.renderer->atlas_texture()->descriptor().usage & gpu::texture_usage::RENDER_ATTACHMENT);
  EXPECT_TRUE(lines_with(rig.frame(render_rig::rects(2)), "atlas fill").empty());
}

TEST(AtlasFrame, AStagingLossUploadsEveryUsedPageAgain) {
  AtlasFrameRig rig;
  rig.put(4, 4);
  rig.recording.control->fail_mapping(1);
  rig.frame({});
  ASSERT_EQ(rig.renderer->staging_lost(), 1u);
  EXPECT_EQ(texture_copies(rig.frame({}), "glyph atlas"), std::vector<std::string>{"2048x6"});
}

}  // namespace
