#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/outline/build.hpp>
#include <rivi_rodu/outline/fill.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using rivi_rodu::atlas::Atlas;
using rivi_rodu::atlas::GlyphKey;
using rivi_rodu::atlas::PAGE_SIZE;
using CycleTag = rivi_rodu::atlas::fill::Residency::Tag;

// A renderer without a GPU: it keeps its own copy of every page, uploads dirty rows from the
// atlas and runs the queued fills with the CPU outline fill.
struct CpuRenderer {
  std::vector<std::vector<std::uint8_t>> texture;
  int fills_run = 0;

  void prepare(Atlas& a) {
    texture.resize(a.page_count());
    for (std::size_t p = 0; p < a.page_count(); ++p) {
      auto& page = a.page(p);
      if (texture[p].empty()) texture[p].assign(std::size_t{PAGE_SIZE} * PAGE_SIZE, 0);
      if (!page.dirty.pending) continue;
      page.dirty.pending = false;
      a.rows_uploaded(p, page.dirty.first, page.dirty.end - 1);
      std::memcpy(texture[p].data() + std::size_t{page.dirty.first} * PAGE_SIZE,
                  page.pixels.data() + std::size_t{page.dirty.first} * PAGE_SIZE,
                  std::size_t{page.dirty.end - page.dirty.first} * PAGE_SIZE);
    }
    for (const auto& [p, fills] : a.take_fills()) {
      for (const auto& f : fills) {
        rivi_rodu::outline::fill::Params prm{f.source.x, f.source.y, f.source.record, f.source.hint,
                                             f.source.scale, f.source.dilation, f.source.coverage};
        std::vector<std::uint8_t> mask;
        rivi_rodu::outline::fill::fill_mask(a.outlines.texels, prm, f.w, f.h, mask);
        for (std::uint32_t j = 0; j < f.h; ++j) {
          std::memcpy(texture[p].data() + std::size_t{f.y + j} * PAGE_SIZE + f.x, mask.data() + std::size_t{j} * f.w, f.w);
        }
        ++fills_run;
      }
    }
  }
  std::uint8_t at(std::size_t p, std::uint32_t x, std::uint32_t y) const { return texture[p][std::size_t{y} * PAGE_SIZE + x]; }
};

TEST(AtlasFillCycle, QueuedFilledUploadedQueuedAgain) {
  Atlas a = Atlas::make();
  std::vector<rivi_rodu::outline::Command> square = {
      {rivi_rodu::outline::Command::MOVE, {0, 0}},   {rivi_rodu::outline::Command::LINE, {8, 0}},
      {rivi_rodu::outline::Command::LINE, {8, 8}},   {rivi_rodu::outline::Command::LINE, {0, 8}},
      {rivi_rodu::outline::Command::CLOSE, {}}};
  const auto rec = rivi_rodu::outline::build::build(square, 1, 0);
  ASSERT_TRUE(rec);
  const auto pos = a.outlines.push(rec->texels, true);
  ASSERT_TRUE(pos);
  GlyphKey key;
  key.glyph = 5;
  rivi_rodu::atlas::fill::FillSource src{1, 9, *pos, 0, 1, 0, 0};  // the square at (1..9, 1..9) of a 10 × 10 slot
  const auto slot = a.reserve(key, 10, 10, 0, 0, src);
  ASSERT_TRUE(slot);
  CpuRenderer gpu;
  EXPECT_EQ(a.residency.at(key).tag, CycleTag::Queued);
  gpu.prepare(a);
  EXPECT_EQ(a.residency.at(key).tag, CycleTag::Filled);
  EXPECT_EQ(gpu.fills_run, 1);
  EXPECT_EQ(gpu.at(0, slot->x + 4, slot->y + 4), 255);
  EXPECT_EQ(gpu.at(0, slot->x, slot->y), 0);
  gpu.prepare(a);  // nothing changed: nothing is filled again
  EXPECT_EQ(gpu.fills_run, 1);

  // A mask placed beside it dirties rows the filled slot lies in: the upload wipes the GPU's
  // texels there, so the glyph is queued again and filled in the same preparation.
  ASSERT_TRUE(a.put(3, 3, std::vector<std::uint8_t>(9, 77), 0, 0));
  gpu.prepare(a);
  EXPECT_EQ(gpu.fills_run, 2);
  EXPECT_EQ(a.residency.at(key).tag, CycleTag::Filled);
  EXPECT_EQ(gpu.at(0, slot->x + 4, slot->y + 4), 255);
  EXPECT_EQ(gpu.at(0, slot->x + 12, slot->y), 77);

  // A new texture: everything goes up again and the fill follows.
  gpu.texture.clear();
  a.invalidate();
  gpu.prepare(a);
  EXPECT_EQ(gpu.fills_run, 3);
  EXPECT_EQ(gpu.at(0, slot->x + 4, slot->y + 4), 255);
  EXPECT_EQ(gpu.at(0, slot->x + 12, slot->y), 77);
}

}  // namespace
