// The settings window as a person works it from the X server: typed capitals, the wheel,
// keyboard pane switches, what stays on screen after them.
#include <support/x11_prelude.hpp>  // before X11's macros: see there
#include <support/doc_fixture.hpp>
#include <support/screen.hpp>

#include <velloran_agent/playground/playground.hpp>
#include <velloran_agent/ui.hpp>

#include <base/testing/golden.hpp>
#include <veda/runtime/core.hpp>
#include <veda/host/window/host/host.hpp>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <optional>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using velloran_agent::Pane;

class SettingsInput : public agent_test::SettingsScreen {
 public:
  using Drive = agent_test::SettingsScreen::Drive;
  using agent_test::SettingsScreen::settled_shot;
};
using Drive = SettingsInput::Drive;

bool settles(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto until = Clock::now() + limit;
  while (!done() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return done();
}

void click_at(::Display* d, const Drive& w, std::array<int, 2> at) {
  XTestFakeMotionEvent(d, -1, w.origin[0] + at[0], w.origin[1] + at[1], CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
}

// How the typist holds Shift over capitals: pressed and let go around each one before the
// key itself comes up (as a quick typist, and xdotool, do), or held down across a run of them.
enum class Shift { ReleasedFirst, HeldAcross };

// Types ASCII `text` with `per_key` between presses, half of it with the key down.
void type(::Display* d, const std::string& text, std::chrono::milliseconds per_key, Shift style) {
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  bool held = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
    const KeyCode code = XKeysymToKeycode(d, static_cast<KeySym>(std::tolower(static_cast<unsigned char>(c))));
    if (upper && !held) XTestFakeKeyEvent(d, shift, True, CurrentTime);
    if (!upper && held) XTestFakeKeyEvent(d, shift, False, CurrentTime);
    held = upper;
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(per_key / 2);
    const bool next_upper = i + 1 < text.size() && std::isupper(static_cast<unsigned char>(text[i + 1])) != 0;
    if (held && (style == Shift::ReleasedFirst || !next_upper)) {
      XTestFakeKeyEvent(d, shift, False, CurrentTime);
      held = false;
    }
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(per_key / 2);
  }
  if (held) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  XSync(d, False);
}

// Capitals typed into the Rules pane's title filter, then saved: config.toml holds exactly the
// typed text, at a quick, a steady and a slow pace, with Shift let go before each capital's key
// and with Shift held across a run of capitals.
TEST_F(SettingsInput, TypedCapitalsAreTheBytesSaved) {
  struct Case {
    int per_key_ms;
    Shift style;
    const char* text;
  };
  const Case cases[] = {
      {20, Shift::ReleasedFirst, "Hello World Again"},
      {60, Shift::ReleasedFirst, "WxWxWx Hello World"},
      {200, Shift::ReleasedFirst, "Hello World"},
      {60, Shift::HeldAcross, "HEllo WOrld AAgain"},
  };
  const auto folder = std::filesystem::temp_directory_path() / ("velloran-typing-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto path = folder / "config.toml";
  const std::string rules =
      "version = 1\n\n[[rules]]\nbundle_id = \"com.apple.Safari\"\naction = \"route\"\nworkspace = 2\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.per_key_ms << " ms per key, " << c.text
                                    << (c.style == Shift::HeldAcross ? ", Shift held across" : ""));
    agent_test::write_file(path, rules);
    velloran_agent::Ui ui(velloran_agent::rules::Doc::load_from(path));
    ui.selected_pane = Pane::Rules;
    ui.edit_filter(ui.doc.rules().at(0));
    drive(std::move(ui), {"title-filter", "confirm"}, [&](const Drive& w) {
      ::Display* d = XOpenDisplay(nullptr);
      ASSERT_NE(d, nullptr);
      XSetInputFocus(d, w.x_window, RevertToParent, CurrentTime);
      click_at(d, w, w.centres.at("title-filter"));
      ASSERT_TRUE(settles([&] {
        bool focused = false;
        w.read([&](velloran_agent::Ui& u) { focused = u.sheet.has_value(); });
        return focused;
      }));
      std::optional<std::string> focus;
      ASSERT_TRUE(settles([&] {
        w.host([&](veda::window::host::Host& h) { focus = h.app().rt().focused_key(); });
        return focus == "input";  // the title filter's editing node
      })) << "the field does not take the keyboard; focus is on " << focus.value_or("nothing");
      type(d, c.text, std::chrono::milliseconds(c.per_key_ms), c.style);
      std::string typed;
      EXPECT_TRUE(settles([&] {
        w.read([&](velloran_agent::Ui& u) { typed = std::string(u.filter_text.text.view()); });
        return typed == c.text;
      })) << "the field holds \"" << typed << "\"";
      click_at(d, w, w.centres.at("confirm"));
      EXPECT_TRUE(settles([&] { return agent_test::read_file(path).find(std::string("title_contains = \"") + c.text +
                                                                      "\"") != std::string::npos; }))
          << agent_test::read_file(path);
      XCloseDisplay(d);
    });
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// The vertical scroll offset of the keyed scroller and how far it can go, read on the main thread.
std::optional<std::array<double, 2>> scroll_range(const Drive& w, const std::string& key) {
  std::optional<std::array<double, 2>> range;
  w.host([&](veda::window::host::Host& h) {
    const auto& core = h.app().rt();
    for (const auto& n : core.tree.nodes)
      if (n.key && *n.key == key) {
        const auto it = core.scroll.states.find(n.id);
        range = it == core.scroll.states.end() ? std::array<double, 2>{0, 0}
                                               : std::array<double, 2>{it->second.offset_y, it->second.max_y};
        return;
      }
  });
  return range;
}

std::optional<double> scroll_of(const Drive& w, const std::string& key) {
  const auto range = scroll_range(w, key);
  return range ? std::optional<double>((*range)[0]) : std::nullopt;
}

void wheel(::Display* d, unsigned int button, int notches) {
  for (int i = 0; i < notches; ++i) {
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

// Wheel clicks from the server (buttons 4 and 5) over a pane's scrolling body: one notch
// down scrolls one line (40 points), and as many notches up bring it back to the top.
TEST_F(SettingsInput, WheelNotchesScrollAPaneByLines) {
  struct Case {
    Pane pane;
    const char* body;
  };
  const Case cases[] = {{Pane::Shortcuts, "shortcuts-body"}, {Pane::General, "general-body"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    velloran_agent::Ui ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
    ui.selected_pane = c.pane;
    drive(std::move(ui), {c.body}, [&](const Drive& w) {
      ::Display* d = XOpenDisplay(nullptr);
      ASSERT_NE(d, nullptr);
      const auto at = w.centres.at(c.body);
      XTestFakeMotionEvent(d, -1, w.origin[0] + at[0], w.origin[1] + at[1], CurrentTime);
      XSync(d, False);
      const auto range = scroll_range(w, c.body);
      ASSERT_TRUE(range);
      ASSERT_GT((*range)[1], 40) << "the pane does not scroll a line";
      // Short of the end, or at it.
      const auto lands_on = [&](double line_distance) {
        const double want = std::min(line_distance, (*range)[1]);
        std::optional<double> seen;
        const bool ok = settles([&] {
          seen = scroll_of(w, c.body);
          return seen && std::fabs(*seen - want) < 0.5;
        });
        return ok ? ::testing::AssertionSuccess()
                  : ::testing::AssertionFailure() << "the body rests at " << seen.value_or(-1) << ", not " << want;
      };
      wheel(d, 5, 1);
      EXPECT_TRUE(lands_on(40)) << "one notch down";
      wheel(d, 5, 2);
      EXPECT_TRUE(lands_on(120)) << "two more";
      wheel(d, 4, 10);
      EXPECT_TRUE(lands_on(0)) << "ten up";
      XCloseDisplay(d);
    });
  }
}

// The laid-out box (window pixels) of the node whose path ends with `suffix`.
std::optional<std::array<float, 4>> box_of(const Drive& w, const std::string& suffix) {
  std::optional<std::array<float, 4>> box;
  w.host([&](veda::window::host::Host& h) {
    for (const auto& n : h.app().rt().tree.nodes)
      if (n.path.size() >= suffix.size() && n.path.compare(n.path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        box = n.rect;
        return;
      }
  });
  return box;
}

std::optional<agent_test::Screenshot> still(::Display* d, const Drive& w) { return SettingsInput::settled_shot(d, w); }

// Pixels in the box (clamped to the image) that stand out from its top-left corner's colour.
int ink_in(const agent_test::Screenshot& shot, std::array<float, 4> box) {
  const auto at = [&](int x, int y) { return &shot.pixels[(static_cast<std::size_t>(y) * shot.width + x) * 4]; };
  const int x0 = std::max(0, static_cast<int>(box[0])), y0 = std::max(0, static_cast<int>(box[1]));
  const int x1 = std::min(static_cast<int>(shot.width), static_cast<int>(std::ceil(box[2])));
  const int y1 = std::min(static_cast<int>(shot.height), static_cast<int>(std::ceil(box[3])));
  if (x0 >= x1 || y0 >= y1) return 0;
  const std::uint8_t* ground = at(x0, y0);
  int ink = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = at(x, y);
      int most = 0;
      for (int ch = 0; ch < 3; ++ch) most = std::max(most, std::abs(int(p[ch]) - int(ground[ch])));
      if (most > 40) ++ink;
    }
  return ink;
}

void keep(const agent_test::Screenshot& shot, const std::string& name) {
  const std::string dir = test_golden::out_dir();
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(test_golden::write_png(dir + "/" + name, shot));
}

// The Layout pane's "Customize separately" caret is drawn where its row is, scrolled or not.
TEST_F(SettingsInput, TheCustomizeCaretScrollsWithItsRow) {
  velloran_agent::Ui ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
  ui.selected_pane = Pane::Layout;
  drive(std::move(ui), {"layout-body"}, [&](const Drive& w) {
    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const auto at = w.centres.at("layout-body");
    XTestFakeMotionEvent(d, -1, w.origin[0] + at[0], w.origin[1] + at[1], CurrentTime);
    XSync(d, False);
    const auto caret = box_of(w, "customize/chevron");
    ASSERT_TRUE(caret);
    const auto range = scroll_range(w, "layout-body");
    ASSERT_TRUE(range);
    ASSERT_GT((*range)[1], 8) << "the pane does not scroll";
    for (int notches : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << notches << " notches down");
      if (notches > 0) wheel(d, 5, 1);
      const double want = std::min(40.0 * notches, (*range)[1]);
      std::optional<double> offset;
      ASSERT_TRUE(settles([&] {
        offset = scroll_of(w, "layout-body");
        return offset && std::fabs(*offset - want) < 0.5;
      })) << "the body rests at " << offset.value_or(-1);
      const auto shot = still(d, w);
      ASSERT_TRUE(shot);
      keep(*shot, "layout-scrolled-" + std::to_string(notches) + ".png");
      std::array<float, 4> drawn = *caret;
      drawn[1] -= static_cast<float>(*offset);
      drawn[3] -= static_cast<float>(*offset);
      EXPECT_GT(ink_in(*shot, drawn), 6) << "no caret at " << drawn[0] << ", " << drawn[1];
    }
    XCloseDisplay(d);
  });
}

// A shortcut recorded from the keyboard shows the saved check mark beside its keycaps.
TEST_F(SettingsInput, ARecordedShortcutShowsItsCheckMark) {
  velloran_agent::Ui ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
  ui.selected_pane = Pane::Shortcuts;
  drive(std::move(ui), {"back-and-forth-shortcut"}, [&](const Drive& w) {
    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XSetInputFocus(d, w.x_window, RevertToParent, CurrentTime);
    click_at(d, w, w.centres.at("back-and-forth-shortcut"));
    ASSERT_TRUE(settles([&] {
      bool listening = false;
      w.read([&](velloran_agent::Ui& u) { listening = u.recorder.listening_for("back-and-forth"); });
      return listening;
    })) << "the recorder does not listen";
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), alt = XKeysymToKeycode(d, XK_Alt_L);
    const KeyCode k = XKeysymToKeycode(d, XK_k);
    for (KeyCode c : {ctrl, alt, k}) XTestFakeKeyEvent(d, c, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    for (KeyCode c : {k, alt, ctrl}) XTestFakeKeyEvent(d, c, False, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(settles([&] {
      bool saved = false;
      w.read([&](velloran_agent::Ui& u) { saved = u.recorder.saved("back-and-forth"); });
      return saved;
    })) << "the chord was not saved";
    const auto shot = still(d, w);
    ASSERT_TRUE(shot);
    keep(*shot, "shortcut-saved.png");
    const auto mark = box_of(w, "back-and-forth-shortcut/content/face/saved");
    ASSERT_TRUE(mark) << "no saved mark in the tree";
    const auto offset = scroll_of(w, "shortcuts-body").value_or(0);
    std::array<float, 4> drawn = *mark;
    drawn[1] -= static_cast<float>(offset);
    drawn[3] -= static_cast<float>(offset);
    EXPECT_GT(ink_in(*shot, drawn), 6) << "no check mark at " << drawn[0] << ", " << drawn[1];
    XCloseDisplay(d);
  });
}

// A pane chosen from the keyboard (Super and a digit, the arrow keys) shows only itself once
// the window is still: its panel matches the panel of the window opened on it. A key's switch
// fades the panes (a click's lands with the press and does not), so this waits for the fade.
TEST_F(SettingsInput, KeyboardPaneSwitchesShowOnlyTheNewPane) {
  struct Case {
    const char* name;
    Pane from;
    std::vector<KeySym> keys;  // pressed together, the last one first released
    Pane to;
    const char* click = nullptr;  // instead of keys: a click on this navigation item
  };
  const Case cases[] = {
      {"click", Pane::General, {}, Pane::Layout, "layout"},
      {"Super-2", Pane::General, {XK_Super_L, XK_2}, Pane::Layout},
      {"Super-5", Pane::Layout, {XK_Super_L, XK_5}, Pane::Shortcuts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velloran_agent::Ui reference_ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
    reference_ui.selected_pane = c.to;
    std::optional<agent_test::Screenshot> reference;
    std::optional<std::array<int, 4>> panel;
    drive(std::move(reference_ui), {"panel"}, [&](const Drive& w) {
      ::Display* d = XOpenDisplay(nullptr);
      ASSERT_NE(d, nullptr);
      reference = still(d, w);
      panel = w.rects.at("panel");
      XCloseDisplay(d);
    });
    ASSERT_TRUE(reference && panel);
    velloran_agent::Ui ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
    ui.selected_pane = c.from;
    std::vector<std::string> keyed = {"panel"};
    if (c.click) keyed.push_back(c.click);
    drive(std::move(ui), keyed, [&](const Drive& w) {
      ::Display* d = XOpenDisplay(nullptr);
      ASSERT_NE(d, nullptr);
      XSetInputFocus(d, w.x_window, RevertToParent, CurrentTime);
      // Away from the sidebar, so no hover differs.
      XTestFakeMotionEvent(d, -1, w.origin[0] + (*panel)[2] - 4, w.origin[1] + (*panel)[3] - 4, CurrentTime);
      XSync(d, False);
      (void)still(d, w);
      if (c.click) {
        click_at(d, w, w.centres.at(c.click));
        XTestFakeMotionEvent(d, -1, w.origin[0] + (*panel)[2] - 4, w.origin[1] + (*panel)[3] - 4, CurrentTime);
      }
      for (KeySym k : c.keys) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
      for (auto k = c.keys.rbegin(); k != c.keys.rend(); ++k)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, *k), False, CurrentTime);
      XSync(d, False);
      ASSERT_TRUE(settles([&] {
        Pane seen = c.from;
        w.read([&](velloran_agent::Ui& u) { seen = u.selected_pane; });
        return seen == c.to;
      }));
      const auto shot = still(d, w);
      ASSERT_TRUE(shot);
      keep(*shot, std::string("switched-") + c.name + ".png");
      const auto& r = *panel;
      int differing = 0;
      for (int y = r[1]; y < r[3]; ++y)
        for (int x = r[0]; x < r[2]; ++x) {
          const std::size_t i = (static_cast<std::size_t>(y) * shot->width + x) * 4;
          for (int ch = 0; ch < 3; ++ch)
            if (std::abs(int(shot->pixels[i + ch]) - int(reference->pixels[i + ch])) > 8) {
              ++differing;
              break;
            }
        }
      EXPECT_LT(differing, 50) << differing << " pixels of the panel differ from the pane's own";
      XCloseDisplay(d);
    });
  }
}

}  // namespace
