// Window chrome on the simulated window server: button placement and the room it takes, the
// title-bar double click, caption glyphs, help tags, image cursors and the shadow refresh.
#include <veda/runtime/frame/present_time.hpp>
#include <veda/host/platform/macos/cursor.hpp>
#include <veda/host/platform/macos/help.hpp>
#include <veda/host/platform/macos/traffic_lights.hpp>
#include <veda/host/platform/macos/window_shape.hpp>
#include <veda/runtime/core.hpp>
#include <veda/host/window/chrome/chrome.hpp>
#include <veda/host/window/titlebar/caption.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/tx.hpp>
#include <platform/ui/sim_chrome.hpp>
#include <platform/user_defaults.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

namespace chrome = veda::window::chrome;
namespace caption = veda::window::titlebar::caption;
namespace help = veda::platform::macos::help;
namespace cur = veda::platform::macos::cursor;
using platform::ui::sim::SimChrome;
using veda::runtime::RuntimeCore;
using veda::window::titlebar::CaptionButton;

class ChromeDefaults final : public platform::defaults::UserDefaults {
 public:
  std::map<std::string, std::string> values;
  std::optional<bool> boolean(std::string_view) override { return std::nullopt; }
  platform::defaults::Value value(std::string_view key) override {
    const auto it = values.find(std::string(key));
    if (it == values.end()) return {};
    return {platform::defaults::Value::Kind::String, 0, it->second};
  }
};

TEST(Chrome, ACustomBarCentresTheButtonsAndTheRuntimeKeepsTheirRoom) {
  struct Case {
    const char* name;
    float bar_height;
    std::uint32_t style;
    bool zoom_hidden;
    std::pair<double, double> close;  // where the close button ends up
    float leading;
  };
  const std::uint32_t titled = platform::ui::chrome::STYLE_TITLED | platform::ui::chrome::STYLE_FULL_SIZE_CONTENT;
  const Case cases[] = {
      {"a 38-point bar", 38, titled, false, {16, 12}, 16 + 2 * 20 + 14},
      {"a 10-point bar", 10, titled, false, {16, 0}, 16 + 2 * 20 + 14},
      {"full screen leaves the buttons and keeps no room", 38, titled | platform::ui::chrome::STYLE_FULL_SCREEN, false,
       {SimChrome::DEFAULT_X, SimChrome::DEFAULT_Y}, 0},
      {"a hidden zoom button keeps no room", 38, titled, true, {16, 12}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimChrome sim;
    sim.style = c.style;
    sim.buttons[2].hidden = c.zoom_hidden;
    RuntimeCore core(true, nullptr, 800, 600, 2);
    core.commit.rebuild = false;
    const bool right = chrome::sync_chrome_core(core, &sim, {}, chrome::CustomBar{0, 0, 0, c.bar_height}, false);
    EXPECT_FALSE(right);
    EXPECT_EQ(std::pair(sim.buttons[0].frame.x, sim.buttons[0].frame.y), c.close);
    EXPECT_EQ(core.host.native_chrome.leading_inset, c.leading);
    EXPECT_EQ(core.host.native_chrome.trailing_inset, 0);
    EXPECT_EQ(core.host.native_chrome.bar_height, c.bar_height);
    EXPECT_EQ(core.host.caption.side, 2);
    EXPECT_TRUE(core.commit.rebuild);
    // The same sync again changes nothing.
    core.commit.rebuild = false;
    chrome::sync_chrome_core(core, &sim, {}, chrome::CustomBar{0, 0, 0, c.bar_height}, false);
    EXPECT_FALSE(core.commit.rebuild);
  }
}

// The values memo entries are keyed on come from the chrome the host synced: a window on the
// simulated server, whose native title bar holds the buttons, gives them; a window whose
// platform has no native chrome (as on X11) leaves them all zero.
TEST(Chrome, TheMemoHostValuesFollowTheSyncedChrome) {
  const std::uint32_t titled = platform::ui::chrome::STYLE_TITLED | platform::ui::chrome::STYLE_FULL_SIZE_CONTENT;
  SimChrome sim;
  sim.style = titled;
  RuntimeCore core(true, nullptr, 800, 600, 2);
  EXPECT_EQ(core.memo_host().insets, (std::array<float, 6>{}));
  EXPECT_EQ(core.memo_host().byte, 0);
  EXPECT_EQ(core.memo_host().lengths, (std::array<float, 2>{}));
  EXPECT_FALSE(chrome::sync_chrome_core(core, nullptr, {}, chrome::CustomBar{0, 0, 0, 38}, false));
  EXPECT_EQ(core.memo_host().insets, (std::array<float, 6>{}));

  chrome::sync_chrome_core(core, &sim, {}, chrome::CustomBar{0, 0, 0, 38}, false);
  const auto host = core.memo_host();
  EXPECT_TRUE(host.window_flag);
  EXPECT_EQ(host.insets[2], 16 + 2 * 20 + 14);  // the leading inset the buttons take
  EXPECT_EQ(host.insets[4], host.insets[2]);    // the lights' extent
  EXPECT_EQ(host.insets[5], core.host.native_chrome.band);
  EXPECT_GT(host.insets[5], 0);
  EXPECT_EQ(host.byte, 2);
  EXPECT_EQ(host.lengths[0], 38);
}

TEST(Chrome, ButtonsOnTheRightGiveTheirRoomToTheTrailingInset) {
  SimChrome sim;
  RuntimeCore core(true, nullptr, 800, 600, 2);
  EXPECT_TRUE(chrome::sync_chrome_core(core, &sim, {}, chrome::CustomBar{0, 0, 0, 38}, true));
  // Right to left: close nearest the right edge.
  EXPECT_EQ(sim.buttons[0].frame.x, 800 - 16 - 14);
  EXPECT_EQ(sim.buttons[2].frame.x, 800 - 56 - 14);
  EXPECT_EQ(core.host.native_chrome.leading_inset, 0);
  EXPECT_EQ(core.host.native_chrome.trailing_inset, 800 - sim.buttons[2].frame.x);
}

TEST(Chrome, ButtonsStayAtTheirSpotThroughLayoutPassesAndAContainerFitsThem) {
  SimChrome sim;
  auto spot = veda::platform::macos::traffic_lights::Spot::make(&sim);
  chrome::LightsPlacement at{1, 20, 12, {1, 1}};
  chrome::place_chrome(&sim, at, false);
  EXPECT_EQ(sim.container().height, 38);
  EXPECT_EQ(sim.container().y, 0);
  EXPECT_EQ(std::pair(sim.buttons[0].frame.x, sim.buttons[0].frame.y), std::pair(20.0, 12.0));
  EXPECT_EQ(sim.buttons[1].frame.x, 40);
  const auto moves = sim.button_moves;
  sim.layout();  // the window server puts them back; the hook moves them again, once
  EXPECT_EQ(sim.buttons[0].frame.x, 20);
  EXPECT_EQ(sim.button_moves, moves + 3);
  spot.reset();
  sim.layout();
  EXPECT_EQ(sim.buttons[0].frame.x, SimChrome::DEFAULT_X);
}

TEST(Chrome, TheUsersDoubleClickActionAndTheNativeBand) {
  struct Case {
    std::optional<std::string> action;
    std::uint32_t zooms, minimizes;
  };
  const Case cases[] = {{std::nullopt, 1, 0}, {"Maximize", 1, 0}, {"None", 0, 0}, {"Minimize", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.value_or("unset"));
    SimChrome sim;
    ChromeDefaults defaults;
    if (c.action) defaults.values["AppleActionOnDoubleClick"] = *c.action;
    chrome::titlebar_double_click(&sim, defaults);
    EXPECT_EQ(sim.zoom_calls, c.zooms);
    EXPECT_EQ(sim.miniaturize_calls, c.minimizes);
    EXPECT_EQ(sim.zoomed(), c.zooms == 1);
  }
  SimChrome sim;
  EXPECT_EQ(chrome::native_titlebar_band(&sim), SimChrome::TITLE_BAR);
  sim.style |= platform::ui::chrome::STYLE_FULL_SCREEN;
  EXPECT_EQ(chrome::native_titlebar_band(&sim), 0);
  EXPECT_EQ(chrome::native_titlebar_band(nullptr), 0);
}

TEST(Caption, GlyphGeometryAtScaleTwo) {
  const auto g = caption::glyph(CaptionButton::Maximize, false, 2);
  EXPECT_EQ(g.size, 20);
  EXPECT_EQ(g.stroke, 2);
  EXPECT_EQ(g.radius, 3);
  ASSERT_EQ(g.parts.size(), 1u);
  EXPECT_EQ(g.parts[0].points.size(), 20u);  // four rounded corners of five points
  // A 46-unit button is 92 pixels: the glyph starts at 36 pixels, 18 units.
  EXPECT_EQ(caption::glyph_origin(46, 28, g.size, 2).first, 18);
  const auto restore = caption::glyph(CaptionButton::Maximize, true, 2);
  EXPECT_EQ(restore.parts.size(), 2u);
  EXPECT_FALSE(restore.parts[0].closed);
  EXPECT_TRUE(restore.parts[1].closed);
  const auto close = caption::glyph(CaptionButton::Close, false, 2);
  EXPECT_EQ(close.parts.size(), 2u);
  EXPECT_FLOAT_EQ(close.parts[0].width, 2.1f);
  const auto minimize = caption::glyph(CaptionButton::Minimize, false, 2);
  EXPECT_TRUE(minimize.parts[0].filled);
  EXPECT_EQ(minimize.parts[0].points[0], (zevo_zovi::shape::Point{0, 10}));
}

TEST(Caption, LabelsHighlightsAndDisabledButtons) {
  const zevo_zovi::Color ink{0.2f, 0.2f, 0.2f, 1};
  caption::Caption c;
  c.maximized = true;
  EXPECT_EQ(caption::look(c, CaptionButton::Maximize, ink).label, "Restore");
  c.maximized = false;
  EXPECT_EQ(caption::look(c, CaptionButton::Maximize, ink).label, "Maximize");
  c.phase = 3;
  c.button = 2;
  auto close = caption::look(c, CaptionButton::Close, ink);
  EXPECT_EQ(close.glyph, (zevo_zovi::Color{1, 1, 1, 1}));
  ASSERT_TRUE(close.background);
  EXPECT_EQ(close.background->a, 1.0f);
  c.phase = 1;
  EXPECT_FLOAT_EQ(caption::look(c, CaptionButton::Close, ink).background->a, 152.0f / 255.0f);
  c.minimizable = false;
  c.button = 0;
  const auto minimize = caption::look(c, CaptionButton::Minimize, ink);
  EXPECT_FALSE(minimize.enabled);
  EXPECT_FALSE(minimize.background);
  EXPECT_FLOAT_EQ(minimize.glyph.a, 92.0f / 255.0f);
}

TEST(Caption, PressingCloseKeepsAPendingQuit) {
  caption::Caption c;
  auto close = caption::caption_button(c, CaptionButton::Close, {0, 0, 0, 1}, 46, 28, 2, 2);
  const auto& press = close.handlers->on_press;
  ASSERT_TRUE(static_cast<bool>(press));
  veda::el::Tx tx;
  tx.window_action = 3;  // quit
  (*press)(veda::states::States{}, tx);
  EXPECT_EQ(tx.window_action, 3);
  veda::el::Tx plain;
  (*press)(veda::states::States{}, plain);
  EXPECT_EQ(plain.window_action, 1);
  c.minimizable = false;
  auto minimize = caption::caption_button(c, CaptionButton::Minimize, {0, 0, 0, 1}, 46, 28, 2, 2);
  EXPECT_FALSE(static_cast<bool>(minimize.handlers->on_press));
}

TEST(HelpTags, OnlyChangesReachTheWindowServer) {
  SimChrome view;
  help::NativeHelp tags;
  using W = std::vector<std::pair<help::Rect, std::string>>;
  const W wanted{{{10, 10, 50, 30}, "Save"}, {{60, 10, 90, 30}, "Open"}};
  tags.sync(&view, 2, wanted);
  EXPECT_EQ(view.tool_tip_calls, 2u);
  tags.sync(&view, 2, wanted);  // unchanged
  tags.sync(&view, 2, {{{10.2f, 10, 50, 30}, "Save"}, {{60, 10, 90, 30}, "Open"}});  // under half a pixel
  EXPECT_EQ(view.tool_tip_calls, 2u);
  tags.sync(&view, 2, {{{10, 10, 50, 30}, "Save all"}, {{60, 10, 90, 30}, "Open"}, {{5, 5, 5, 9}, "empty"}});
  EXPECT_EQ(view.tool_tip_calls, 4u);  // one removed, one added; the empty one never
  EXPECT_EQ(view.tips.size(), 2u);
  // Two identical entries take the two registered ones; a third is added.
  SimChrome other;
  help::NativeHelp twins;
  twins.sync(&other, 1, {{{1, 1, 5, 5}, "a"}, {{1, 1, 5, 5}, "a"}});
  twins.sync(&other, 1, {{{1, 1, 5, 5}, "a"}, {{1, 1, 5, 5}, "a"}, {{1, 1, 5, 5}, "a"}});
  EXPECT_EQ(other.tool_tip_calls, 3u);
}

TEST(Cursors, ImageCursorsArePremultipliedAndSizedInPoints) {
  std::vector<std::uint8_t> rgba(32 * 32 * 4, 0);
  rgba[0] = 255;
  rgba[1] = 255;
  rgba[2] = 255;
  rgba[3] = 128;
  const auto b = cur::ns_cursor(rgba, 32, 32, 8, 8, 2);
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->pixels[0], 128);
  EXPECT_EQ(b->pixels[3], 128);
  EXPECT_EQ(b->width_pt, 16);
  EXPECT_EQ(b->height_pt, 16);
  EXPECT_EQ(b->hot_x_pt, 4);
  EXPECT_EQ(b->hot_y_pt, 4);
  EXPECT_FALSE(cur::ns_cursor(rgba, 0, 32, 0, 0, 2));
  using N = veda::input::cursor::Named;
  EXPECT_EQ(cur::kind_of(N::Move, false), cur::Kind::Arrow);
  EXPECT_EQ(cur::kind_of(N::Cell, true), cur::Kind::Cell);
  EXPECT_EQ(cur::kind_of(N::ColResize, false), cur::Kind::ResizeLeftRight);
  EXPECT_EQ(cur::kind_of(N::Hidden, false), cur::Kind::Hidden);
}

TEST(Shadow, RefreshesOnceThePresentCountReachesItsTarget) {
  base::VirtualClock clock;
  auto log = std::make_shared<veda::frame::present_time::Log>(clock, nullptr);
  SimChrome sim;
  EXPECT_FALSE(veda::platform::macos::window_shape::resamples(&sim, false));
  EXPECT_TRUE(veda::platform::macos::window_shape::resamples(&sim, true));
  auto shadow = veda::platform::macos::window_shape::Shadow::make(&sim, log, true);
  ASSERT_TRUE(shadow);
  EXPECT_TRUE(log->wake.load());
  log->issue();
  log->issue();
  shadow->after_submit();
  EXPECT_EQ(shadow->target(), 2u);
  log->on_presented(1, 1.0);
  EXPECT_FALSE(shadow->refresh());
  EXPECT_EQ(sim.invalidate_shadow_calls, 0u);
  log->on_presented(2, 1.1);
  EXPECT_TRUE(shadow->refresh());
  EXPECT_FALSE(shadow->refresh());
  EXPECT_EQ(sim.invalidate_shadow_calls, 1u);
  EXPECT_FALSE(log->wake.load());
}

}  // namespace
