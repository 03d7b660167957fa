// The X desktop's input settings: an XSETTINGS manager's "Net/DoubleClickTime" when one runs
// (here a manager of the test's own on its Xvfb), else the default; and the property's format.
#include <gpu_test/xvfb.hpp>

#include <platform/ui/preferences.hpp>
#include <platform/ui/x11.hpp>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace pr = platform::ui::preferences;

// An "_XSETTINGS_SETTINGS" property in the given byte order.
struct Settings {
  bool big = false;
  std::vector<std::uint8_t> body;
  std::uint32_t count = 0;
  void u16(std::uint16_t v) {
    if (big) body.insert(body.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else body.insert(body.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) body.push_back(std::uint8_t(v >> (big ? 24 - 8 * i : 8 * i)));
  }
  void padded(const std::string& s) {
    body.insert(body.end(), s.begin(), s.end());
    while (body.size() % 4) body.push_back(0);
  }
  void head(std::uint8_t type, const std::string& name) {
    ++count;
    body.push_back(type);
    body.push_back(0);
    u16(static_cast<std::uint16_t>(name.size()));
    padded(name);
    u32(7);  // last change
  }
  Settings& integer(const std::string& name, std::int32_t v) {
    head(0, name);
    u32(static_cast<std::uint32_t>(v));
    return *this;
  }
  Settings& string(const std::string& name, const std::string& v) {
    head(1, name);
    u32(static_cast<std::uint32_t>(v.size()));
    padded(v);
    return *this;
  }
  Settings& color(const std::string& name) {
    head(2, name);
    for (std::uint16_t c : {1, 2, 3, 0xffff}) u16(c);
    return *this;
  }
  std::vector<std::uint8_t> bytes() const {
    Settings out;
    out.big = big;
    out.body.push_back(big ? 1 : 0);
    out.body.insert(out.body.end(), {0, 0, 0});
    out.u32(3);  // serial
    out.u32(count);
    out.body.insert(out.body.end(), body.begin(), body.end());
    return out.body;
  }
};

TEST(XSettings, BothByteOrdersAllThreeTypesAndMalformedProperties) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    Settings s;
    s.big = big;
    s.integer("Net/DoubleClickTime", 250).string("Net/ThemeName", "Adwaita").color("Gtk/Fg");
    const auto parsed = pr::parse_xsettings(s.bytes());
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 3u);
    EXPECT_EQ(std::get<std::int32_t>(parsed->at("Net/DoubleClickTime")), 250);
    EXPECT_EQ(std::get<std::string>(parsed->at("Net/ThemeName")), "Adwaita");
    EXPECT_EQ(std::get<2>(parsed->at("Gtk/Fg")), (std::array<std::uint16_t, 4>{1, 2, 3, 0xffff}));
  }
  Settings one;
  one.integer("Net/DoubleClickTime", 400);
  auto bytes = one.bytes();
  auto truncated = bytes;
  truncated.pop_back();
  auto unknown_type = bytes;
  unknown_type[12] = 3;
  auto bad_order = bytes;
  bad_order[0] = 2;
  auto too_many = bytes;
  too_many[8] = 2;  // says two settings, holds one
  for (const auto& bad : {truncated, unknown_type, bad_order, too_many, std::vector<std::uint8_t>{}})
    EXPECT_FALSE(pr::parse_xsettings(bad));
}

class X11Settings : public gpu_test::XvfbWindow {
 protected:
  const char* screen() const override { return "320x240x24"; }
};

TEST_F(X11Settings, TheDoubleClickIntervalComesFromARunningManagerElseTheDefault) {
  pr::X11Preferences desktop;
  EXPECT_DOUBLE_EQ(desktop.double_click_interval(), pr::DEFAULT_DOUBLE_CLICK_INTERVAL);  // no manager
  // Linux toolkits move focus through every control and edit text with Ctrl chords.
  EXPECT_TRUE(desktop.full_keyboard_access());
  EXPECT_TRUE(desktop.linux_text_keys());

  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const ::Window manager = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom settings = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  const auto set = [&](const Settings& s) {
    const auto bytes = s.bytes();
    XChangeProperty(d, manager, settings, settings, 8, PropModeReplace, bytes.data(), static_cast<int>(bytes.size()));
  };
  Settings s;
  s.string("Net/ThemeName", "Adwaita").integer("Net/DoubleClickTime", 250);
  set(s);
  XSetSelectionOwner(d, XInternAtom(d, "_XSETTINGS_S0", False), manager, CurrentTime);
  XSync(d, False);
  EXPECT_DOUBLE_EQ(desktop.double_click_interval(), 0.25);

  // A manager that gives no interval, or a nonsense one, leaves the default.
  Settings none;
  none.string("Net/ThemeName", "Adwaita");
  set(none);
  XSync(d, False);
  EXPECT_DOUBLE_EQ(desktop.double_click_interval(), pr::DEFAULT_DOUBLE_CLICK_INTERVAL);
  Settings zero;
  zero.integer("Net/DoubleClickTime", 0);
  set(zero);
  XSync(d, False);
  EXPECT_DOUBLE_EQ(desktop.double_click_interval(), pr::DEFAULT_DOUBLE_CLICK_INTERVAL);

  // Once the manager is gone, the default again.
  XDestroyWindow(d, manager);
  XSync(d, False);
  EXPECT_DOUBLE_EQ(desktop.double_click_interval(), pr::DEFAULT_DOUBLE_CLICK_INTERVAL);
  XCloseDisplay(d);
}

// Hosts read the installed source; without one, the X desktop's answers only while the X11
// loop runs, so windows of the simulated loop keep the simulated desktop's.
TEST_F(X11Settings, TheX11LoopsDesktopAnswersWhileItRunsElseTheSimulatedDesktops) {
  const auto answers = [] {
    auto& source = pr::current();
    return std::pair{source.full_keyboard_access(), source.linux_text_keys()};
  };
  EXPECT_EQ(answers(), std::pair(false, false));
  {
    auto loop = platform::ui::x11::open();
    ASSERT_TRUE(loop) << loop.error();
    EXPECT_EQ(answers(), std::pair(true, true));
    pr::SimPreferences installed;
    pr::install(&installed);
    EXPECT_EQ(answers(), std::pair(false, false));
    EXPECT_EQ(installed.reads, 2u);
    pr::install(nullptr);
    EXPECT_EQ(answers(), std::pair(true, true));
  }
  EXPECT_EQ(answers(), std::pair(false, false));
}

}  // namespace
