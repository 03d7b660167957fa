#include "text_fixtures.hpp"

#include <rivi_rodu/fonts/face_weights.hpp>
#include <rivi_rodu/fonts/families.hpp>
#include <rivi_rodu/fonts/full_faces.hpp>
#include <rivi_rodu/fonts/hidden_axes.hpp>
#include <rivi_rodu/fonts/trak.hpp>
#include <rivi_rodu/text_system.hpp>
#include <zevo_zovi/marks.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace text_fixtures {
std::uint64_t counter(std::string_view name) {
  std::uint64_t n = 0;
  for (const auto& c : zevo_zovi::marks::BOOK.counters()) {
    if (c.name == name) n += c.amount;
  }
  return n;
}
}  // namespace text_fixtures

namespace {

using rivi_rodu::TextSystem;
using zevo_zovi::tok::Family;

const Family FONTS_PROPORTIONAL{Family::Proportional{}};

std::string fonts_family_of(const typeset::Blob& blob) {
  const auto face = typeset::Face::load(blob, 0, nullptr);
  return face ? face->family() : std::string();
}

TEST(TextSystemFonts, BuiltInFacesOrTheAppsListExactly) {
  const TextSystem builtin = TextSystem::new_local({}, {"Inter", "Inter"});
  const auto& sans = typeset::builtin_fonts().sans;
  ASSERT_EQ(builtin.fallbacks.faces.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(builtin.fallbacks.faces[i].data(), sans[i].data());
  ASSERT_TRUE(builtin.fonts->family_id(fonts_family_of(sans[0])));
  EXPECT_EQ(builtin.fonts->family_faces(*builtin.fonts->family_id(fonts_family_of(sans[0]))).size(), 3u);

  const TextSystem::FaceData faces[] = {text_fixtures::font("AxesPlain"), text_fixtures::font("TrakOne")};
  const TextSystem listed = TextSystem::new_local(faces, {"AxesPlain", "TrakOne"});
  ASSERT_EQ(listed.fallbacks.faces.size(), 2u);
  EXPECT_EQ(listed.fallbacks.faces[0].data(), faces[0].data());
  EXPECT_TRUE(listed.fonts->family_id("AxesPlain"));
  EXPECT_TRUE(listed.fonts->family_id("TrakOne"));
  EXPECT_FALSE(listed.fonts->family_id(fonts_family_of(sans[0])));
}

TEST(TextSystemFonts, PrimaryQueries) {
  const TextSystem::FaceData faces[] = {text_fixtures::font("AxesHidden"), text_fixtures::font("AxesPlain")};
  TextSystem ts = TextSystem::new_local(faces, {"AxesHidden", "AxesPlain"});
  struct Case {
    const char* name;
    Family family;
    const char* face;
  };
  const Case cases[] = {
      {"proportional", FONTS_PROPORTIONAL, "AxesHidden"},
      {"monospace", Family{Family::Mono{}}, "AxesPlain"},
      {"named", Family{Family::Named{"AxesPlain"}}, "AxesPlain"},
      {"named list", Family{Family::Named{"'Nowhere Sans', AxesPlain"}}, "AxesPlain"},
      {"named nothing installed", Family{Family::Named{"Nowhere Sans"}}, "AxesHidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto face = ts.primary_font(c.family, false, 400);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->face.family(), c.face);
  }
  const auto extents = ts.primary_extents(FONTS_PROPORTIONAL, false, 400);
  ASSERT_TRUE(extents);
  EXPECT_FLOAT_EQ(extents->first, 0.8f);
  EXPECT_FLOAT_EQ(extents->second, 0.2f);

  // No hidden axes: an empty list, cached.
  const auto plain = ts.primary_axes(Family{Family::Mono{}}, false, 400);
  EXPECT_TRUE(plain->empty());
  EXPECT_EQ(ts.axes_by_family.size(), 1u);
  EXPECT_EQ(ts.primary_axes(Family{Family::Mono{}}, false, 400), plain);
  EXPECT_EQ(ts.axes_by_family.size(), 1u);
  // The weight's bits are the key.
  ts.primary_axes(Family{Family::Mono{}}, false, std::nextafter(400.0f, 500.0f));
  EXPECT_EQ(ts.axes_by_family.size(), 2u);

  TextSystem none = TextSystem::fixed_metrics({"Nowhere", "Nowhere"});
  EXPECT_FALSE(none.primary_font(FONTS_PROPORTIONAL, false, 400));
  EXPECT_FALSE(none.primary_extents(FONTS_PROPORTIONAL, false, 400));
  EXPECT_TRUE(none.primary_axes(FONTS_PROPORTIONAL, false, 400)->empty());
  EXPECT_EQ(none.primary_trak(FONTS_PROPORTIONAL, false, 400), nullptr);
}

TEST(HiddenAxes, FollowTheNamedInstances) {
  struct Case {
    const char* font;
    float weight;
    std::optional<float> xhdn;  // none: an empty list
  };
  const Case cases[] = {
      {"AxesPlain", 400, std::nullopt},
      {"AxesPlain", 800, std::nullopt},
      {"AxesHidden", 100, 20},  // below the lightest instance
      {"AxesHidden", 900, 60},  // above the heaviest; of the two at 700 the closer to the default
      {"AxesHidden", 700, 60},
      {"AxesHidden", 500, 40},  // halfway: the mean; the opsz-32 instance is not plain
      {"AxesUnplain", 500, 20},  // no plain instance: all of them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.weight));
    const auto face = typeset::Face::load(typeset::Blob::from_static(text_fixtures::font(c.font).data(),
                                                                     text_fixtures::font(c.font).size()),
                                          0, nullptr);
    ASSERT_TRUE(face);
    const auto got = rivi_rodu::fonts::hidden_axes::hidden_axes(*face, c.weight);
    if (!c.xhdn) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    // YHDN sits at its default in every instance and is left out.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].tag, typeset::make_tag("XHDN"));
    EXPECT_NEAR(got[0].value, *c.xhdn, 1e-4);
  }
}

typeset::Face fonts_face(const char* name) {
  return *typeset::Face::load(typeset::Blob::from_static(text_fixtures::font(name).data(), text_fixtures::font(name).size()),
                              0, nullptr);
}

TEST(Tracking, NormalTrackOfEachTable) {
  struct Case {
    const char* font;
    std::vector<float> values;  // at sizes 9, 12, 24; empty: no table
  };
  const Case cases[] = {
      {"TrakThree", {30, 0, -20}},  // the 0 track unchanged
      {"TrakPair", {20, 10, 0}},    // without a 0 track, the mean of -1 and 1
      {"TrakOne", {7, 8, 9}},
      {"TrakUp", {1, 2, 3}},    // all positive: the first
      {"TrakDown", {4, 5, 6}},  // all negative: the last
      {"TrakNoStat", {}},
      {"AxesPlain", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    rivi_rodu::fonts::trak::Cache cache;
    const typeset::Face face = fonts_face(c.font);
    const auto t = rivi_rodu::fonts::trak::font_trak(cache, face);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(rivi_rodu::fonts::trak::font_trak(cache, face), t);
    if (c.values.empty()) {
      EXPECT_EQ(t, nullptr);
      continue;
    }
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->points.size(), 3u);
    EXPECT_FLOAT_EQ(t->units_per_em, 1000);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(t->points[i].second, c.values[i]);
  }
}

TEST(Tracking, TrackAndSpacing) {
  rivi_rodu::fonts::trak::Cache cache;
  const auto t = rivi_rodu::fonts::trak::font_trak(cache, fonts_face("TrakThree"));
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->track(4), 30);     // below the first size
  EXPECT_FLOAT_EQ(t->track(40), -20);   // above the last
  EXPECT_FLOAT_EQ(t->track(10.5f), 15);
  EXPECT_FLOAT_EQ(t->track(18), -10);
  // Off: size × (−R) ÷ units per em; on: the reference size's tracking, truncated, is added.
  EXPECT_FLOAT_EQ(t->spacing(false, 9, 9), 9 * -30 / 1000.0f);
  EXPECT_FLOAT_EQ(t->spacing(true, 9, 24), 9 * (-20 - 30) / 1000.0f);
  // At 12.3 the tracking is just past -0.5: it rounds away from zero but truncates to 0.
  EXPECT_FLOAT_EQ(t->spacing(false, 12.3f, 0), 12.3f * 1 / 1000.0f);
  EXPECT_FLOAT_EQ(t->spacing(true, 12, 12.3f), 0);
  EXPECT_FLOAT_EQ(rivi_rodu::fonts::trak::Trak{}.spacing(true, 12, 12), 0);
}

void families_choosing_and_following();

// The chosen record is per thread: a thread of its own keeps this test's choices away from
// the other tests.
TEST(Families, ChoosingAndFollowing) { std::thread(families_choosing_and_following).join(); }

void families_choosing_and_following() {
  using rivi_rodu::fonts::families::choose_families;
  using rivi_rodu::fonts::families::chosen;
  const Family prop = FONTS_PROPORTIONAL;
  TextSystem w = TextSystem::for_window({}, {"FamA", "FamA mono"});
  w.primary_axes(prop, false, 400);

  // A, B and A again before the window follows: nothing to apply, caches stay.
  choose_families("FamA", "FamA mono");
  const std::uint64_t g = chosen().generation;
  choose_families("FamA", "FamA mono");
  EXPECT_EQ(chosen().generation, g);
  choose_families("FamB", "FamB mono");
  choose_families("FamA", "FamA mono");
  EXPECT_FALSE(w.follow_chosen());
  EXPECT_EQ(w.chosen_seen, chosen().generation);
  EXPECT_EQ(w.axes_by_family.size(), 1u);

  // The same pair applied again keeps every cache.
  w.apply_families("FamA", "FamA mono");
  EXPECT_EQ(w.axes_by_family.size(), 1u);

  // A window made now starts with the choice and has nothing to follow.
  choose_families("FamC", "FamC mono");
  TextSystem later = TextSystem::for_window({}, {"Default", "Default"});
  EXPECT_EQ(later.families, (rivi_rodu::Families{"FamC", "FamC mono"}));
  EXPECT_FALSE(later.follow_chosen());

  // The older window takes the new pair up and drops what depended on the old one.
  EXPECT_TRUE(w.follow_chosen());
  EXPECT_EQ(w.families, (rivi_rodu::Families{"FamC", "FamC mono"}));
  EXPECT_EQ(w.slots, w.families);
  EXPECT_TRUE(w.axes_by_family.empty());
  EXPECT_FALSE(w.follow_chosen());
}

TEST(Families, DeclaredWeightsAndFullFaces) {
  rivi_rodu::fonts::face_weights::declare({"trakup", 400, 650});      // differs only in case
  rivi_rodu::fonts::face_weights::declare({"TrakDown", 400.5f, 700});  // weight differs
  const TextSystem::FaceData faces[] = {text_fixtures::font("TrakUp"), text_fixtures::font("TrakDown")};
  TextSystem ts = TextSystem::new_local(faces, {"TrakUp", "TrakDown"});
  const auto weight = [&](const char* family) {
    return ts.fonts->weight_of(ts.fonts->family_faces(*ts.fonts->family_id(family)).at(0).ref());
  };
  EXPECT_EQ(weight("TrakUp"), 650);
  EXPECT_EQ(weight("TrakDown"), 400);

  EXPECT_FALSE(ts.follow_full_faces());
  const auto bytes = text_fixtures::font("TrakPair");
  rivi_rodu::fonts::full_faces::arrive({bytes.begin(), bytes.end()});
  ts.primary_axes(FONTS_PROPORTIONAL, false, 400);
  EXPECT_TRUE(ts.follow_full_faces());
  EXPECT_TRUE(ts.fonts->family_id("TrakPair"));
  EXPECT_TRUE(ts.axes_by_family.empty());
  EXPECT_EQ(ts.full_faces_seen, rivi_rodu::fonts::full_faces::count().load());
  EXPECT_FALSE(ts.follow_full_faces());
}

}  // namespace
