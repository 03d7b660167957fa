// The status item as a system-tray icon under Debian's trayer (a real XEmbed tray): it docks,
// paints the button's look and follows its changes, and a click opens the item's menu as the
// framework's pop-up menu, whose pick reaches the item's target.
#include <gpu_test/xvfb.hpp>

#include <platform/key_names.hpp>
#include <platform/ui/run_loop.hpp>
#include <platform/ui/x11.hpp>
#include <platform/ui/x11_tray.hpp>

#include <base/clock.hpp>
#include <base/testing/golden.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace mb = platform::menu_bar;
namespace popup = platform::ui::popup;

std::shared_ptr<mb::MenuItem> action(std::string title, bool hidden = false) {
  auto item = mb::MenuItem::make(std::move(title), "pick:", "");
  item->hidden = hidden;
  return item;
}

TEST(TrayMenu, ShowsTheVisibleItemsTaggedWithTheirIndex) {
  mb::Menu menu("Velloran");
  menu.add(action("Starting...", true));                // 0, hidden
  menu.add(mb::MenuItem::separator());                  // 1, would lead the menu
  menu.add(mb::MenuItem::section_header("Built-in"));   // 2
  menu.add(action("Pause Tiling"));                     // 3
  menu.add(mb::MenuItem::separator());                  // 4
  menu.add(action("Setup", true));                      // 5, hidden
  menu.add(mb::MenuItem::separator());                  // 6, a second in a row
  auto settings = action("Settings...");
  settings->key_equivalent = ",";
  settings->checked = true;
  menu.add(settings);                                   // 7
  menu.add(mb::MenuItem::make("No action", std::nullopt, ""));  // 8
  menu.add(mb::MenuItem::separator());                  // 9, would end it
  const popup::Menu shown = platform::ui::x11::tray_menu(menu);
  struct Want {
    popup::Item::Kind kind;
    std::string title;
    std::int64_t tag;
    bool enabled;
  };
  const Want want[] = {
      {popup::Item::Kind::Action, "Built-in", 2, false},   {popup::Item::Kind::Action, "Pause Tiling", 3, true},
      {popup::Item::Kind::Separator, "", 4, true},         {popup::Item::Kind::Action, "Settings...", 7, true},
      {popup::Item::Kind::Action, "No action", 8, false},
  };
  ASSERT_EQ(shown.items.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown.items[i].kind, want[i].kind);
    EXPECT_EQ(shown.items[i].title, want[i].title);
    EXPECT_EQ(shown.items[i].tag, want[i].tag);
    if (want[i].kind == popup::Item::Kind::Action) {
      EXPECT_EQ(shown.items[i].enabled, want[i].enabled);
    }
  }
  EXPECT_EQ(shown.items[3].key_equivalent, ",");
  EXPECT_TRUE(shown.items[3].checked);
}

// Key equivalents show the modifiers they need, named as the desktop names them: the
// workspace items' Option chords read "Alt+1" on X11.
TEST(TrayMenu, KeyEquivalentsShowTheirModifiers) {
  namespace names = platform::key_names;
  mb::Menu menu("Velloran");
  auto workspace = action("1");
  workspace->key_equivalent = "1";
  workspace->key_modifier_mask = mb::OPTION;
  menu.add(workspace);
  auto settings = action("Settings...");
  settings->key_equivalent = ",";  // Command by default
  menu.add(settings);
  auto all = action("All");
  all->key_equivalent = "a";
  all->key_modifier_mask = mb::COMMAND | mb::OPTION | (1ull << 17) | (1ull << 18);
  menu.add(all);
  menu.add(action("None"));
  const popup::Menu shown = platform::ui::x11::tray_menu(menu);
  ASSERT_EQ(shown.items.size(), 4u);
  struct Case {
    names::Style style;
    const char* want[4];
  };
  const Case cases[] = {
      {names::Style::Words, {"Alt+1", "Super+,", "Ctrl+Alt+Shift+Super+A", ""}},
      {names::Style::Symbols, {"⌥1", "⌘,", "⌃⌥⇧⌘A", ""}},
  };
  for (const Case& c : cases) {
    names::use(c.style);
    for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(c.want[i]);
      EXPECT_EQ(platform::ui::x11::key_equivalent_text(shown.items[i]), c.want[i]);
    }
  }
}

TEST(TrayMenu, ATitleWithoutImageIsDrawnAsText) {
  mb::Button button;
  button.set_title(" 1 \xc2\xb7 6");
  const mb::Image image = platform::ui::x11::tray_image(button);
  EXPECT_EQ(image.height, 16);
  EXPECT_EQ(image.width, mb::text_width(" 1 \xc2\xb7 6"));
  ASSERT_EQ(image.ops.size(), 1u);
  const mb::Image drawn = mb::Image::drawn(10, 16, false, [](mb::Canvas& c) { c.fill_rounded_rect({0, 0, 10, 16}, 2); });
  button.set_image(drawn);
  EXPECT_EQ(platform::ui::x11::tray_image(button), drawn);
}

class X11Tray : public gpu_test::XvfbWindow {
 protected:
  const char* screen() const override { return "320x240x24"; }
  void TearDown() override {
    if (trayer_ > 0) {
      ::kill(trayer_, SIGTERM);
      ::waitpid(trayer_, nullptr, 0);
    }
    if (d_) XCloseDisplay(d_);
    gpu_test::XvfbWindow::TearDown();
  }

  // Starts trayer along the top edge and waits until it owns the screen's tray selection.
  bool start_trayer() {
    if (!d_) d_ = XOpenDisplay(nullptr);
    if (!d_) return false;
    trayer_ = ::fork();
    if (trayer_ == 0) {
      ::execlp("trayer", "trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "96",
               "--heighttype", "pixel", "--height", "32", "--SetDockType", "false", "--tint", "0xdddddd",
               "--transparent", "false", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const Atom selection = XInternAtom(d_, "_NET_SYSTEM_TRAY_S0", False);
    return wait_for([&] { return XGetSelectionOwner(d_, selection) != None; });
  }

  // Waits for a condition, running the main thread's timers meanwhile as the window loop does.
  static bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
      (void)platform::ui::run_loop::fire_due(base::real_clock().now());
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  // The icon as the screen shows it: its pixels, and how many are dark ink.
  struct Shot {
    test_golden::Image image;
    int ink = 0;
  };
  Shot shoot(::Window icon, const std::string& name) { return shoot(d_, icon, name, 96, 32); }
  // Waits until the tray shows at least `ink` dark pixels of the icon; the tray may still move
  // and resize the icon after its first paint.
  bool shows_ink(::Window icon, int ink) {
    return wait_for([&] { return shoot(d_, icon, "", 96, 32).ink >= ink; });
  }
  static Shot shoot(::Display* d_, ::Window icon, const std::string& name, int w, int h) {
    XWindowAttributes a{};
    XGetWindowAttributes(d_, icon, &a);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(d_, icon, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    // The tray around the icon, so the shot shows it docked.
    XImage* image = XGetImage(d_, DefaultRootWindow(d_), 0, 0, w, h, AllPlanes, ZPixmap);
    Shot shot{test_golden::Image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 4,
                                 std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)}};
    if (!image) return shot;
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px) {
        const unsigned long p = XGetPixel(image, px, py);
        std::uint8_t* o = &shot.image.pixels[(static_cast<std::size_t>(py) * w + px) * 4];
        o[0] = (p >> 16) & 0xff;
        o[1] = (p >> 8) & 0xff;
        o[2] = p & 0xff;
        o[3] = 255;
        const bool inside = px >= x && px < x + a.width && py >= y && py < y + a.height;
        if (inside && o[0] < 96 && o[1] < 96 && o[2] < 96) ++shot.ink;
      }
    XDestroyImage(image);
    if (name.empty()) return shot;
    std::filesystem::create_directories(X11_PANEL_SHOTS);
    EXPECT_TRUE(test_golden::write_png(std::string(X11_PANEL_SHOTS) + "/" + name, shot.image));
    return shot;
  }

  // Plays the person on a connection of its own: clicks the icon and waits until the menu
  // holds the keyboard, as it does once it shows.
  static bool click_until_the_menu_shows(::Display* p, ::Window icon) {
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(p, icon, DefaultRootWindow(p), 4, 4, &x, &y, &child);
    XTestFakeMotionEvent(p, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(p, 1, True, CurrentTime);
    XTestFakeButtonEvent(p, 1, False, CurrentTime);
    XSync(p, False);
    for (int i = 0; i < 500; ++i) {
      if (XGrabKeyboard(p, DefaultRootWindow(p), False, GrabModeAsync, GrabModeAsync, CurrentTime) == AlreadyGrabbed)
        return true;
      XUngrabKeyboard(p, CurrentTime);
      XSync(p, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  static void press(::Display* p, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(p, sym);
    XTestFakeKeyEvent(p, code, True, CurrentTime);
    XTestFakeKeyEvent(p, code, False, CurrentTime);
    XSync(p, False);
  }
  // The shown pop-up menu's window, found by its name among the root's children.
  static ::Window menu_window(::Display* p) {
    ::Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(p, DefaultRootWindow(p), &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      XWindowAttributes a{};
      if (XFetchName(p, children[i], &name) && name && std::string(name) == "veda pop-up menu" &&
          XGetWindowAttributes(p, children[i], &a) && a.map_state == IsViewable)
        found = children[i];
      if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
  }
  // A window's own pixels as the server holds them.
  static test_golden::Image window_pixels(::Window w) {
    test_golden::Image out{0, 0, 4, {}};
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return out;
    }
    const auto geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_drawable_t>(w)), nullptr);
    if (geometry) {
      const auto image = xcb_get_image_reply(
          c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_drawable_t>(w), 0, 0, geometry->width,
                           geometry->height, ~0u),
          nullptr);
      const std::size_t count = std::size_t(geometry->width) * geometry->height;
      if (image && xcb_get_image_data_length(image) >= static_cast<int>(count * 4)) {
        out.width = geometry->width;
        out.height = geometry->height;
        out.pixels.resize(count * 4);
        const std::uint8_t* bgrx = xcb_get_image_data(image);
        for (std::size_t i = 0; i < count; ++i) {
          out.pixels[i * 4] = bgrx[i * 4 + 2];
          out.pixels[i * 4 + 1] = bgrx[i * 4 + 1];
          out.pixels[i * 4 + 2] = bgrx[i * 4];
          out.pixels[i * 4 + 3] = 255;
        }
      }
      std::free(image);
      std::free(geometry);
    }
    xcb_disconnect(c);
    return out;
  }

  ::Display* d_ = nullptr;
  pid_t trayer_ = -1;
};

// A miniature as the layout look draws it: a frame with two tiles and the workspace's label.
mb::Image miniature(const std::string& label, bool split) {
  return mb::Image::drawn(0.5 + 15 + 4 + mb::text_width(label) + 1, 16, false, [&](mb::Canvas& c) {
    c.stroke_rounded_rect({0.5, 2.5, 15, 11}, 2.5, 1.25);
    if (split) {
      c.stroke_rounded_rect({0.5, 2.5, 7.5, 11}, 0, 0.75);
      c.stroke_rounded_rect({8, 2.5, 7.5, 11}, 0, 0.75);
    } else {
      c.fill_rounded_rect({0.5, 2.5, 15, 11}, 2.5);
    }
    c.draw_text(label, 19.5, 0.5);
  });
}

TEST_F(X11Tray, TheIconDocksFollowsTheButtonAndOpensTheMenu) {
  if (::system("command -v trayer >/dev/null 2>&1") != 0) GTEST_SKIP() << "trayer is not installed";
  ASSERT_TRUE(start_trayer()) << "trayer took no tray selection";

  auto item = std::make_shared<mb::StatusItem>(true);
  auto menu = std::make_shared<mb::Menu>("Velloran");
  // The target counts each pick by its title; a class name is taken once a process, so a
  // repeated run defines a new one.
  static int defined = 0;
  auto& runtime = platform::appkit::Runtime::shared();
  platform::appkit::Class* cls = runtime.define("TrayTestTarget" + std::to_string(++defined), runtime.root());
  ASSERT_NE(cls, nullptr);
  std::vector<std::string> picked;
  cls->add_method("pick:", "v@:@", [&](platform::appkit::Object&, std::span<const platform::appkit::Argument> args) {
    if (!args.empty())
      if (auto* const* sender = std::get_if<platform::appkit::Object*>(&args[0]))
        picked.push_back(static_cast<mb::MenuItem*>(*sender)->title);
    return 0ull;
  });
  platform::appkit::Object target(cls);
  for (const char* title : {"Pause Tiling", "Settings...", "Quit Velloran"}) {
    auto entry = mb::MenuItem::make(title, "pick:", "");
    entry->target = &target;
    menu->add(entry);
    if (std::string(title) == "Pause Tiling") menu->add(mb::MenuItem::separator());
  }
  item->set_menu(menu);
  item->button()->set_image(miniature("1", true));

  auto shown = platform::ui::x11::show_in_tray(item);
  ASSERT_TRUE(shown) << shown.error();
  auto& icon = **shown;
  ASSERT_TRUE(wait_for([&] { return icon.docked() && icon.paints() > 0; })) << "the icon never docked";
  EXPECT_TRUE(shows_ink(static_cast<::Window>(icon.window()), 20)) << "the miniature does not show";
  const Shot first = shoot(static_cast<::Window>(icon.window()), "tray-workspace-1.png");

  {
    SCOPED_TRACE("the next workspace's miniature replaces it");
    const std::uint64_t before = icon.paints();
    item->button()->set_image(miniature("2", false));
    ASSERT_TRUE(wait_for([&] { return icon.paints() > before; }));
    EXPECT_TRUE(shows_ink(static_cast<::Window>(icon.window()), first.ink + 1))
        << "a full-screen miniature is a filled block";
    const Shot second = shoot(static_cast<::Window>(icon.window()), "tray-workspace-2.png");
    EXPECT_GT(second.ink, first.ink) << "a full-screen miniature is a filled block";
    EXPECT_NE(second.image.pixels, first.image.pixels);
  }
  {
    SCOPED_TRACE("a click opens the menu; the keyboard picks the second entry");
    // Another connection plays the person: it clicks the icon, then picks once the menu shows.
    std::thread person([window = icon.window()] {
      ::Display* p = XOpenDisplay(nullptr);
      if (!p) return;
      (void)click_until_the_menu_shows(p, static_cast<::Window>(window));
      (void)shoot(p, static_cast<::Window>(window), "tray-menu.png", 320, 240);
      for (KeySym sym : {XK_Down, XK_Down, XK_Return}) {
        press(p, sym);
        if (sym == XK_Down) (void)shoot(p, static_cast<::Window>(window), "tray-menu.png", 320, 240);
      }
      XCloseDisplay(p);
    });
    const bool answered = wait_for([&] { return !picked.empty(); });
    person.join();
    ASSERT_TRUE(answered) << "no pick reached the target";
    EXPECT_EQ(picked, std::vector<std::string>{"Settings..."});
  }
  shown->reset();
}

// The tray's own menu draws its titles as the framework draws text: in the interface face,
// smoothed, so their edges take the greys between the ink and the menu's ground.
TEST_F(X11Tray, TheMenuDrawsItsTextSmoothed) {
  if (::system("command -v trayer >/dev/null 2>&1") != 0) GTEST_SKIP() << "trayer is not installed";
  ASSERT_TRUE(start_trayer()) << "trayer took no tray selection";
  auto item = std::make_shared<mb::StatusItem>(true);
  auto menu = std::make_shared<mb::Menu>("Velloran");
  for (const char* title : {"Pause Tiling", "Settings...", "Quit Velloran"}) menu->add(action(title));
  menu->items()[0]->checked = true;
  menu->items()[1]->key_equivalent = ",";
  item->set_menu(menu);
  item->button()->set_image(miniature("1", true));
  auto shown = platform::ui::x11::show_in_tray(item);
  ASSERT_TRUE(shown) << shown.error();
  auto& icon = **shown;
  ASSERT_TRUE(wait_for([&] { return icon.docked() && icon.paints() > 0; })) << "the icon never docked";

  std::atomic<bool> done{false};
  test_golden::Image pixels{0, 0, 4, {}};
  std::thread person([&, window = icon.window()] {
    if (::Display* p = XOpenDisplay(nullptr)) {
      if (click_until_the_menu_shows(p, static_cast<::Window>(window))) {
        // The menu draws once the server exposes it; its titles are there once ink shows.
        for (int i = 0; i < 500; ++i) {
          if (const ::Window w = menu_window(p)) pixels = window_pixels(w);
          int ink = 0;
          for (std::size_t k = 0; k + 3 < pixels.pixels.size(); k += 4) ink += pixels.pixels[k] < 96;
          if (ink > 50) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        press(p, XK_Escape);
      }
      XCloseDisplay(p);
    }
    done = true;
  });
  const bool closed = wait_for([&] { return done.load(); });
  person.join();
  ASSERT_TRUE(closed);
  ASSERT_GT(pixels.width, 22u) << "no menu showed";
  std::filesystem::create_directories(X11_PANEL_SHOTS);
  EXPECT_TRUE(test_golden::write_png(std::string(X11_PANEL_SHOTS) + "/tray-menu-text.png", pixels));
  // The titles' column, right of the check marks: a face drawn without smoothing leaves only
  // the ground and the ink there.
  std::set<int> greys;
  int ink = 0;
  for (std::uint32_t y = 0; y < pixels.height; ++y)
    for (std::uint32_t x = 22; x < pixels.width; ++x) {
      const std::uint8_t* o = &pixels.pixels[(std::size_t(y) * pixels.width + x) * 4];
      if (o[0] == o[1] && o[1] == o[2]) greys.insert(o[0]);
      ink += o[0] < 96;
    }
  EXPECT_GT(ink, 50) << "the titles do not show";
  EXPECT_GT(greys.size(), 8u) << "the text is drawn without smoothing";
  shown->reset();
}

// A tray that starts after the icon announces itself on the root; the icon docks with it then.
TEST_F(X11Tray, TheIconDocksWithATrayThatStartsLater) {
  if (::system("command -v trayer >/dev/null 2>&1") != 0) GTEST_SKIP() << "trayer is not installed";
  auto item = std::make_shared<mb::StatusItem>(true);
  item->button()->set_image(miniature("3", false));
  auto shown = platform::ui::x11::show_in_tray(item);
  ASSERT_TRUE(shown) << shown.error();
  auto& icon = **shown;
  EXPECT_FALSE(icon.docked());
  ASSERT_TRUE(start_trayer()) << "trayer took no tray selection";
  ASSERT_TRUE(wait_for([&] { return icon.docked() && icon.paints() > 0; })) << "the icon never docked";
  EXPECT_TRUE(shows_ink(static_cast<::Window>(icon.window()), 20)) << "the miniature does not show";
  (void)shoot(static_cast<::Window>(icon.window()), "tray-late.png");
  // Hiding the status item takes the icon out of the tray, and showing it brings it back.
  const auto viewable = [&] {
    XWindowAttributes a{};
    return icon.window() != 0 && XGetWindowAttributes(d_, static_cast<::Window>(icon.window()), &a) &&
           a.map_state == IsViewable;
  };
  item->set_visible(false);
  EXPECT_TRUE(wait_for([&] { return icon.window() == 0 && !icon.docked(); })) << "the hidden item's icon still shows";
  item->set_visible(true);
  EXPECT_TRUE(wait_for([&] { return viewable() && icon.docked(); }))
      << "the shown item's icon is missing (docked " << icon.docked() << ", viewable " << viewable() << ")";
}

}  // namespace
