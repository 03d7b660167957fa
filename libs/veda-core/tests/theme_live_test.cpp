#include <zevo_zovi/live.hpp>
#include <zevo_zovi/prefs.hpp>
#include <zevo_zovi/theme.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zz = zevo_zovi;
using zz::Color;

namespace {

zz::Theme sample() {
  zz::Theme t;
  t.name = "sablecot";
  for (const char* n : {"text-primary", "text-muted", "surface", "surface-raised", "border", "accent",
                        "accent-text", "fill-text", "on-text", "hint-text"})
    t.colors[n] = Color{0.2f, 0.4f, 0.6f, 0.5f};
  t.colors["solid"] = Color{0.2f, 0.4f, 0.6f, 1};
  t.colors["clear"] = Color{0.2f, 0.4f, 0.6f, 0};
  return t;
}

TEST(Theme, LookupAdjustsForBlending) {
  zz::Theme t = sample();
  EXPECT_EQ(t.try_color("missing"), std::nullopt);
  EXPECT_EQ(t.color("surface").a, 0.5f);  // no backdrop: as written
  t.srgb_over = Color{1, 1, 1, 1};
  struct Case {
    const char* token;
    bool srgb_thread;
    bool changed;
  };
  const Case cases[] = {
      {"surface", false, true}, {"solid", false, false}, {"clear", false, false}, {"surface", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    auto guard = zz::theme::scope(c.srgb_thread);
    const Color got = t.color(c.token);
    EXPECT_EQ(got.a != t.colors[c.token].a, c.changed);
    EXPECT_EQ(got.r, t.colors[c.token].r);
  }
  EXPECT_FALSE(zz::theme::blends_srgb());
  const Color same{1, 1, 1, 0.3f};
  EXPECT_EQ(zz::theme::srgb_equivalent(same, same).a, 0.3f);  // equal to the backdrop
}

TEST(Theme, MissingTokenNamesSimilarOnes) {
  const zz::Theme t = sample();
  EXPECT_DEATH(t.color("link-text"),
               "theme \"sablecot\" has no colour \"link-text\"; similar: \\[\"accent-text\", \"fill-text\", "
               "\"hint-text\", \"on-text\", \"text-muted\", \"text-primary\"\\]");
  EXPECT_DEATH(t.color("border-"), "similar: \\[\"accent\", \"accent-text\", \"border\", \"clear\", \"fill-text\", "
                                   "\"hint-text\"\\]");
}

TEST(Live, WritesAndReads) {
  int wakes = 0;
  auto wake = zz::live::Wake::make([&] { ++wakes; });
  auto source = zz::live::Source::make();
  source->subscribe(wake);
  EXPECT_EQ(source->subscribe(wake), source->subscribe(wake));

  zz::live::Bound bound;
  bound.source = source;
  EXPECT_EQ(bound.read().tag(), 1);  // the first read jumps

  source->follow({std::nanf(""), 0, 0, 0});
  EXPECT_EQ(wakes, 0);
  source->follow({1, 0, 0, 0});
  source->follow({1, 0, 0, 0});
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(source->seq(), 0u);
  EXPECT_EQ(bound.read().tag(), 2);  // follow
  EXPECT_EQ(bound.read().tag(), 0);  // unchanged

  wake->take();
  source->jump({2, 0, 0, 0});
  wake->take();
  source->follow({3, 0, 0, 0});
  EXPECT_EQ(source->seq(), 8u);  // two mode changes, mode follow
  EXPECT_EQ(bound.read().tag(), 2);

  wake->take();
  source->transition({0, 0, 0, 0}, {-0.0f, std::numeric_limits<float>::infinity(), 0, 0}, 1.5);
  const auto latch = bound.read();
  ASSERT_EQ(latch.tag(), 3);
  const auto& t = std::get<zz::live::Latch::Transition>(latch.v);
  EXPECT_FALSE(std::signbit(t.to[0]));
  EXPECT_EQ(t.to[1], 3.4028235e38f);
  EXPECT_DOUBLE_EQ(t.start, 1.5);
}

TEST(Live, WakeOnceAndWhileHidden) {
  int wakes = 0;
  auto wake = zz::live::Wake::make([&] { ++wakes; });
  wake->notify();
  wake->notify();
  EXPECT_EQ(wakes, 1);
  wake->take();
  wake->visible(false);
  wake->notify();
  EXPECT_EQ(wakes, 1);
  wake->visible(true);
  EXPECT_EQ(wakes, 2);
}

TEST(Prefs, InMemory) {
  zz::Prefs p;
  EXPECT_FALSE(p.get("sidebar"));
  p.set("sidebar", 240);
  zz::Prefs copy = p;
  p.remove("sidebar");
  EXPECT_FALSE(p.contains("sidebar"));
  EXPECT_EQ(copy.get("sidebar"), 240.0f);
}

}  // namespace
