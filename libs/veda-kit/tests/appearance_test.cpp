// Appearance settings the scroll bar and the hosts read: presets, contrast, accent and
// scroll-bar preferences, with the environment and caches restored after each case.
#include <veda/el/platform/accent.hpp>
#include <veda/el/platform/preferences.hpp>
#include <veda/el/platform/scroll_bars.hpp>

#include <platform/appearance.hpp>
#include <platform/notifications.hpp>
#include <platform/user_defaults.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace vp = veda::platform;

// Sets an environment variable for the scope, restoring what was there.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct Defaults final : platform::defaults::UserDefaults {
  std::map<std::string, platform::defaults::Value> values;
  std::optional<bool> boolean(std::string_view key) override {
    const auto it = values.find(std::string(key));
    if (it == values.end()) return std::nullopt;
    return it->second.integer != 0;
  }
  platform::defaults::Value value(std::string_view key) override {
    const auto it = values.find(std::string(key));
    return it == values.end() ? platform::defaults::Value{} : it->second;
  }
};

class Appearance : public testing::Test {
 protected:
  void SetUp() override {
    vp::install_appearance_services({&appearance, &defaults, &center});
    vp::accent::mac::reset();
    vp::scroll_bars::mac::reset();
  }
  void TearDown() override {
    vp::install_appearance_services({});
    vp::accent::mac::reset();
    vp::scroll_bars::mac::reset();
  }
  platform::appearance::FixedAppearance appearance;
  Defaults defaults;
  platform::notifications::LocalCenter center;
};

TEST_F(Appearance, ContrastPresets) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> first;  // c1 of the preset chosen
  };
  const Case cases[] = {{"Night-Sky", "#000000ff"}, {"NIGHTSKY", "#000000ff"}, {"night sky", std::nullopt},
                        {"dusk", "#2d3236ff"},      {"Desert", "#fffaefff"},   {"aquatic", "#202020ff"},
                        {"", std::nullopt},         {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    EnvVar env("VEDA_CONTRAST", c.value);
    const auto preset = vp::preferences::contrast_preset();
    ASSERT_EQ(preset.has_value(), c.first.has_value());
    if (!preset) continue;
    EXPECT_EQ(preset->colors[0].hex(), *c.first);
    EXPECT_EQ(preset->colors[5], preset->colors[0]);
    EXPECT_EQ(preset->colors[6], preset->colors[1]);
  }
}

TEST_F(Appearance, IncreasedContrast) {
  struct Case {
    std::optional<std::string> value;
    bool system, want, preset;
  };
  const Case cases[] = {{"1", false, true, true},      {"true", false, false, false}, {"01", true, true, false},
                        {"1 ", false, false, false},   {std::nullopt, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    EnvVar env("VEDA_INCREASE_CONTRAST", c.value);
    appearance.contrast = c.system;
    EXPECT_EQ(vp::preferences::increased_contrast(), c.want);
    EXPECT_EQ(vp::preferences::increased_contrast_preset(), c.preset);
  }
}

TEST_F(Appearance, ScrollBarPreferences) {
  using Kind = platform::defaults::Value::Kind;
  struct Case {
    std::optional<std::string> shown;
    std::uint8_t show;
  };
  const Case cases[] = {{std::nullopt, 0}, {"Automatic", 0}, {"WhenScrolling", 1}, {"Always", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.value_or("(missing)"));
    defaults.values.clear();
    if (c.shown) defaults.values["AppleShowScrollBars"] = {Kind::String, 0, *c.shown};
    EXPECT_EQ(vp::scroll_bars::mac::reread().show, c.show);
  }
  defaults.values["AppleScrollerPagingBehavior"] = {Kind::Integer, 1, {}};
  appearance.scroller_style = 0;
  const auto read = vp::scroll_bars::mac::reread();
  EXPECT_EQ(read.jumps, 1);
  EXPECT_EQ(read.overlay, 0);
  EXPECT_FALSE(vp::scroll_bars::system_scroller_overlay());
  // A scope answers for its runtime and is restored after.
  const auto previous = vp::scroll_bars::scope({1, 0, 2}, 42);
  EXPECT_EQ(vp::scroll_bars::current_runtime_id(), 42u);
  EXPECT_EQ(vp::scroll_bars::system_scroll_bars(), 2);
  EXPECT_TRUE(vp::scroll_bars::system_scroller_overlay());
  vp::scroll_bars::restore(previous);
  EXPECT_EQ(vp::scroll_bars::current_runtime_id(), 0u);
}

TEST_F(Appearance, BackgroundThreadsGetTheFallbackAndFillNoCache) {
  appearance.colors[{"controlAccentColor", "NSAppearanceNameAqua"}] = {1, 0, 0, 1};
  appearance.colors[{"controlAccentColor", "NSAppearanceNameDarkAqua"}] = {0, 1, 0, 1};
  appearance.scroller_style = 0;
  vp::accent::SystemAccent off_main;
  vp::scroll_bars::SystemScrollBars bars_off_main;
  std::thread([&] {
    off_main = vp::accent::system_accent();
    bars_off_main = vp::scroll_bars::mac::current();
  }).join();
  EXPECT_EQ(off_main, vp::accent::FALLBACK);
  EXPECT_EQ(off_main.light, (zevo_zovi::Color{0, 0.194618f, 1, 1}));
  EXPECT_EQ(bars_off_main, vp::scroll_bars::DEFAULT);
  // The main thread then reads the system: nothing was cached from the other thread.
  const auto on_main = vp::accent::system_accent();
  EXPECT_EQ(on_main.light, (zevo_zovi::Color{1, 0, 0, 1}));
  EXPECT_EQ(on_main.focus_dark, (zevo_zovi::Color{0, 1, 0, 0.5f}));
  EXPECT_EQ(vp::scroll_bars::mac::current().overlay, 0);
}

TEST_F(Appearance, AccentFallsBackWhenEitherAppearanceIsMissing) {
  appearance.colors[{"controlAccentColor", "NSAppearanceNameAqua"}] = {0.5, 0.5, 0.5, 2};
  EXPECT_EQ(vp::accent::mac::read(), vp::accent::FALLBACK);
  appearance.colors[{"controlAccentColor", "NSAppearanceNameDarkAqua"}] = {0, 0, 0, 1};
  appearance.colors[{"keyboardFocusIndicatorColor", "NSAppearanceNameAqua"}] = {0, 0, 1, 0.25};
  appearance.colors[{"keyboardFocusIndicatorColor", "NSAppearanceNameDarkAqua"}] = {0, 0, 1, 0.75};
  const auto read = vp::accent::mac::read();
  EXPECT_EQ(read.light.a, 1);  // clamped
  EXPECT_NEAR(read.light.r, 0.214041f, 1e-5);
  EXPECT_EQ(read.focus_light, (zevo_zovi::Color{0, 0, 1, 0.25f}));
  // The watcher re-reads on the system's notice and redraws the windows.
  vp::accent::watch();
  appearance.colors[{"controlAccentColor", "NSAppearanceNameAqua"}] = {0, 0, 0, 1};
  center.post("NSSystemColorsDidChangeNotification");
  EXPECT_EQ(vp::accent::system_accent().light, (zevo_zovi::Color{0, 0, 0, 1}));
  EXPECT_EQ(appearance.redisplays, 1u);
}

TEST_F(Appearance, DarkWindows) {
  appearance.dark = true;
  EXPECT_TRUE(vp::preferences::window_dark(1, "dark"));
  EXPECT_FALSE(vp::preferences::window_dark(1, "light"));
  EXPECT_TRUE(vp::preferences::window_dark(1, "Dark"));
  appearance.dark = false;
  EXPECT_FALSE(vp::preferences::window_dark(1, "Dark"));
  EXPECT_TRUE(vp::preferences::window_dark(1, "dark"));
  EXPECT_FALSE(vp::preferences::window_dark(1, std::nullopt));
}

}  // namespace
