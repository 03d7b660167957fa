#include <rivi_rodu/atlas/atlas.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace afill = rivi_rodu::atlas::fill;
using rivi_rodu::atlas::Atlas;
using rivi_rodu::atlas::AtlasGlyph;
using rivi_rodu::atlas::GlyphKey;
using rivi_rodu::atlas::IconKey;
using rivi_rodu::atlas::InPlaceAtlas;
using rivi_rodu::atlas::MAX_SLOT;
using rivi_rodu::atlas::PAGE_SIZE;
using rivi_rodu::atlas::PageDirty;
using rivi_rodu::atlas::Placement;
using afill::Residency;
using Tag = afill::Residency::Tag;

std::vector<std::uint8_t> atlas_bitmap(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  return std::vector<std::uint8_t>(std::size_t{w} * h, v);
}

GlyphKey atlas_key(std::uint32_t glyph) {
  GlyphKey k;
  k.font_id = 1;
  k.glyph = glyph;
  k.ppem = 12;
  return k;
}

std::uint8_t atlas_texel(const Atlas& a, std::size_t page, std::uint32_t x, std::uint32_t y) {
  return a.page(page).pixels[std::size_t{y} * PAGE_SIZE + x];
}

// Fills a whole page with one slot in the current frame.
void atlas_fill_page(Atlas& a) {
  ASSERT_TRUE(a.put(MAX_SLOT, MAX_SLOT, atlas_bitmap(MAX_SLOT, MAX_SLOT, 1), 0, 0));
}

TEST(Atlas, SlotSizeLimits) {
  struct Case {
    std::uint32_t w, h;
    bool ok;
  };
  const Case cases[] = {{2046, 2046, true}, {2047, 1, false}, {1, 2047, false}, {0, 5, false}, {5, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Atlas a = Atlas::make();
    const auto at = a.alloc(c.w, c.h);
    EXPECT_EQ(at.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*at, (Placement{0, 1, 1}));
    }
    EXPECT_EQ(a.page_count(), 1u);
    EXPECT_FALSE(a.base.overflowed);
    EXPECT_EQ(a.base.pixels.empty(), !c.ok);  // the base buffer comes with the first slot
  }
}

TEST(Atlas, ShelvesCloseAndTheSecondPassRevisitsRefusingPages) {
  Atlas a = Atlas::make();
  EXPECT_EQ(a.alloc(1000, 10), (Placement{0, 1, 1}));
  EXPECT_EQ(a.alloc(1000, 10), (Placement{0, 1002, 1}));
  a.touch_page(0, 20000);  // drawn this frame, so never evicted for a placement
  // Too wide for the open shelf and too tall below it: the shelf closes anyway.
  EXPECT_EQ(a.alloc(100, 2040), (Placement{1, 1, 1}));  // base touched this frame: page 1
  EXPECT_TRUE(a.base.overflowed);
  EXPECT_EQ(a.base.cursor_x, 1u);
  EXPECT_EQ(a.base.shelf_y, 12u);
  // The first pass skips the refusing base page.
  EXPECT_EQ(a.alloc(10, 10), (Placement{1, 102, 1}));
  // Page 1 refuses too; the second pass places it on the base page's new shelf.
  EXPECT_EQ(a.alloc(1940, 6), (Placement{0, 1, 12}));
  EXPECT_TRUE(a.page(1).overflowed);
  EXPECT_EQ(a.page_count(), 2u);
}

TEST(Atlas, FullUntouchedBaseIsEvictedTouchedOneGetsAPageBeside) {
  for (bool touched : {false, true}) {
    SCOPED_TRACE(touched);
    Atlas a = Atlas::make();
    atlas_fill_page(a);
    a.residency[atlas_key(1)] = Residency{Tag::Resident, {1, 1, 4, 4, 0, 0, 0, 0}, {}};
    a.residency[atlas_key(2)] = Residency{};  // blank: no slot
    a.begin_frame(0);
    if (touched) a.touch_page(0, 16);
    else a.begin_frame(0);
    const std::uint64_t clock = a.clock, gen = a.base.generation;
    const auto g = a.put(3, 3, atlas_bitmap(3, 3, 9), 1, 2);
    ASSERT_TRUE(g);
    if (touched) {
      EXPECT_EQ(g->page, 1);
      EXPECT_EQ(a.page_count(), 2u);
      EXPECT_EQ(a.page(1).stamp, clock + 1);
      EXPECT_EQ(a.page(1).generation, 2u);
      EXPECT_EQ(a.residency.size(), 2u);
    } else {
      EXPECT_EQ(g->page, 0);
      EXPECT_EQ(a.page_count(), 1u);
      EXPECT_NE(a.base.generation, gen);
      EXPECT_EQ(a.base.stamp, clock + 1);
      EXPECT_FALSE(a.residency.contains(atlas_key(1)));
      EXPECT_TRUE(a.residency.contains(atlas_key(2)));
    }
    EXPECT_EQ(g->x, 1u);
    EXPECT_EQ(g->y, 1u);
  }
}

TEST(Atlas, EightPagesTouchedThisFrameRefuse) {
  Atlas a = Atlas::make();
  for (int i = 0; i < 8; ++i) atlas_fill_page(a);
  EXPECT_EQ(a.page_count(), 8u);
  EXPECT_FALSE(a.put(1, 1, atlas_bitmap(1, 1, 5), 0, 0));
  EXPECT_FALSE(a.reserve(atlas_key(3), 1, 1, 0, 0, {}));
  EXPECT_FALSE(a.put_bordered(1, atlas_bitmap(1, 1, 5)));
  EXPECT_EQ(a.page_count(), 8u);
  EXPECT_TRUE(a.residency.empty());
  // A frame later they may be evicted again.
  a.begin_frame(0);
  EXPECT_TRUE(a.put(1, 1, atlas_bitmap(1, 1, 5), 0, 0));
}

TEST(Atlas, PutWritesItsOwnBorderOverOldTexels) {
  Atlas a = Atlas::make();
  // The old slot's texels stay after eviction; the new slot's border clears what it covers.
  ASSERT_TRUE(a.put(4, 4, atlas_bitmap(4, 4, 255), 0, 0));
  a.evict_page(0);
  EXPECT_FALSE(a.base.dirty.pending);
  const std::vector<std::uint8_t> px = {1, 2, 3, 4, 5, 6};
  const auto g = a.put(3, 2, px, -1, 7);
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, (AtlasGlyph{1, 1, 3, 2, -1, 7, 0, 0}));
  const std::uint8_t want[5][6] = {
      {0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 0, 0}, {0, 4, 5, 6, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 255, 255, 255, 255, 0}};
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) EXPECT_EQ(atlas_texel(a, 0, x, y), want[y][x]) << x << "," << y;
  }
  EXPECT_EQ(a.base.dirty, (PageDirty{true, 0, 4}));
  EXPECT_EQ(a.base.touched_area, 6u);
  EXPECT_EQ(a.page_rows(0), 4u);
}

TEST(Atlas, BorderedIconsAndInPlaceRewrites) {
  Atlas a = Atlas::make();
  const std::vector<std::uint8_t> px = {7, 8, 9, 10};
  const auto placed = a.put_bordered(2, px);
  ASSERT_TRUE(placed);
  const auto [slot, gen] = *placed;
  EXPECT_EQ(slot, (AtlasGlyph{1, 1, 4, 4, 0, 0, 0, 0}));
  EXPECT_EQ(gen, 1u);
  EXPECT_EQ(atlas_texel(a, 0, 2, 2), 7);
  EXPECT_EQ(atlas_texel(a, 0, 3, 3), 10);
  EXPECT_EQ(atlas_texel(a, 0, 1, 1), 0);  // the transparent ring
  EXPECT_EQ(a.base.dirty, (PageDirty{true, 0, 6}));

  InPlaceAtlas in_place(a);
  const std::vector<std::uint8_t> next = {1, 1, 1, 1};
  EXPECT_TRUE(in_place.write_bordered(slot, gen, 2, next));
  EXPECT_EQ(atlas_texel(a, 0, 2, 2), 1);
  struct Case {
    const char* what;
    AtlasGlyph slot;
    std::uint64_t gen;
    std::uint32_t n;
  };
  AtlasGlyph other_page = slot;
  other_page.page = 3;
  const Case refused[] = {{"size", slot, gen, 3}, {"page", other_page, gen, 2}, {"generation", slot, gen + 1, 2}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(in_place.write_bordered(c.slot, c.gen, c.n, std::vector<std::uint8_t>(c.n * c.n, 50)));
    EXPECT_EQ(atlas_texel(a, 0, 2, 2), 1);
  }
  a.icons[{99, 16}] = slot;
  a.icons[{98, 16}] = std::nullopt;
  a.evict_page(0);
  EXPECT_FALSE(in_place.write_bordered(slot, gen, 2, px));
  EXPECT_EQ(atlas_texel(a, 0, 2, 2), 1);
  EXPECT_EQ(a.icons.size(), 1u);
  EXPECT_TRUE(a.icons.contains(IconKey{98, 16}));
}

TEST(Atlas, FramesAfterABurstShrinkTheAtlas) {
  struct Case {
    std::uint32_t pinned;
    std::size_t pages_after;
  };
  const Case cases[] = {{0, 2}, {1u << 3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pinned);
    Atlas a = Atlas::make();
    for (int i = 0; i < 4; ++i) atlas_fill_page(a);
    a.begin_frame(c.pinned);  // the burst's own area keeps every page
    EXPECT_EQ(a.page_count(), 4u);
    a.begin_frame(c.pinned);  // nothing drawn since: two pages are kept
    EXPECT_EQ(a.page_count(), c.pages_after);
    EXPECT_TRUE(a.base.empty());  // the oldest overflowed page below the budget went too
    EXPECT_FALSE(a.page(1).empty());
    if (c.pinned) {
      EXPECT_TRUE(a.page(2).empty());
      EXPECT_FALSE(a.page(3).empty());
      EXPECT_EQ(a.page(3).recency, 2);
    }
  }
}

TEST(Atlas, FullOutlineStoreIsResetOnlyInUnpinnedFrames) {
  Atlas a = Atlas::make();
  ASSERT_TRUE(a.reserve(atlas_key(1), 4, 4, 0, 0, {}));
  a.residency[atlas_key(2)] = Residency{Tag::Resident, {20, 1, 4, 4, 0, 0, 0, 0}, {}};
  a.outlines.used = 100;
  a.outlines.full = true;
  a.begin_frame(1);
  EXPECT_TRUE(a.outlines.full);
  EXPECT_EQ(a.residency.size(), 2u);
  const std::uint64_t clock = a.clock;
  a.begin_frame(0);
  EXPECT_FALSE(a.outlines.full);
  EXPECT_EQ(a.outlines.used, 1u);
  EXPECT_EQ(a.clock, clock + 1);
  EXPECT_FALSE(a.residency.contains(atlas_key(1)));
  EXPECT_TRUE(a.residency.contains(atlas_key(2)));
  EXPECT_FALSE(a.has_pending_fills());
}

TEST(Atlas, InvalidateMarksEverythingInUse) {
  Atlas a = Atlas::make();
  atlas_fill_page(a);
  ASSERT_TRUE(a.put(5, 5, atlas_bitmap(5, 5, 1), 0, 0));  // page 1
  a.base.dirty = {};
  a.page(1).dirty = {};
  a.evict_page(1);
  a.outlines.dirty = {};
  a.invalidate();
  EXPECT_EQ(a.base.dirty, (PageDirty{true, 0, 2048}));
  EXPECT_FALSE(a.page(1).dirty.pending);  // empty after eviction
  EXPECT_EQ(a.outlines.dirty, (rivi_rodu::outline::store::DirtyRows{true, 0, 1}));
  Atlas none = Atlas::empty();
  none.invalidate();
  EXPECT_FALSE(none.outlines.dirty.pending);
  EXPECT_TRUE(none.outlines.texels.empty());
}

struct AtlasFills : testing::Test {
  Atlas a = Atlas::make();
  afill::FillSource src(std::uint32_t coverage = 0) {
    afill::FillSource s;
    s.record = 1;
    s.scale = 0.5f;
    s.coverage = coverage;
    return s;
  }
};

TEST_F(AtlasFills, ReserveQueuesAndTakeFillsHandsOver) {
  const auto g = a.reserve(atlas_key(1), 6, 4, 2, -3, src(3));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->kind, 1);
  EXPECT_FALSE(a.base.dirty.pending);
  EXPECT_EQ(a.residency.at(atlas_key(1)).tag, Tag::Queued);
  ASSERT_TRUE(a.reserve(atlas_key(2), 5, 5, 0, 0, src()));
  EXPECT_TRUE(a.has_pending_fills());
  const auto fills = a.take_fills();
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].first, 0u);
  ASSERT_EQ(fills[0].second.size(), 2u);
  EXPECT_EQ(fills[0].second[0], (afill::QueuedFill{1, 1, 6, 4, src(3)}));
  EXPECT_EQ(fills[0].second[1].x, 8u);
  EXPECT_EQ(a.residency.at(atlas_key(1)).tag, Tag::Filled);
  EXPECT_FALSE(a.has_pending_fills());
  EXPECT_TRUE(a.take_fills().empty());
}

TEST_F(AtlasFills, WholePageUploadRequeuesAndPartialUploadsOnlyMeetingSlots) {
  ASSERT_TRUE(a.reserve(atlas_key(1), 4, 4, 0, 0, src()));   // rows 1..4
  ASSERT_TRUE(a.reserve(atlas_key(2), 4, 4, 0, 0, src()));   // rows 1..4, x 6
  ASSERT_TRUE(a.alloc(2046, 1));                             // closes the shelf
  ASSERT_TRUE(a.reserve(atlas_key(3), 4, 30, 0, 0, src()));  // rows 8..37
  ASSERT_EQ(a.take_fills()[0].second.size(), 3u);
  a.rows_uploaded(0, 0, 2047);
  for (std::uint32_t k : {1u, 2u, 3u}) EXPECT_EQ(a.residency.at(atlas_key(k)).tag, Tag::Queued);
  auto again = a.take_fills();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].second.size(), 3u);
  // Rows 5..7 meet the first shelf's border row 5 only; rows 39.. lie past glyph 3's border row 38.
  a.rows_uploaded(0, 5, 7);
  EXPECT_EQ(a.residency.at(atlas_key(1)).tag, Tag::Queued);
  EXPECT_EQ(a.residency.at(atlas_key(3)).tag, Tag::Filled);
  a.rows_uploaded(0, 39, 50);
  EXPECT_EQ(a.residency.at(atlas_key(3)).tag, Tag::Filled);
  a.rows_uploaded(1, 0, 2047);  // another page
  EXPECT_EQ(a.residency.at(atlas_key(3)).tag, Tag::Filled);
  EXPECT_EQ(a.upload_generation, 4u);  // one step per upload, whatever it touched
  a.upload_generation = ~std::uint64_t{0};
  a.rows_uploaded(0, 0, 0);
  EXPECT_EQ(a.upload_generation, 1u);  // 0 stays "never uploaded"
}

TEST_F(AtlasFills, FillsOfEvictedOrMovedGlyphsAreDropped) {
  ASSERT_TRUE(a.reserve(atlas_key(1), 4, 4, 0, 0, src()));
  ASSERT_TRUE(a.reserve(atlas_key(2), 4, 4, 0, 0, src()));
  a.evict_page(0);
  EXPECT_FALSE(a.has_pending_fills());
  ASSERT_TRUE(a.reserve(atlas_key(3), 4, 4, 0, 0, src()));
  a.fill_queue[0].push_back(atlas_key(1));  // a stale key left behind
  a.residency.erase(atlas_key(3));
  EXPECT_TRUE(a.take_fills().empty());
  EXPECT_FALSE(a.has_pending_fills());
}

}  // namespace
