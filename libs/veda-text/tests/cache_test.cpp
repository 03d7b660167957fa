#include <rivi_rodu/layout/cache.hpp>
#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/text_system.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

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

// The eviction rule done the plain way: every old entry sorted by age.
template <class C>
void evict_plainly(C& cache, std::uint32_t commit, std::uint64_t budget) {
  const auto age = [commit](const auto& e) { return static_cast<std::uint32_t>(commit - e.commit); };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> old;
  std::uint64_t total = 0;
  for (const auto& [k, e] : cache)
    if (age(e) > 1) old.emplace_back(age(e), e.cost), total += e.cost;
  if (total <= budget) return;
  std::sort(old.begin(), old.end());
  std::uint32_t threshold = old.front().first;
  std::uint64_t running = 0, spent = 0;
  for (const auto& [a, c] : old) {
    if (a != threshold) threshold = a, spent = running;
    running += c;
    if (running > budget) break;
  }
  std::uint64_t allowance = budget - spent;
  for (auto it = cache.begin(); it != cache.end();) {
    const std::uint32_t a = age(it->second);
    bool keep = a < threshold || a <= 1;
    if (!keep && a == threshold && it->second.cost <= allowance) allowance -= it->second.cost, keep = true;
    it = keep ? std::next(it) : cache.erase(it);
  }
}

template <class C>
std::set<std::uint64_t> keys_of(const C& cache) {
  std::set<std::uint64_t> out;
  for (const auto& [k, e] : cache) out.insert(k);
  return out;
}

TEST(LayoutTable, BehavesAsAMap) {
  // Keys sharing their high half and crowding few homes; erasing while walking included.
  std::mt19937_64 rng(7);
  rivi_rodu::layout::cache::LayoutTable table;
  std::unordered_map<std::uint64_t, std::uint32_t> model;
  const auto key = [&] { return (rng() % 3) << 32 | (rng() % 300); };
  for (int step = 0; step < 20000; ++step) {
    const std::uint64_t k = key();
    switch (rng() % 6) {
      case 0:
      case 1:
      case 2: {
        const auto cost = static_cast<std::uint32_t>(rng());
        table[k].cost = cost;
        model[k] = cost;
        break;
      }
      case 3: EXPECT_EQ(table.erase(k), model.erase(k)); break;
      case 4: {
        const auto it = table.find(k);
        ASSERT_EQ(it != table.end(), model.contains(k));
        if (it != table.end()) {
          EXPECT_EQ(it->second.cost, model[k]);
        }
        break;
      }
      default: {
        const std::uint32_t bit = 1u << (rng() % 32);
        const std::size_t before = table.size();
        std::size_t visited = 0;
        for (auto it = table.begin(); it != table.end(); ++visited) {
          if (it->second.cost & bit) {
            model.erase(it->first);
            it = table.erase(it);
          } else {
            ++it;
          }
        }
        EXPECT_EQ(visited, before);  // each entry once, whatever moved into a gap
        break;
      }
    }
    ASSERT_EQ(table.size(), model.size());
  }
  for (const auto& [k, cost] : model) {
    ASSERT_TRUE(table.contains(k));
    EXPECT_EQ(table.find(k)->second.cost, cost);
  }
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(table.contains(model.begin()->first));
}

TEST(Eviction, KeepsWhatTheSortedWalkKeeps) {
  struct Case {
    std::uint32_t ages;      // ages drawn from 0 .. ages - 1
    std::uint32_t max_cost;  // costs drawn from 0 .. max_cost
    std::uint64_t budget;
  };
  const Case cases[] = {{3, 10, 0}, {6, 10, 15}, {40, 1000, 5000}, {400, 100, 3000}, {5, 1u << 30, 3 * MIB}};
  std::mt19937 rng(3);
  for (const Case& c : cases) {
    for (int round = 0; round < 50; ++round) {
      SCOPED_TRACE(testing::Message() << "ages " << c.ages << " budget " << c.budget << " round " << round);
      rivi_rodu::layout::cache::LayoutTable cache;
      const std::uint32_t now = 1000;
      for (std::uint64_t k = 0; k < 1 + rng() % 60; ++k)
        cache[k] = cache_entry(now - rng() % c.ages, static_cast<std::uint32_t>(rng() % (c.max_cost + 1)));
      auto plain = cache;
      std::size_t heard = 0;
      const std::size_t gone = rivi_rodu::layout::cache::evict_to(
          cache, now, c.budget, [&](std::uint64_t k, const auto&) { heard += plain.contains(k) ? 1 : 0; });
      evict_plainly(plain, now, c.budget);
      EXPECT_EQ(keys_of(cache), keys_of(plain));
      EXPECT_EQ(gone, heard);
    }
  }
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

TEST_F(Caches, CommitEndsMatchTheFullSweep) {
  // Random commits of texts long enough to pass the budget, rewrapped at other widths,
  // superseded and laid out live; after each commit end the cache holds what superseding and
  // the sorted eviction leave, and the shaping keys are the old ones whose layout is still there.
  std::mt19937 rng(11);
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i) texts.push_back(std::string(3000 + 37 * i, static_cast<char>('a' + i % 26)) + " x y z");
  for (int commit = 0; commit < 60; ++commit) {
    SCOPED_TRACE(testing::Message() << "commit " << commit);
    const rivi_rodu::layout::span::LayoutStyle style;
    for (int n = static_cast<int>(rng() % 5); n >= 0; --n) {
      const std::string& t = texts[rng() % (commit % 7 == 6 ? 4 : texts.size())];
      rivi_rodu::layout::shape::Request r = req(t);
      if (rng() % 3 == 0) {
        r.wrap = 1;
        r.width = static_cast<float>(100 + 50 * (rng() % 3));
      }
      ts.layout_keyed(r);
    }
    if (rng() % 4 == 0) ts.layout_live(texts[rng() % texts.size()], style, 1);
    if (rng() % 5 == 0) ts.supersede(rivi_rodu::layout::hash::shape_key(texts[rng() % texts.size()], {}, style, false, {}, 1));
    // The expected outcome, worked out on a copy.
    auto expected = ts.layouts;
    for (auto it = expected.begin(); it != expected.end();)
      it = it->second.commit != ts.commit && ts.superseded.contains(it->second.id) ? expected.erase(it) : std::next(it);
    evict_plainly(expected, ts.commit, rivi_rodu::layout::cache::COMMIT_BUDGET);
    std::unordered_map<std::uint64_t, std::uint64_t> keys;
    for (const auto& [shape, key] : ts.shape_keys)
      if (expected.contains(key)) keys.emplace(shape, key);
    ts.end_commit();
    ASSERT_EQ(keys_of(ts.layouts), keys_of(expected));
    ASSERT_EQ(ts.shape_keys, keys);
  }
}

TEST_F(Caches, ReusedLayoutsAfterTheCacheChanged) {
  // Three kept texts reused in order for two commits, so the third finds them by position;
  // then the cache changes under them. Only an entry still holding the same layout is reused,
  // wherever it moved, and reusing stamps it with this commit.
  struct Case {
    const char* what;
    int change;  // 0 nothing, 1 the middle one erased, 2 the first one's text laid out anew, 3 all gone
    bool reused[3];
  };
  const Case cases[] = {{"unchanged", 0, {true, true, true}},
                        {"middle erased, last moved into its place", 1, {true, false, true}},
                        {"first replaced under its key", 2, {false, true, true}},
                        {"cache emptied", 3, {false, false, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextSystem t = TextSystem::fixed_metrics({"A", "B"});
    const std::string texts[] = {"first", "second", "third"};
    SharedLayout held[3];
    std::uint64_t keys[3];
    for (int i = 0; i < 3; ++i) {
      held[i] = t.layout_keyed(req(texts[i]));
      keys[i] = t.last_layout_key;
    }
    for (int round = 0; round < 2; ++round) {
      t.end_commit();
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.reuse_layout(keys[i], held[i]));
    }
    t.end_commit();
    if (c.change == 1) t.layouts.erase(keys[1]);
    if (c.change == 2) t.layouts[keys[0]].value = std::make_shared<typeset::Layout>();
    if (c.change == 3) t.layouts.clear();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(t.reuse_layout(keys[i], held[i]), c.reused[i]) << texts[i];
      if (c.reused[i]) {
        EXPECT_EQ(t.layouts.find(keys[i])->second.commit, t.commit);
      }
    }
  }
}

}  // namespace
