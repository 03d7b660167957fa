// Rolling text: which glyphs keep their ids, the store's eviction, and the built glyphs.
#include <veda_kit/containers/rolling_text.hpp>
#include <veda/runtime/memo/snapshot.hpp>

#include <dovu_diradi/transition.hpp>
#include <fmt/format.h>

#include <kit_test/el_query.hpp>

namespace {

namespace rt = veda_kit::containers::rolling_text;

std::vector<std::string> chars(std::string_view s) {
  std::vector<std::string> out;
  for (char c : s) out.emplace_back(1, c);
  return out;
}

TEST(RollingText, KeptGlyphs) {
  struct Case {
    const char* name;
    std::vector<std::string> old_text, new_text;
    bool numeric;
    std::vector<std::optional<std::size_t>> want;
  };
  using O = std::optional<std::size_t>;
  const std::string x49(49, 'x'), y49(49, 'y');
  const Case cases[] = {
      {"same text", chars("12:34"), chars("12:34"), false, {0, 1, 2, 3, 4}},
      {"last minute digit", chars("12:34"), chars("12:35"), false, {0, 1, 2, 3, {}}},
      {"numeric 9 to 10", chars("9"), chars("10"), true, {O{}, O{}}},
      {"numeric 19 to 20 keeps nothing of the tens", chars("19"), chars("20"), true, {O{}, O{}}},
      {"numeric 109 to 119 aligns on the right", chars("109"), chars("119"), true, {0, O{}, 2}},
      {"49 x 49 middle rolls whole", chars("<" + x49 + ">"), chars("<" + y49.substr(0, 24) + "x" + y49.substr(25) + ">"),
       false, [] {
         std::vector<O> w(51);
         w[0] = 0;
         w[50] = 50;
         return w;
       }()},
      {"a moved run slides", chars("abcd"), chars("xabcd"), false, {O{}, 0, 1, 2, 3}},
      {"an isolated moved glyph rolls", chars("ab"), chars("cdbe"), false, {O{}, O{}, O{}, O{}}},
      {"an in-place glyph in the middle stays", chars("axb"), chars("cxd"), false, {O{}, 1, O{}}},
      {"empty to text", {}, chars("ab"), false, {O{}, O{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rt::diff(c.old_text, c.new_text, c.numeric), c.want);
  }
}

TEST(RollingText, IdsAndFreshGlyphs) {
  rt::memory() = {};
  auto [first, seen_first] = rt::keys("count", chars("12"), true);
  EXPECT_FALSE(seen_first);
  EXPECT_EQ(first, (std::vector<rt::Glyph>{{"1", 1, false}, {"2", 2, false}}));
  auto [again, seen_again] = rt::keys("count", chars("12"), true);
  EXPECT_TRUE(seen_again);
  EXPECT_EQ(again, first);
  auto [next, seen_next] = rt::keys("count", chars("13"), true);
  // Equal leading digits still match, in place on the right.
  EXPECT_EQ(next, (std::vector<rt::Glyph>{{"1", 1, false}, {"3", 3, true}}));
  auto [text, seen_text] = rt::keys("label", chars("ab"), false);
  EXPECT_EQ(rt::keys("label", chars("abc"), false).first,
            (std::vector<rt::Glyph>{{"a", 1, false}, {"b", 2, false}, {"c", 3, true}}));
  EXPECT_EQ(rt::memory().bytes, 5 + 2 * 17 + 5 + 3 * 17);
}

TEST(RollingText, StoreEvictsLeastRecentlyUsed) {
  rt::memory() = {};
  for (int i = 0; i < 513; ++i) rt::keys(fmt::format("k{}", i), chars("7"), false);
  auto& store = rt::memory();
  EXPECT_EQ(store.map.size(), 384u);
  EXPECT_FALSE(store.map.contains("k0"));
  EXPECT_TRUE(store.map.contains("k512"));
  EXPECT_TRUE(store.map.contains("k129"));
  EXPECT_FALSE(store.map.contains("k128"));
  std::size_t bytes = 0;
  for (const auto& [k, m] : store.map) bytes += rt::Store::accounted(k, m);
  EXPECT_EQ(store.bytes, bytes);
}

TEST(RollingText, ACommitFindsWhatAKeyShowsUnderItsType) {
  rt::memory() = {};
  rt::keys("clock", chars("1:59"), true);  // outside a commit: nothing to register in
  EXPECT_EQ(veda::memo::snapshot::get(typeid(rt::Memory), "clock"), nullptr);
  const auto scope = veda::memo::snapshot::enter();
  rt::keys("clock", chars("2:00"), true);
  const auto found = std::static_pointer_cast<const rt::Memory>(veda::memo::snapshot::get(typeid(rt::Memory), "clock"));
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(found->glyphs.size(), 4u);
  EXPECT_EQ(found->glyphs[1], (std::pair<std::string, std::uint64_t>{":", 2}));  // kept from "1:59"
  EXPECT_EQ(found->counter, 7u);
  EXPECT_EQ(veda::memo::snapshot::get(typeid(int), "clock"), nullptr);
}

TEST(RollingText, FreshGlyphsStartLaterAndRollIn) {
  rt::memory() = {};
  const veda_kit::Kit k = veda_kit::Kit::neutral(false);
  auto build = [&](std::string text) {
    return rt::RollingText{.key = "n", .text = std::move(text), .spring = {0.3f, 0}, .direction = 3}.build(k);
  };
  const kit_test::El first = build("ab");
  EXPECT_EQ(kit_test::role(first), "text");
  EXPECT_EQ(kit_test::label(first), "ab");
  ASSERT_EQ(first.children.size(), 2u);
  EXPECT_EQ(first.children[1].key_text, "n.2");
  // The first display shows in place: every glyph has the plain transition.
  EXPECT_EQ(first.children[0].cold->transition->enter.opacity, 1);
  const kit_test::El later = build("xxxxxxxxxab");
  std::vector<float> durations;
  for (const auto& g : later.children)
    if (g.cold->transition->enter.opacity == 0) durations.push_back(g.cold->motion->first);
  ASSERT_EQ(durations.size(), 9u);
  for (std::size_t i = 0; i < durations.size(); ++i)
    EXPECT_FLOAT_EQ(durations[i], 0.3f + 0.03f * static_cast<float>(std::min<std::size_t>(i, 6)));
  // Direction 3 rolls in from below the glyph's own height and out above.
  EXPECT_EQ(later.children[0].cold->transition->enter.shift, (std::array<float, 4>{0, 0, 0, -1}));
  EXPECT_EQ(later.children[0].cold->transition->exit.shift, (std::array<float, 4>{0, 0, 0, 1}));
}

}  // namespace
