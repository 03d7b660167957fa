#include <veda/el/el.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/memo/built.hpp>
#include <veda/runtime/memo/memo_cache.hpp>
#include <veda/runtime/memo/reads.hpp>
#include <veda/runtime/memo/snapshot.hpp>

#include <gtest/gtest.h>

#include <random>
#include <typeindex>

namespace {

namespace memo = veda::memo;
using memo::reads::Read;
using memo::reads::Rect;

memo::Entry entry_with_tag(std::uint64_t tag, std::uint64_t last_used) {
  memo::Entry e;
  memo::built::Built b;
  b.tag = tag;
  e.built = zevo_zovi::Rc<memo::built::Built>::make(std::move(b));
  e.last_used = last_used;
  return e;
}

veda::runtime::commit::memo_reuse::FlattenedMemo run_at(std::uint64_t first, std::uint64_t count) {
  veda::runtime::commit::memo_reuse::FlattenedMemo m;
  m.first = first;
  m.count = count;
  return m;
}

TEST(MemoReads, DedupStatesKeepsTheNewestPerValueAfterTheOthers) {
  std::vector<Read> reads{Read::state(7, 3), Read::layout("box", Rect{1, 2, 3, 4}), Read::state(2, 5),
                          Read::state(7, 9)};
  memo::reads::dedup_states(reads);
  const std::vector<Read> expected{Read::layout("box", Rect{1, 2, 3, 4}), Read::state(2, 5), Read::state(7, 9)};
  EXPECT_EQ(reads, expected);
  // A single State read leaves the order alone.
  std::vector<Read> one{Read::state(4, 1), Read::focus("k", std::nullopt)};
  memo::reads::dedup_states(one);
  EXPECT_EQ(one[0], Read::state(4, 1));
}

TEST(MemoReads, HoldAgainstWhatTheViewSaw) {
  memo::reads::Seen seen;
  seen.focus = std::pair{std::string("#0/form/name"), Rect{0, 0, 1, 1}};
  seen.rects.rects["box"] = Rect{10, 10, 50, 20};
  seen.rects.rects["gone"] = std::nullopt;
  seen.rects.selection = std::make_shared<const std::vector<Rect>>(std::vector<Rect>{{0, 0, 5, 5}});
  struct Case {
    const char* name;
    Read read;
    bool holds;
  };
  const Case cases[] = {
      {"focus on a keyed segment", Read::focus("name", Rect{0, 0, 1, 1}), true},
      {"focus value differs", Read::focus("name", Rect{0, 0, 2, 1}), false},
      {"focus elsewhere, read absent", Read::focus("other", std::nullopt), true},
      {"focus elsewhere, read present", Read::focus("other", Rect{0, 0, 1, 1}), false},
      {"rectangle within half a point", Read::layout("box", Rect{10.4f, 10, 50, 20}), true},
      {"rectangle moved", Read::layout("box", Rect{10.6f, 10, 50, 20}), false},
      {"absent stays absent", Read::layout("gone", std::nullopt), true},
      {"unknown name counts as absent", Read::layout("nowhere", std::nullopt), true},
      {"appeared", Read::layout("gone", Rect{0, 0, 1, 1}), false},
      {"selection boxes", Read::selection({{0, 0, 5.2f, 5}}), true},
      {"selection count", Read::selection({}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read.holds(seen), c.holds);
  }
}

TEST(MemoScope, RecordingReplayAndFinish) {
  EXPECT_FALSE(memo::reads::begin_recording());  // no scope open
  memo::MemoCache cache;
  cache.generation = 4;
  memo::reads::LayoutRects rects;
  rects.rects["box"] = Rect{0, 0, 10, 10};
  auto guard = memo::enter(std::move(cache), memo::Host{}, std::nullopt, rects, 2);
  EXPECT_EQ(memo::depth(), 1u);
  EXPECT_TRUE(memo::reads::Reads::hold({Read::layout("box", Rect{0, 0, 10, 10})}));
  EXPECT_FALSE(memo::reads::Reads::hold({Read::layout("box", std::nullopt)}));

  ASSERT_TRUE(memo::reads::begin_recording());
  memo::reads::Reads::replay({Read::layout("box", Rect{0, 0, 10, 10}), Read::selection({}),
                              Read::layout("box", Rect{0, 0, 10, 10})});
  const auto recorded = memo::reads::end_recording();
  EXPECT_EQ(recorded.size(), 2u);  // the repeated read is noted once

  auto [back, layout_reads] = guard.finish();
  EXPECT_EQ(memo::depth(), 0u);
  EXPECT_EQ(back.generation, 5u);
  ASSERT_EQ(layout_reads.size(), 2u);
  EXPECT_EQ(layout_reads[0].name, "box");
  EXPECT_EQ(layout_reads[1].name, memo::reads::SELECTION_READ);

  // A guard dropped unfinished closes its scope.
  { auto dropped = memo::enter(memo::MemoCache{}, memo::Host{}, std::nullopt, {}, 1); }
  EXPECT_EQ(memo::depth(), 0u);
}

TEST(MemoCache, VirtualRowTagIsStableAndNeverZero) {
  std::mt19937 rng(11);
  for (int i = 0; i < 2000; ++i) {
    const std::string path = "list" + std::to_string(rng() % 50);
    const std::string key = std::to_string(rng());
    const auto tag = memo::virtual_row_tag(path, key);
    EXPECT_GE(tag, 1u);
    EXPECT_EQ(tag, memo::virtual_row_tag(path, key));
  }
  EXPECT_NE(memo::virtual_row_tag("", ""), 0u);
  EXPECT_NE(memo::virtual_row_tag("a", "b"), memo::virtual_row_tag("ab", ""));
}

// Entries and flattened runs are keyed on the host values a build ran with: a build whose
// chrome, caption side, blending, window kind or scale differs starts without them, while a
// build with the same values keeps them.
TEST(MemoCache, EntriesBelongToTheHostValuesTheyWereBuiltWith) {
  memo::Host base;
  base.window_flag = true;
  base.insets = {0, 0, 70, 0, 70, 28};
  base.byte = 2;
  base.lengths = {38, 0};
  struct Case {
    const char* name;
    void (*change)(memo::Host&, float&);
    bool kept;
  };
  const Case cases[] = {
      {"the same values", [](memo::Host&, float&) {}, true},
      {"a leading inset", [](memo::Host& h, float&) { h.insets[2] = 0; }, false},
      {"a trailing inset", [](memo::Host& h, float&) { h.insets[3] = 70; }, false},
      {"the lights' extent", [](memo::Host& h, float&) { h.insets[4] = 0; }, false},
      {"the native band", [](memo::Host& h, float&) { h.insets[5] = 0; }, false},
      {"the caption side", [](memo::Host& h, float&) { h.byte = 0; }, false},
      {"the bar height", [](memo::Host& h, float&) { h.lengths[0] = 52; }, false},
      {"sRGB blending", [](memo::Host& h, float&) { h.srgb_blending = true; }, false},
      {"an overlay", [](memo::Host& h, float&) { h.window_flag = false; }, false},
      {"the scale", [](memo::Host&, float& scale) { scale = 1; }, false},
      // An overlay reads the first pair, a window the second.
      {"the pair a window does not read", [](memo::Host& h, float&) { h.insets[0] = 9; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memo::MemoCache cache;
    auto first = memo::enter(std::move(cache), base, std::nullopt, {}, 2);
    cache = std::move(first.finish().first);
    cache.entries.emplace("row/a", entry_with_tag(7, cache.generation));
    cache.flattened.emplace(7, run_at(0, 1));
    memo::Host next = base;
    float scale = 2;
    c.change(next, scale);
    auto second = memo::enter(std::move(cache), next, std::nullopt, {}, scale);
    cache = std::move(second.finish().first);
    EXPECT_EQ(cache.entries.contains("row/a"), c.kept);
    EXPECT_EQ(cache.flattened.contains(7), c.kept);
  }
}

TEST(MemoCache, EvictPrefixAndOrphanRuns) {
  memo::MemoCache cache;
  cache.entries.emplace("row/a", entry_with_tag(1, 0));
  cache.entries.emplace("list/row/a", entry_with_tag(2, 0));
  cache.entries.emplace("list/xrow", entry_with_tag(3, 0));
  for (std::uint64_t tag : {1, 2, 3}) cache.flattened.emplace(tag, run_at(tag * 10, 2));
  cache.evict_prefix("row");
  EXPECT_EQ(cache.entries.size(), 1u);
  EXPECT_TRUE(cache.entries.contains("list/xrow"));
  EXPECT_EQ(cache.flattened.size(), 1u);
  EXPECT_TRUE(cache.flattened.contains(3));
}

TEST(MemoCache, KeepSinceEvictsOnlyWhenABuildRan) {
  memo::MemoCache cache;
  cache.generation = 5;
  cache.entries.emplace("old", entry_with_tag(1, 2));
  cache.entries.emplace("used", entry_with_tag(2, 6));
  cache.flattened.emplace(1, run_at(0, 1));
  cache.flattened.emplace(2, run_at(1, 1));
  cache.keep_since(6);  // no build in this commit
  EXPECT_EQ(cache.entries.size(), 2u);
  cache.generation = 6;
  cache.keep_since(6);
  EXPECT_EQ(cache.entries.size(), 1u);
  EXPECT_FALSE(cache.flattened.contains(1));
  EXPECT_TRUE(cache.flattened.contains(2));
}

TEST(MemoCache, PruneKeepsOnlyRunsThatStayWholeAndInOrder) {
  memo::MemoCache cache;
  cache.match_limit = 6;
  cache.flattened.emplace(1, run_at(2, 2));  // nodes 2, 3: both survive, as 1, 2
  cache.flattened.emplace(2, run_at(3, 3));  // nodes 3, 4, 5: node 4 is pruned, the run splits
  const std::vector<std::optional<std::size_t>> remap{0, std::nullopt, 1, 2, std::nullopt, 3};
  cache.on_prune(remap);
  EXPECT_EQ(cache.match_limit, 4u);
  ASSERT_TRUE(cache.flattened.contains(1));
  EXPECT_EQ(cache.flattened.at(1).first, 1u);
  EXPECT_FALSE(cache.flattened.contains(2));
}

TEST(MemoCache, KeepNestedRowsVisitsEachEntryOnce) {
  memo::MemoCache cache;
  cache.generation = 3;
  auto a = entry_with_tag(1, 0);
  a.nested = {"b", "c"};
  auto b = entry_with_tag(2, 0);
  b.nested = {"c", "a"};
  auto c = entry_with_tag(3, 0);
  cache.entries.emplace("a", a);
  cache.entries.emplace("b", b);
  cache.entries.emplace("c", c);
  memo::KeepStack stack{{"a", 42}, {"b", 42}, {"a", 42}};
  memo::keep_nested_rows(cache, stack, 3);
  EXPECT_TRUE(stack.empty());
  for (const auto& [key, e] : cache.entries) {
    EXPECT_EQ(e.last_used, 3u) << key;
    EXPECT_EQ(e.owner_tag, 42u) << key;
  }
}

TEST(MemoExpand, ChildrenFirstAndTheRecordKeptForFlatten) {
  auto shared = zevo_zovi::Rc<memo::built::Shared>::make();
  auto& sh = const_cast<memo::built::Shared&>(*shared);
  sh.children.push_back(veda::el::El().key("shared"));
  sh.flags = memo::built::Shared::VIRTUAL_BELOW;
  memo::built::Built record;
  record.tag = 5;
  record.shared = shared;
  veda::el::El e;
  e.push_child(veda::el::El().key("own"));
  e.memo = zevo_zovi::Rc<memo::built::Built>::make(std::move(record));
  e.expand_memo();
  EXPECT_FALSE(e.memo);
  ASSERT_EQ(e.children.size(), 2u);
  EXPECT_EQ(*e.children[0].key_text, "shared");
  EXPECT_EQ(*e.children[1].key_text, "own");
  EXPECT_NE(e.flags & veda::el::flag::VIRTUAL_BELOW, 0);
  ASSERT_TRUE(e.cold->expanded_memo);
  EXPECT_EQ(e.cold->expanded_memo->tag, 5u);
}

TEST(MemoExpand, FocusedInputAnywhereBelow) {
  veda::el::El field;
  auto spec = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
  spec->active = true;
  field.cold.deref_mut().input = std::move(spec);
  veda::el::El outer;
  outer.push_child(veda::el::El().child(std::move(field)));
  EXPECT_TRUE(memo::built::has_focused_input(outer));
  EXPECT_FALSE(memo::built::has_focused_input(veda::el::El()));
}

TEST(MemoSnapshot, ScopesNestAndDrop) {
  EXPECT_FALSE(memo::snapshot::put(typeid(int), "x", std::make_shared<int>(1)));
  {
    auto outer = memo::snapshot::enter();
    EXPECT_TRUE(memo::snapshot::put(typeid(int), "x", std::make_shared<int>(1)));
    {
      auto inner = memo::snapshot::enter();
      EXPECT_EQ(memo::snapshot::get(typeid(int), "x"), nullptr);
    }
    ASSERT_NE(memo::snapshot::get(typeid(int), "x"), nullptr);
    EXPECT_EQ(*std::static_pointer_cast<int>(memo::snapshot::get(typeid(int), "x")), 1);
    EXPECT_EQ(memo::snapshot::get(typeid(long), "x"), nullptr);
  }
  EXPECT_EQ(memo::snapshot::depth(), 0u);
}

}  // namespace
