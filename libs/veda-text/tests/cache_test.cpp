#include <rivi_rodu/layout/cache.hpp>
#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/text_system.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using rivi_rodu::SharedLayout;
using rivi_rodu::TextSystem;
using rivi_rodu::layout::cache::Entry;

constexpr std::uint32_t MIB = 1u << 20;

Entry<SharedLayout> cache_entry(std::uint32_t commit, std::uint32_t cost, std::uint64_t id = 0) {
  return {std::make_shared<typeset::Layout>(), id, commit, cost, 0};
}

TEST(Eviction, BudgetOverOldEntries) {
  rivi_rodu::layout::cache::Map<SharedLayout> cache;
  // Entries of this commit and the last are free, however large.
  cache[1] = cache_entry(10, 4000 * MIB);
  cache[2] = cache_entry(9, 4000 * MIB);
  rivi_rodu::layout::cache::evict_to(cache, 10, 3 * MIB);
  EXPECT_EQ(cache.size(), 2u);

  // 2 MiB at age 2, two of 1 MiB at age 3: the first age-3 entry met stays.
  cache[3] = cache_entry(8, 2 * MIB);
  cache[4] = cache_entry(7, MIB);
  cache[5] = cache_entry(7, MIB);
  std::uint64_t first_old = 0;
  for (const auto& [k, e] : cache) {
    if (e.commit == 7) {
      first_old = k;
      break;
    }
  }
  rivi_rodu::layout::cache::evict_to(cache, 10, 3 * MIB);
  EXPECT_EQ(cache.size(), 4u);
  EXPECT_TRUE(cache.contains(3));
  EXPECT_TRUE(cache.contains(first_old));

  // The youngest old entries alone are over: every older one goes; at that age only what fits.
  rivi_rodu::layout::cache::Map<SharedLayout> over;
  over[1] = cache_entry(8, 4 * MIB);
  over[2] = cache_entry(8, MIB);
  over[3] = cache_entry(7, 1);
  rivi_rodu::layout::cache::evict_to(over, 10, 3 * MIB);
  EXPECT_EQ(over.size(), 1u);
  EXPECT_TRUE(over.contains(2));
}

struct Caches : testing::Test {
  TextSystem ts = TextSystem::fixed_metrics({"A", "B"});
  rivi_rodu::layout::shape::Request req(std::string_view text) {
    rivi_rodu::layout::shape::Request r;
    r.text = text;
    return r;
  }
};

TEST_F(Caches, SupersededOwnersGoAtTheCommitEnd) {
  ts.commit = 4;
  ts.layouts[1] = cache_entry(4, 10, 5);  // used in this commit: stays
  ts.layouts[2] = cache_entry(3, 10, 5);
  ts.layouts[3] = cache_entry(3, 10, 6);
  ts.elisions[1] = {{}, 5, 3, 10, 0};
  ts.paragraphs[1] = {nullptr, 5, 3, 10, 0};
  ts.runs[1] = {nullptr, 5, 3, 10, 0};
  ts.shape_keys[77] = 2;
  ts.supersede(5);
  ts.end_commit();
  EXPECT_TRUE(ts.layouts.contains(1));
  EXPECT_FALSE(ts.layouts.contains(2));
  EXPECT_TRUE(ts.layouts.contains(3));
  EXPECT_TRUE(ts.elisions.empty());
  EXPECT_TRUE(ts.paragraphs.empty());
  EXPECT_EQ(ts.runs.size(), 1u);
  EXPECT_TRUE(ts.superseded.empty());
  EXPECT_FALSE(ts.shape_keys.contains(77));
  EXPECT_EQ(ts.commit, 5u);
}

TEST_F(Caches, CommitEndsTrimLayoutsMadeAndHitInEarlierCommits) {
  // About 1.2 MiB each: three old ones pass the 3 MiB budget, two fit.
  const std::string texts[] = {std::string(20000, 'a'), std::string(20000, 'b'), std::string(20000, 'c'),
                               std::string(20000, 'd')};
  const rivi_rodu::layout::span::LayoutStyle style;
  const std::uint64_t hit = rivi_rodu::layout::hash::shape_key(texts[0], {}, style, false, {}, 1);
  for (const std::string& t : texts) ts.layout_keyed(req(t));
  ts.end_commit();
  ts.end_commit();
  EXPECT_EQ(ts.layouts.size(), 4u);  // nothing older than the last two commits yet
  ts.layout_keyed(req(texts[0]));
  ts.end_commit();
  EXPECT_EQ(ts.layouts.size(), 3u);  // of three old ones the first two met stay
  EXPECT_TRUE(ts.layouts.contains(hit));
  ts.end_commit();
  EXPECT_EQ(ts.layouts.size(), 3u);  // the hit is one commit old: two old ones fit
  ts.end_commit();
  EXPECT_EQ(ts.layouts.size(), 2u);  // now the hit is old too, and the youngest
  EXPECT_TRUE(ts.layouts.contains(hit));
}

TEST_F(Caches, PreparedLayouts) {
  ts.layout_keyed(req("before"));
  const auto snapshot = ts.layout_keys();
  EXPECT_EQ(snapshot.size(), 1u);
  ts.layout_keyed(req("prepared one"));
  ts.layout_keyed(req("prepared two"));
  EXPECT_EQ(ts.keep_prepared(snapshot, rivi_rodu::layout::cache::PREPARED_BUDGET), 2u);
  const std::uint32_t pass = rivi_rodu::layout::cache::pass();
  // An empty snapshot stamps everything.
  EXPECT_EQ(ts.keep_prepared({}, rivi_rodu::layout::cache::PREPARED_BUDGET), 3u);
  EXPECT_EQ(rivi_rodu::layout::cache::pass(), pass + 1);
  for (const auto& [k, e] : ts.layouts) EXPECT_EQ(e.pass, pass + 1);

  // Over budget: prepared layouts nobody else holds go, oldest pass and largest first.
  const auto again = ts.layout_keys();
  const SharedLayout held = ts.layout_keyed(req("held elsewhere"));
  EXPECT_EQ(ts.keep_prepared(again, 0), 1u);
  EXPECT_EQ(ts.layouts.size(), 1u);
  EXPECT_EQ(ts.layouts.begin()->second.value, held);

  // The pass counter skips 0.
  rivi_rodu::layout::cache::pass() = 0xFFFFFFFFu;
  EXPECT_EQ(ts.keep_prepared({}, 1u << 30), 1u);
  EXPECT_EQ(ts.layouts.begin()->second.pass, 1u);
}

TEST_F(Caches, LiveValuesAndRest) {
  const rivi_rodu::layout::span::LayoutStyle style;
  const SharedLayout cached = ts.layout_keyed(req("42 %"));
  const auto layouts = ts.layouts.size();
  const auto keys = ts.shape_keys;
  const SharedLayout live = ts.layout_live("43 %", style, 1);
  EXPECT_FALSE(live->lines().empty());
  EXPECT_EQ(ts.layouts.size(), layouts);
  EXPECT_EQ(ts.shape_keys, keys);
  EXPECT_EQ(ts.layout_live("42 %", style, 1), cached);

  // Rest keeps the last two commits' layouts and one made after the last commit end.
  ts.layout_keyed(req("old"));
  ts.end_commit();
  ts.end_commit();
  ts.layout_keyed(req("42 %"));  // used in the commit that just ended
  ts.end_commit();
  const SharedLayout fresh = ts.layout_keyed(req("after the commit end"));
  ts.rest();
  EXPECT_EQ(ts.layouts.size(), 2u);
  EXPECT_TRUE(ts.layouts.contains(rivi_rodu::layout::hash::shape_key("42 %", {}, style, false, {}, 1)));
  EXPECT_TRUE(ts.layouts.contains(rivi_rodu::layout::hash::shape_key("after the commit end", {}, style, false, {}, 1)));
  EXPECT_EQ(ts.shape_keys.size(), 2u);
}

}  // namespace
