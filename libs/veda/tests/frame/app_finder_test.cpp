#include <veda/host/app/app.hpp>

#include <platform/font_finder.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>

#include "../window/sim_rig.hpp"

#include <gtest/gtest.h>

namespace {

namespace core_text = rivi_rodu::fonts::system_fonts::core_text;

// Finds nothing, as no finder does.
struct NoFonts final : platform::fonts::FontFinder {
  std::optional<platform::fonts::FoundFont> ui_font() override { return std::nullopt; }
  std::vector<std::string> family_files(std::string_view) override { return {}; }
  std::optional<platform::fonts::FoundFont> font_for(char32_t, std::optional<std::string_view>) override {
    return std::nullopt;
  }
  std::vector<std::string> file_families(const std::string&) override { return {}; }
};

// Every run in this program meets an installed finder and so leaves it alone: the
// machine's fonts never reach the other tests' text.
struct KeepMachineFontsOut : testing::Environment {
  NoFonts none;
  void SetUp() override { core_text::use_finder(&none); }
  void TearDown() override { core_text::use_finder(nullptr); }
};
[[maybe_unused]] testing::Environment* const keep_machine_fonts_out =
    testing::AddGlobalTestEnvironment(new KeepMachineFontsOut);

struct FinderApp {};

veda::app::App<FinderApp> finder_app() {
  veda::app::AppSpec<FinderApp> spec;
  spec.name = "Finder";
  spec.view = [](FinderApp&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  spec.state = [] { return FinderApp{}; };
  return veda::app::App<FinderApp>(std::move(spec));
}

struct AppFinder : testing::Test {
  platform::fonts::FontFinder* saved = core_text::use_finder(nullptr);
  ~AppFinder() override { core_text::use_finder(saved); }
};

TEST_F(AppFinder, ARunInstallsTheSystemFinderOnceWhenNoneIsSet) {
  {
    sim_rig::SimRig rig;  // each run builds a loop of its own
    ASSERT_TRUE(finder_app().try_run().has_value());
  }
  platform::fonts::FontFinder* first = core_text::finder();
  EXPECT_NE(dynamic_cast<platform::fonts::FontconfigFinder*>(first), nullptr);
  // Taken away and run again: the same finder comes back, not a second one.
  core_text::use_finder(nullptr);
  {
    sim_rig::SimRig rig;  // each run builds a loop of its own
    ASSERT_TRUE(finder_app().try_run().has_value());
  }
  EXPECT_EQ(core_text::finder(), first);
}

TEST_F(AppFinder, AnInstalledFinderIsLeftAlone) {
  NoFonts fake;
  core_text::use_finder(&fake);
  {
    sim_rig::SimRig rig;  // each run builds a loop of its own
    ASSERT_TRUE(finder_app().try_run().has_value());
  }
  EXPECT_EQ(core_text::finder(), &fake);
}

TEST_F(AppFinder, ARefusedRunInstallsNothing) {
  EXPECT_FALSE(finder_app().args({"--snap", "a.png"}).try_run().has_value());
  EXPECT_EQ(core_text::finder(), nullptr);
}

}  // namespace
