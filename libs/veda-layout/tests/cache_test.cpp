#include <veda_layout/cache.hpp>

#include <flexgrid/cache.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using flexgrid::AvailableSpace;
using flexgrid::LayoutInput;
using flexgrid::LayoutOutput;
using flexgrid::RunMode;
using veda_layout::cache::CompactCache;

// A size request for a width of `w` inside a parent of (pw, ph).
LayoutInput cc_size_request(float w, float pw, float ph) {
  LayoutInput in;
  in.run_mode = RunMode::ComputeSize;
  in.available_space = {AvailableSpace::definite(w), AvailableSpace::max_content()};
  in.parent_size = {pw, ph};
  return in;
}

LayoutInput cc_layout_request(float w, float h) {
  LayoutInput in;
  in.run_mode = RunMode::PerformLayout;
  in.known_dimensions = {w, h};
  in.parent_size = {w, h};
  return in;
}

TEST(CompactCache, SizeRequestsDifferingInParentHeightShareAnEntry) {
  CompactCache c;
  c.store(cc_size_request(100, 300, 200), LayoutOutput::of_size({100, 20}));
  auto hit = c.get(cc_size_request(100, 300, 999));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->size.height, 20);
  EXPECT_FALSE(c.get(cc_size_request(100, 301, 200)));  // the parent width counts
  c.store(cc_size_request(100, 300, 200), LayoutOutput::of_size({100, 30}));
  EXPECT_EQ(c.get(cc_size_request(100, 300, 999))->size.height, 30);  // overwritten, not added
  EXPECT_FALSE(c.occupied(1));
  EXPECT_FALSE(c.overflow);  // two entries live inline
}

TEST(CompactCache, TheClockSparesASlotUsedSinceItsLastPass) {
  CompactCache c;
  for (int i = 0; i < 9; ++i) c.store(cc_size_request(float(i), 500, 500), LayoutOutput::of_size({float(i), 1}));
  ASSERT_TRUE(c.overflow);
  EXPECT_EQ(c.cursor(), 0);
  // All nine are used: the sweep clears every bit and comes back to slot 0.
  c.store(cc_size_request(9, 500, 500), LayoutOutput::of_size({9, 1}));
  EXPECT_FALSE(c.get(cc_size_request(0, 500, 500)));
  EXPECT_EQ(c.cursor(), 1);
  for (int i = 1; i < 9; ++i) EXPECT_FALSE(c.used(i));
  // Slot 3 is read again; the next three requests take slots 1, 2 and then 4, passing 3 over.
  ASSERT_TRUE(c.get(cc_size_request(3, 500, 500)));
  for (int i = 10; i < 13; ++i) c.store(cc_size_request(float(i), 500, 500), LayoutOutput::of_size({float(i), 1}));
  EXPECT_TRUE(c.get(cc_size_request(3, 500, 500)));
  EXPECT_FALSE(c.get(cc_size_request(4, 500, 500)));
  EXPECT_TRUE(c.get(cc_size_request(5, 500, 500)));
  EXPECT_EQ(c.cursor(), 5);
}

TEST(CompactCache, FinalEntryAndItsRareParts) {
  CompactCache c;
  LayoutOutput out = LayoutOutput::of_size({40, 30});
  out.content_size = {50, 60};
  out.first_baseline = 12;
  c.store(cc_layout_request(40, 30), out);
  EXPECT_FALSE(c.overflow);  // no rare parts, no box
  auto hit = c.get(cc_layout_request(40, 30));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->size, out.size);
  EXPECT_EQ(hit->content_size, out.content_size);
  EXPECT_EQ(hit->first_baseline, 12);
  EXPECT_FALSE(c.get(cc_layout_request(40, 31)));
  EXPECT_FALSE(c.get(cc_size_request(40, 40, 30)));  // a size request reads measure entries only

  out.top_margin = flexgrid::CollapsibleMargin::of(4);
  out.out_of_flow.push_back({7, 1, {1, 2}, {3, 4}, {}});
  c.store(cc_layout_request(40, 30), out);
  ASSERT_TRUE(c.overflow);
  hit = c.get(cc_layout_request(40, 30));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->top_margin, out.top_margin);
  EXPECT_EQ(hit->out_of_flow, out.out_of_flow);
  // A later plain output clears the rare parts again.
  c.store(cc_layout_request(40, 30), LayoutOutput::of_size({40, 30}));
  EXPECT_TRUE(c.get(cc_layout_request(40, 30))->out_of_flow.empty());
  EXPECT_TRUE(std::isnan(c.get(cc_layout_request(40, 30))->first_baseline));

  // A size output with rare parts is not cached.
  LayoutOutput rare = LayoutOutput::of_size({1, 1});
  rare.margins_can_collapse_through = true;
  c.store(cc_size_request(5, 5, 5), rare);
  EXPECT_FALSE(c.get(cc_size_request(5, 5, 5)));
}

TEST(CompactCache, ModeHiddenAndClear) {
  CompactCache c;
  c.store(cc_size_request(10, 10, 10), LayoutOutput::of_size({10, 1}));
  LayoutInput other = cc_size_request(10, 10, 10);
  other.sizing_mode = flexgrid::SizingMode::ContentSize;
  EXPECT_FALSE(c.get(other));  // another mode misses
  LayoutInput hidden = cc_size_request(10, 10, 10);
  hidden.run_mode = RunMode::PerformHiddenLayout;
  EXPECT_FALSE(c.get(hidden));
  const std::uint8_t mode = c.mode();
  c.store(other, LayoutOutput::of_size({10, 2}));  // a new mode empties the cache
  EXPECT_NE(c.mode(), mode);
  EXPECT_FALSE(c.get(cc_size_request(10, 10, 10)));
  EXPECT_EQ(c.get(other)->size.height, 2);
  c.clear();
  EXPECT_TRUE(c.is_empty());
  EXPECT_EQ(c.mode(), flexgrid::request_mode(other));
  EXPECT_FALSE(c.get(other));
}

// What the cache answers may change only with its generation: every store and clear moves
// it (an equal answer too), a read never does, and a copy keeps it.
TEST(CompactCache, EveryChangeToTheAnswersMovesTheGeneration) {
  struct Case {
    const char* name;
    void (*act)(CompactCache&);
    bool moves;
  };
  const Case cases[] = {
      {"a hit", [](CompactCache& c) { (void)c.get(cc_size_request(10, 10, 10)); }, false},
      {"a miss", [](CompactCache& c) { (void)c.get(cc_size_request(11, 10, 10)); }, false},
      {"the same answer again", [](CompactCache& c) { c.store(cc_size_request(10, 10, 10), LayoutOutput::of_size({10, 1})); }, true},
      {"a new answer", [](CompactCache& c) { c.store(cc_size_request(12, 10, 10), LayoutOutput::of_size({12, 1})); }, true},
      {"a final layout", [](CompactCache& c) { c.store(cc_layout_request(10, 10), LayoutOutput::of_size({10, 10})); }, true},
      {"a clear", [](CompactCache& c) { c.clear(); }, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CompactCache c;
    c.store(cc_size_request(10, 10, 10), LayoutOutput::of_size({10, 1}));
    const std::uint32_t before = c.generation;
    k.act(c);
    EXPECT_EQ(c.generation != before, k.moves);
    EXPECT_EQ(CompactCache(c).generation, c.generation);
  }
}

// The packed cache answers exactly as the engine's own over a random run of requests.
TEST(CompactCache, AgreesWithTheEngineCache) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  CompactCache packed;
  flexgrid::Cache engine;
  for (int step = 0; step < 4000; ++step) {
    LayoutInput in = pick(4) == 0 ? cc_layout_request(float(pick(3)), float(pick(2)))
                                  : cc_size_request(float(pick(14)), float(pick(2)), float(pick(3)));
    if (pick(5) == 0) in.axis = flexgrid::RequestedAxis::Horizontal;
    if (pick(9) == 0) in.known_dimensions.width = 3;
    if (pick(40) == 0) in.sizing_mode = flexgrid::SizingMode::ContentSize;
    if (pick(60) == 0) in.run_mode = RunMode::PerformHiddenLayout;
    SCOPED_TRACE(step);
    if (pick(2) == 0) {
      LayoutOutput out = LayoutOutput::of_size({float(step), float(pick(5))});
      packed.store(in, out);
      engine.store(in, out);
    } else {
      auto a = packed.get(in);
      auto b = engine.get(in);
      ASSERT_EQ(a.has_value(), b.has_value());
      if (a) {
        ASSERT_EQ(a->size, b->size);
      }
    }
  }
}

}  // namespace
