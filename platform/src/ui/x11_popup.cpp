// X11 and Xft stay in this file: their macros would leak into the rest of a unity batch.
#include <platform/ui/x11.hpp>

#include <platform/font_finder.hpp>
#include <platform/key_names.hpp>
#include <platform/status_item.hpp>
#include <platform/ui/popup.hpp>
#include <platform/ui/run_loop.hpp>

#include "x11_errors.hpp"
#include "x11_loop_parts.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/Xft/Xft.h>

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui::x11 {
namespace {

using loop_parts::NewsFd;

// Modifier mask bits of a menu item's key equivalent, AppKit's positions.
constexpr std::uint64_t KEY_SHIFT = 1ull << 17, KEY_CONTROL = 1ull << 18, KEY_OPTION = 1ull << 19,
                        KEY_COMMAND = 1ull << 20;

// Pop-up menus drawn by the process itself: X11 has none of its own. The menu lives on a
// connection of its own, so its events never pass through SDL, and tracking holds the thread
// the way a native menu's tracking does.
class XPopup final : public popup::Tracker {
 public:
  explicit XPopup(std::uint64_t owner) : owner_(owner) {}

  popup::Tracked track(const popup::Menu& menu, std::optional<std::size_t> selected, double x, double y) override {
    cancelled_ = false;
    rows_.clear();
    flatten(menu.items, 0, selected);
    if (rows_.empty() || owner_ == 0) return {};
    ::Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    errors::guard(d);
    const popup::Tracked answer = run(d, menu, x, y);
    XCloseDisplay(d);
    return answer;
  }
  void cancel_tracking() override { cancelled_ = true; }

 private:
  struct Row {
    std::string title;
    std::string key;
    std::int64_t tag = -1;
    int indent = 0;
    bool separator = false;
    bool enabled = false;
    bool checked = false;
    bool selected = false;
    int top = 0;
    int height = 0;
  };

  // Submenus open inline below their title, indented.
  void flatten(const std::vector<popup::Item>& items, int indent, std::optional<std::size_t> selected) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto& item = items[i];
      Row row;
      row.indent = indent;
      row.title = item.title;
      switch (item.kind) {
        case popup::Item::Kind::Separator: row.separator = true; break;
        case popup::Item::Kind::Submenu: row.title += ":"; break;
        case popup::Item::Kind::Action:
          row.tag = item.tag;
          row.enabled = item.enabled;
          row.checked = item.checked;
          row.key = key_equivalent_text(item);
          break;
      }
      row.selected = indent == 0 && selected && *selected == i;
      rows_.push_back(std::move(row));
      if (item.kind == popup::Item::Kind::Submenu && item.enabled) flatten(item.submenu, indent + 1, std::nullopt);
    }
  }

  // The menu's text: the interface face, smoothed, where the server renders it; else the
  // server's built-in font, which is Latin-1.
  struct Face {
    XftFont* smooth = nullptr;
    XFontStruct* core = nullptr;
    int ascent = 0, descent = 0;

    void open(::Display* d, int screen) {
      const std::string family = ::platform::fonts::FontconfigFinder::Settings{}.ui_family;
      const double pixels = ::platform::menu_bar::menu_font(0).size;
      smooth = XftFontOpen(d, screen, XFT_FAMILY, XftTypeString, family.c_str(), XFT_PIXEL_SIZE, XftTypeDouble, pixels,
                           XFT_ANTIALIAS, XftTypeBool, True, XFT_RGBA, XftTypeInteger, FC_RGBA_NONE, FC_HINT_STYLE,
                           XftTypeInteger, FC_HINT_SLIGHT, nullptr);
      if (smooth) {
        ascent = smooth->ascent;
        descent = smooth->descent;
        return;
      }
      core = XLoadQueryFont(d, "fixed");
      if (core) {
        ascent = core->ascent;
        descent = core->descent;
      }
    }
    void close(::Display* d) {
      if (smooth) XftFontClose(d, smooth);
      if (core) XFreeFont(d, core);
      smooth = nullptr;
      core = nullptr;
    }
    bool usable() const { return smooth || core; }
    int line() const { return usable() ? ascent + descent : 13; }
    int width(::Display* d, const std::string& utf8) const {
      if (smooth) {
        XGlyphInfo extents{};
        XftTextExtentsUtf8(d, smooth, reinterpret_cast<const FcChar8*>(utf8.data()), static_cast<int>(utf8.size()),
                           &extents);
        return extents.xOff;
      }
      if (!core) return 0;
      const std::string text = latin1(utf8);
      return XTextWidth(core, text.data(), static_cast<int>(text.size()));
    }
  };

  // The colours text is drawn in, as the server and the smoothed drawing each take them.
  struct Ink {
    unsigned long pixel = 0;
    XftColor smooth{};
    bool allocated = false;
  };
  static Ink ink(::Display* d, XftDraw* draw, std::uint32_t rgb) {
    Ink out;
    out.pixel = colour(d, rgb);
    if (!draw) return out;
    const XRenderColor c{static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257),
                         static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257),
                         static_cast<unsigned short>((rgb & 0xFF) * 257), 0xFFFF};
    out.allocated = XftColorAllocValue(d, XftDrawVisual(draw), XftDrawColormap(draw), &c, &out.smooth);
    return out;
  }
  static void free_ink(::Display* d, XftDraw* draw, Ink& i) {
    if (draw && i.allocated) XftColorFree(d, XftDrawVisual(draw), XftDrawColormap(draw), &i.smooth);
    i.allocated = false;
  }

  static std::string latin1(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++i;
        continue;
      }
      std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
        const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
        out.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
      } else {
        out.push_back('?');
      }
      i += n;
    }
    return out;
  }

  static unsigned long colour(::Display* d, std::uint32_t rgb) {
    XColor c{};
    c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    c.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &c)) return c.pixel;
    return rgb > 0x808080 ? WhitePixel(d, DefaultScreen(d)) : BlackPixel(d, DefaultScreen(d));
  }

  std::optional<std::size_t> row_at(int y) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (y >= rows_[i].top && y < rows_[i].top + rows_[i].height) return i;
    return std::nullopt;
  }
  bool pickable(std::optional<std::size_t> i) const { return i && !rows_[*i].separator && rows_[*i].enabled; }

  void draw(::Display* d, ::Window w, GC gc, const Face& face, XftDraw* smooth, int width,
            std::optional<std::size_t> hover) {
    const unsigned long background = colour(d, 0xF4F4F4), highlight = colour(d, 0x2F6FEB), rule = colour(d, 0xD6D6D6);
    Ink text = ink(d, smooth, 0x1E1E1E), dim = ink(d, smooth, 0x9A9A9A), white = ink(d, smooth, 0xFFFFFF);
    int height = 0;
    for (const auto& r : rows_) height = std::max(height, r.top + r.height);
    XSetForeground(d, gc, background);
    XFillRectangle(d, w, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height + PAD));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const Row& r = rows_[i];
      if (r.separator) {
        XSetForeground(d, gc, rule);
        XFillRectangle(d, w, gc, PAD, r.top + r.height / 2, static_cast<unsigned>(std::max(width - 2 * PAD, 1)), 1);
        continue;
      }
      const bool lit = hover && *hover == i && r.enabled;
      if (lit) {
        XSetForeground(d, gc, highlight);
        XFillRectangle(d, w, gc, PAD / 2, r.top, static_cast<unsigned>(std::max(width - PAD, 1)),
                       static_cast<unsigned>(r.height));
      }
      const Ink& pen = lit ? white : r.enabled ? text : dim;
      XSetForeground(d, gc, pen.pixel);
      const int left = CHECK + r.indent * INDENT;
      if (r.checked) {
        const int cy = r.top + r.height / 2;
        XPoint tick[] = {{short(PAD + 1), short(cy)}, {short(PAD + 4), short(cy + 3)}, {short(PAD + 10), short(cy - 4)}};
        XSetLineAttributes(d, gc, 2, LineSolid, CapRound, JoinRound);
        XDrawLines(d, w, gc, tick, 3, CoordModeOrigin);
      }
      if (face.usable()) {
        const int baseline = r.top + (r.height + face.ascent - face.descent) / 2;
        const auto say = [&](int x, const std::string& utf8) {
          if (face.smooth && smooth && pen.allocated) {
            XftDrawStringUtf8(smooth, &pen.smooth, face.smooth, x, baseline,
                              reinterpret_cast<const FcChar8*>(utf8.data()), static_cast<int>(utf8.size()));
          } else if (face.core) {
            const std::string text = latin1(utf8);
            XDrawString(d, w, gc, x, baseline, text.data(), static_cast<int>(text.size()));
          }
        };
        say(left, r.title);
        if (!r.key.empty()) say(width - PAD - face.width(d, r.key), r.key);
      }
    }
    for (Ink* i : {&text, &dim, &white}) free_ink(d, smooth, *i);
    XFlush(d);
  }

  popup::Tracked run(::Display* d, const popup::Menu& menu, double x, double y) {
    const int screen = DefaultScreen(d);
    const ::Window root = RootWindow(d, screen);
    Face face;
    face.open(d, screen);
    const int line = face.line();
    int width = static_cast<int>(std::ceil(std::max(menu.minimum_width, 0.0)));
    int top = PAD;
    std::optional<int> selected_top;
    for (auto& r : rows_) {
      r.top = top;
      r.height = r.separator ? SEPARATOR : std::max(line + 8, 20);
      top += r.height;
      if (r.selected) selected_top = r.top;
      if (face.usable() && !r.separator) {
        int w = CHECK + r.indent * INDENT + face.width(d, r.title) + PAD;
        if (!r.key.empty()) w += 3 * PAD + face.width(d, r.key);
        width = std::max(width, w);
      }
    }
    width = std::max(width, 120);
    const int height = top + PAD;
    int ox = 0, oy = 0;
    ::Window child = 0;
    XTranslateCoordinates(d, static_cast<::Window>(owner_), root, 0, 0, &ox, &oy, &child);
    int left = ox + static_cast<int>(std::lround(x)) - (menu.right_to_left ? width : 0);
    int up = oy + static_cast<int>(std::lround(y)) - selected_top.value_or(0);
    left = std::clamp(left, 0, std::max(DisplayWidth(d, screen) - width, 0));
    up = std::clamp(up, 0, std::max(DisplayHeight(d, screen) - height, 0));

    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.save_under = True;
    a.background_pixel = colour(d, 0xF4F4F4);
    a.border_pixel = colour(d, 0xA8A8A8);
    a.event_mask = ExposureMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask |
                   StructureNotifyMask;
    const ::Window w = XCreateWindow(d, root, left, up, static_cast<unsigned>(width), static_cast<unsigned>(height), 1,
                                     CopyFromParent, InputOutput, static_cast<Visual*>(nullptr),
                                     CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWBorderPixel | CWEventMask, &a);
    XStoreName(d, w, "veda pop-up menu");
    GC gc = XCreateGC(d, w, 0, nullptr);
    if (face.core) XSetFont(d, gc, face.core->fid);
    XftDraw* smooth = face.smooth ? XftDrawCreate(d, w, DefaultVisual(d, screen), DefaultColormap(d, screen)) : nullptr;
    XMapRaised(d, w);
    XFlush(d);

    // The main loop's timers go on firing while the menu tracks; news ends the wait for them.
    const auto news = std::make_shared<NewsFd>();
    const run_loop::Waker outer = run_loop::set_waker([news] { news->post(); });

    std::optional<std::size_t> hover;
    bool grabbed = false, keys = false, pressed = false, moved = false, done = false;
    popup::Tracked answer;
    const auto opened = std::chrono::steady_clock::now();
    const auto pick = [&](std::optional<std::size_t> row) {
      if (!pickable(row)) return;
      answer = popup::Tracked{rows_[*row].tag, true};
      done = true;
    };
    while (!done && !cancelled_ && !errors::lost()) {
      // The press that opened the menu may still hold its window's implicit grab.
      if (!grabbed)
        grabbed = XGrabPointer(d, w, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                               GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
      if (!keys) keys = XGrabKeyboard(d, w, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
      (void)run_loop::fire_due(base::real_clock().now());
      if (cancelled_) break;  // a firing may end the menu
      if (XPending(d) == 0) {
        int timeout = grabbed ? 100 : 20;
        const base::Instant now = base::real_clock().now();
        if (auto at = run_loop::next_firing(now))
          timeout = std::min<std::int64_t>(timeout, (at->saturating_since(now).count() + 999'999) / 1'000'000);
        pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {news->fd, POLLIN, 0}};
        (void)::poll(p, news->fd >= 0 ? 2 : 1, timeout);
        if (p[1].revents & POLLIN) news->clear();
        continue;
      }
      XEvent e{};
      XNextEvent(d, &e);
      switch (e.type) {
        case Expose:
          if (e.xexpose.count == 0) draw(d, w, gc, face, smooth, width, hover);
          break;
        case MotionNotify: {
          moved = true;
          const bool inside = e.xmotion.x >= 0 && e.xmotion.x < width;
          const auto at = inside ? row_at(e.xmotion.y) : std::nullopt;
          const auto lit = pickable(at) ? at : std::nullopt;
          if (lit != hover) {
            hover = lit;
            draw(d, w, gc, face, smooth, width, hover);
          }
          break;
        }
        case ButtonPress: {
          const bool inside = e.xbutton.x >= 0 && e.xbutton.x < width && e.xbutton.y >= 0 && e.xbutton.y < height;
          if (!inside) done = true;  // a click elsewhere dismisses the menu
          pressed = inside;
          break;
        }
        case ButtonRelease: {
          const bool inside = e.xbutton.x >= 0 && e.xbutton.x < width && e.xbutton.y >= 0 && e.xbutton.y < height;
          // The release of the press that opened the menu picks nothing before the pointer moves.
          const bool deliberate =
              pressed || moved || std::chrono::steady_clock::now() - opened >= std::chrono::milliseconds(300);
          if (inside && deliberate) pick(row_at(e.xbutton.y));
          pressed = false;
          break;
        }
        case KeyPress: {
          const KeySym sym = XLookupKeysym(&e.xkey, 0);
          if (sym == XK_Escape) {
            done = true;
          } else if (sym == XK_Return || sym == XK_KP_Enter) {
            pick(hover);
          } else if (sym == XK_Down || sym == XK_Up) {
            const int step = sym == XK_Down ? 1 : -1;
            const int n = static_cast<int>(rows_.size());
            int i = hover ? static_cast<int>(*hover) : (step > 0 ? -1 : n);
            for (int k = 0; k < n; ++k) {
              i += step;
              if (i < 0 || i >= n) break;
              if (pickable(static_cast<std::size_t>(i))) {
                hover = static_cast<std::size_t>(i);
                draw(d, w, gc, face, smooth, width, hover);
                break;
              }
            }
          }
          break;
        }
        default: break;
      }
    }
    (void)run_loop::set_waker(outer);
    if (grabbed) XUngrabPointer(d, CurrentTime);
    if (keys) XUngrabKeyboard(d, CurrentTime);
    if (smooth) XftDrawDestroy(smooth);
    XFreeGC(d, gc);
    XDestroyWindow(d, w);
    face.close(d);
    XSync(d, False);
    return answer;
  }

  static constexpr int PAD = 6;
  static constexpr int CHECK = 22;  // the check-mark column
  static constexpr int INDENT = 12;
  static constexpr int SEPARATOR = 9;
  std::uint64_t owner_;
  std::vector<Row> rows_;
  bool cancelled_ = false;
};

}  // namespace

std::string key_equivalent_text(const popup::Item& item) {
  if (item.key_equivalent.empty()) return {};
  using key_names::Modifier;
  std::vector<std::string> caps;
  const auto held = [&](std::uint64_t bit, Modifier m) {
    if (item.key_modifiers & bit) caps.emplace_back(key_names::modifier(m));
  };
  held(KEY_CONTROL, Modifier::Control);
  held(KEY_OPTION, Modifier::Option);
  held(KEY_SHIFT, Modifier::Shift);
  held(KEY_COMMAND, Modifier::Command);
  std::string key = item.key_equivalent;
  for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  caps.push_back(std::move(key));
  return key_names::chord(caps);
}

std::unique_ptr<popup::Tracker> popup_menu(std::uint64_t owner) { return std::make_unique<XPopup>(owner); }

}  // namespace platform::ui::x11
