#include <velloran_agent/apps.hpp>
#include <velloran_agent/controls/controls.hpp>

#include <platform/reveal.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include "support/el_query.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace velloran_agent::controls {
namespace {

using namespace agent_test;

const Kit& kit() { return veda_theme_sablecot::kit(false); }

El plain_row(std::string key) { return row_frame(key, false); }

std::array<float, 4> radii(const El& e) {
  if (!std::isnan(e.visual.radius)) return {e.visual.radius, e.visual.radius, e.visual.radius, e.visual.radius};
  return e.visual.box().radii;
}

TEST(Controls, CardSeparatesRowsWithHairlinesAndRoundsOnlyItsOuterCorners) {
  std::vector<El> rows;
  for (auto k : {"a", "b", "c"}) rows.push_back(plain_row(k));
  const El three = card(kit(), "card", std::move(rows), 0.5f);
  EXPECT_EQ(child_keys(three), (std::vector<std::string>{"a", "sep1", "b", "sep2", "c"}));
  const El& sep = at(three, "sep1");
  EXPECT_FLOAT_EQ(style(sep).height.value, 0.5f);
  EXPECT_EQ(sep.visual.background, kit().palette.border_muted);
  const float r = kit().radius_lg;
  EXPECT_EQ(radii(at(three, "a")), (std::array<float, 4>{r, r, 0, 0}));
  EXPECT_EQ(radii(at(three, "b")), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(radii(at(three, "c")), (std::array<float, 4>{0, 0, r, r}));

  std::vector<El> one;
  one.push_back(plain_row("only"));
  const El lone = card(kit(), "card", std::move(one), 1);
  EXPECT_EQ(child_keys(lone), (std::vector<std::string>{"only"}));
  EXPECT_EQ(radii(at(lone, "only")), (std::array<float, 4>{r, r, r, r}));

  const El empty = card(kit(), "card", {}, 1);
  EXPECT_TRUE(empty.children.empty());
  EXPECT_EQ(empty.visual.background, kit().palette.bg_base);
  EXPECT_FALSE(empty.visual.cold->shadows.empty());
}

TEST(Controls, RowsAreTallWithADescriptionAndWrapTheirCopy) {
  const El short_row = leading_row(kit(), "r", std::nullopt, "Label", std::nullopt, El().key("t"));
  EXPECT_FLOAT_EQ(style(short_row).min_height.value, 48);
  const El tall = leading_row(kit(), "r", std::nullopt, std::string(300, 'x'),
                              Description{"Desc", kit().palette.text_muted}, El().key("t"));
  EXPECT_FLOAT_EQ(style(tall).min_height.value, 60);
  EXPECT_EQ(child_keys(tall), (std::vector<std::string>{"copy", "t"}));
  const El& copy = at(tall, "copy");
  EXPECT_FLOAT_EQ(style(copy).flex_grow, 1);
  EXPECT_FLOAT_EQ(style(copy).min_width.value, 0);
  EXPECT_TRUE(at(copy, "label").text->wrap);
  EXPECT_EQ(text_of(at(copy, "description")), "Desc");
  EXPECT_FLOAT_EQ(at(copy, "description").text->style.size, 12);
  EXPECT_EQ(label(tall), std::string(300, 'x'));

  const El lead = leading_row(kit(), "r", El().key("icon"), "L", std::nullopt, El().key("t"));
  EXPECT_EQ(child_keys(lead), (std::vector<std::string>{"lead", "t"}));
  EXPECT_EQ(child_keys(at(lead, "lead")), (std::vector<std::string>{"icon", "copy"}));
}

TEST(Controls, SectionHasAHeadingAboveItsCard) {
  std::vector<El> rows;
  rows.push_back(plain_row("x"));
  const El s = section(kit(), "updates", "Updates", std::move(rows), 1);
  EXPECT_EQ(child_keys(s), (std::vector<std::string>{"header", "card"}));
  const El& title = at(s, "title");
  EXPECT_EQ(text_of(title), "Updates");
  EXPECT_EQ(role(title), "heading");
  const El with = section_with(kit(), "k", "T", El().key("more"), {}, 1);
  EXPECT_EQ(child_keys(at(with, "header")), (std::vector<std::string>{"title", "more"}));
  const El p = page("sections", {El().key("a"), El().key("b")});
  EXPECT_EQ(child_keys(p), (std::vector<std::string>{"a", "b"}));
}

TEST(Controls, ToggleRowPressesAsAWholeAndItsSwitchOnlyShows) {
  Ui ui;
  int presses = 0;
  const El row = toggle_row(kit(), "t", "Toggle", std::nullopt, true, [&](Ui&, veda::el::Tx&) { ++presses; });
  EXPECT_EQ(role(row), "toggle");
  EXPECT_TRUE(focusable(row));
  const El& sw = at(row, "switch");
  EXPECT_FALSE(focusable(sw));
  EXPECT_FALSE(has_press(sw));
  EXPECT_TRUE(press(row, ui));
  EXPECT_EQ(presses, 1);
}

TEST(Controls, ButtonFamiliesAndTheDisabledOne) {
  Ui ui;
  int presses = 0;
  auto count = [&](Ui&, veda::el::Tx&) { ++presses; };
  const El neutral = button(kit(), "reveal", "Show in Finder", true, count);
  EXPECT_FLOAT_EQ(style(neutral).height.value, 28);
  EXPECT_FLOAT_EQ(neutral.style.pad_left, 12);
  EXPECT_FLOAT_EQ(neutral.visual.radius, kit().radius_md);
  EXPECT_FALSE(disabled(neutral));
  EXPECT_TRUE(press(neutral, ui));
  const El quiet = quiet_button(kit(), "pause", "Pause", count);
  EXPECT_FLOAT_EQ(quiet.style.pad_right, 8);
  EXPECT_TRUE(press(quiet, ui));

  const El off = button_enabled(kit(), "quit", "Quit", true, false, count);
  EXPECT_TRUE(disabled(off));
  EXPECT_FALSE(press(off, ui));
  const El on = button_enabled(kit(), "quit", "Quit", true, true, count);
  EXPECT_FALSE(disabled(on));
  EXPECT_TRUE(press(on, ui));
  EXPECT_EQ(presses, 3);
}

TEST(Controls, IconOrInitialFallsBackToTheWholeFirstCharacter) {
  const El letter = icon_or_initial(kit(), nullptr, "Émile", 24);
  EXPECT_EQ(text_of(at(letter, "initial")), "É");
  EXPECT_FLOAT_EQ(letter.visual.radius, 6);
  EXPECT_EQ(text_of(at(icon_or_initial(kit(), nullptr, "🦊 Fox", 16), "initial")), "🦊");
  EXPECT_EQ(text_of(at(icon_or_initial(kit(), nullptr, "", 16), "initial")), "");
  auto empty = std::make_shared<const apps::Pixels>();
  EXPECT_NE(find(icon_or_initial(kit(), empty, "Safari", 16), "initial"), nullptr);
  auto image = std::make_shared<const apps::Pixels>(apps::Pixels{1, 1, {1, 2, 3, 4}});
  const El drawn = icon_or_initial(kit(), image, "Safari", 16);
  EXPECT_EQ(find(drawn, "initial"), nullptr);
  EXPECT_TRUE(drawn.visual.cold.present() && drawn.visual.cold->pixels);
}

struct HomeCase {
  const char* home;
  const char* path;
  const char* shown;
};

TEST(Controls, HomeRelativeComparesWholeComponents) {
  const char* saved = std::getenv("HOME");
  const std::string keep = saved ? saved : "";
  for (const HomeCase& c : {HomeCase{"/Users/ana", "/Users/ana/.config/velloran/config.toml", "~/.config/velloran/config.toml"},
                            HomeCase{"/Users/ana", "/Users/ana", "~/"},
                            HomeCase{"/Users/ana/", "/Users/ana/x", "~/x"},
                            HomeCase{"/Users/ana", "/Users/anabel/x", "/Users/anabel/x"},
                            HomeCase{"/Users/ana", "/etc/x", "/etc/x"},
                            HomeCase{"", "/Users/ana/x", "/Users/ana/x"}}) {
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(home_relative(c.path), c.shown) << c.home << " " << c.path;
  }
  ::unsetenv("HOME");
  EXPECT_EQ(home_relative("/Users/ana/x"), "/Users/ana/x");
  if (saved) ::setenv("HOME", keep.c_str(), 1);
}

TEST(Controls, RevealShowsTheFolderOfAPathThatIsGone) {
  platform::reveal::RecordingRevealer recording;
  platform::reveal::install(&recording);
  const auto dir = std::filesystem::temp_directory_path() / ("reveal-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "config.toml";
  std::ofstream(file) << "x";
  reveal_in_finder(file);
  std::filesystem::remove(file);
  reveal_in_finder(file);
  platform::reveal::install(nullptr);
  ASSERT_EQ(recording.revealed.size(), 2u);
  EXPECT_EQ(recording.revealed[0], file);
  EXPECT_EQ(recording.revealed[1], dir);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velloran_agent::controls
