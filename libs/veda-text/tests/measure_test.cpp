#include <rivi_rodu/measure.hpp>
#include <rivi_rodu/text_system.hpp>
#include <typeset/font.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

namespace measure = rivi_rodu::measure;
using rivi_rodu::TextSystem;

rivi_rodu::layout::span::LayoutStyle measure_style() {
  rivi_rodu::layout::span::LayoutStyle s;
  s.size = 10;
  return s;
}

// Each case measures on a thread of its own, so it starts with no measurer.
template <class F>
void on_fresh_thread(F f) {
  std::thread t(f);
  t.join();
}

struct Measure : testing::Test {
  void SetUp() override { measure::forget_fonts_for_test(); }
  void TearDown() override { measure::forget_fonts_for_test(); }
};

TEST_F(Measure, BeforeAnyAnnouncementTheBuiltInFacesAndInter) {
  on_fresh_thread([] {
    const float got = measure::advance("Waves  ", measure_style());
    TextSystem builtin = TextSystem::new_local({}, {"Inter", "Inter"});
    rivi_rodu::layout::shape::Request r;
    r.text = "Waves  ";
    r.style = measure_style();
    EXPECT_FLOAT_EQ(got, builtin.layout_keyed(r)->full_width());
    EXPECT_NE(got, 35.0f);  // not the fixed face
    EXPECT_GT(got, measure::advance("Waves", measure_style()));  // trailing spaces count
    const measure::Measurer& m = measure::measurer();
    EXPECT_EQ(m.text->families, (rivi_rodu::Families{"Inter", "Inter"}));
    EXPECT_EQ(m.version, 1u);
  });
}

TEST_F(Measure, ALendingMeasuresWithTheWindowsTextSystemAndGivesItBack) {
  TextSystem window = TextSystem::fixed_metrics();
  TextSystem other = TextSystem::fixed_metrics();
  const float got = measure::lend(window, [&] {
    EXPECT_TRUE(measure::lent());
    EXPECT_EQ(window.layout_cx.collection(), window.fonts.get());  // the placeholder
    const float outer = measure::advance("abc", measure_style());
    // Lendings nest: the inner one's system measures, then the outer one's again.
    measure::lend(other, [] { return measure::advance("abcd", measure_style()); });
    measure::advance("ab", measure_style());
    return outer;
  });
  EXPECT_EQ(got, 15.0f);  // three fixed graphemes of 5
  EXPECT_FALSE(measure::lent());
  EXPECT_EQ(window.layout_cx.collection(), nullptr);  // the fixed-metric system is back
  EXPECT_EQ(window.layouts.size(), 2u);
  EXPECT_EQ(other.layouts.size(), 1u);
}

TEST_F(Measure, AThrowingClosureStillReturnsTheTextSystem) {
  TextSystem window = TextSystem::fixed_metrics();
  measure::lend(window, [] { return measure::advance("kept", measure_style()); });
  EXPECT_THROW(measure::lend(window,
                             [] {
                               measure::advance("x", measure_style());
                               throw std::runtime_error("view failed");
                             }),
               std::runtime_error);
  EXPECT_FALSE(measure::lent());
  EXPECT_EQ(window.layout_cx.collection(), nullptr);
  EXPECT_EQ(window.layouts.size(), 2u);
}

TEST_F(Measure, EveryFiveHundredTwelfthMeasurementTrims) {
  on_fresh_thread([] {
    for (int i = 1; i < 512; ++i) measure::advance(std::to_string(i), measure_style());
    EXPECT_EQ(measure::measurer().text->commit, 0u);
    measure::advance("512", measure_style());
    EXPECT_EQ(measure::measurer().text->commit, 1u);  // a commit ended: its caches were trimmed
    for (int i = 0; i < 512; ++i) measure::advance("again", measure_style());
    EXPECT_EQ(measure::measurer().text->commit, 2u);
  });
}

TEST_F(Measure, AnnouncementsRebuildOnlyForNewFaces) {
  const typeset::Blob& blob = typeset::builtin_fonts().sans.front();
  on_fresh_thread([&] {
    const std::vector<rivi_rodu::fonts::system_fonts::FaceData> none;
    measure::note_fonts(none, {"Inter", "Inter"});
    measure::advance("a", measure_style());
    measure::advance("b", measure_style());
    const measure::Measurer& m = measure::measurer();
    const std::uint64_t epoch = m.epoch;
    EXPECT_EQ(m.version, 1u);

    measure::note_fonts(none, {"Inter", "Inter"});  // the same again: nothing changes
    measure::advance("c", measure_style());
    EXPECT_EQ(m.version, 1u);
    EXPECT_EQ(m.count, 3u);

    measure::note_families({"Inter", "Mono"});  // families only: applied, not rebuilt
    measure::advance("d", measure_style());
    EXPECT_EQ(m.version, 2u);
    EXPECT_EQ(m.epoch, epoch);
    EXPECT_EQ(m.count, 4u);
    EXPECT_EQ(m.text->families.second, "Mono");

    const std::vector<rivi_rodu::fonts::system_fonts::FaceData> one{{blob.data(), blob.size()}};
    measure::note_fonts(one, {"Inter", "Mono"});  // new faces: a new text system
    measure::advance("e", measure_style());
    EXPECT_EQ(m.version, 3u);
    EXPECT_NE(m.epoch, epoch);
    EXPECT_EQ(m.count, 1u);
  });
}

TEST_F(Measure, FamiliesBeforeAnyFontsAreNotRecorded) {
  on_fresh_thread([] {
    measure::note_families({"Elsewhere", "Elsewhere"});
    measure::advance("a", measure_style());
    EXPECT_EQ(measure::measurer().text->families, (rivi_rodu::Families{"Inter", "Inter"}));
  });
}

}  // namespace
