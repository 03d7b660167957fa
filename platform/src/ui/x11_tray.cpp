#include <platform/ui/x11_tray.hpp>

#include <platform/ui/run_loop.hpp>
#include <platform/ui/x11.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/xcb.h>

namespace platform::ui::x11 {
namespace {

namespace mb = platform::menu_bar;

constexpr std::uint32_t SYSTEM_TRAY_REQUEST_DOCK = 0;
constexpr std::uint32_t XEMBED_MAPPED = 1;
constexpr int ICON_SIZE = 24;      // the height asked of the tray, which sizes the icon
constexpr double ICON_SCALE = 1.5;  // pixels per point at that height

// What the main thread hands the icon's thread to paint.
struct Look {
  mb::Image image;
  double alpha = 1;
  bool visible = true;
};

// The icon's own connection and window, served by a thread of its own so that the tray's
// requests never wait for the window loop.
class IconThread {
 public:
  IconThread(xcb_connection_t* c, int screen) : c_(c), screen_number_(screen) {}
  ~IconThread() {
    stop_.store(true);
    poke();
    if (thread_.joinable()) thread_.join();
    if (wake_ >= 0) ::close(wake_);
    xcb_disconnect(c_);
  }

  std::expected<void, std::string> start(Look first) {
    look_ = std::move(first);
    const xcb_setup_t* setup = xcb_get_setup(c_);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number_ && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return std::unexpected(std::string("the X screen cannot be found"));
    screen_ = it.data;
    tray_selection_ = atom("_NET_SYSTEM_TRAY_S" + std::to_string(screen_number_));
    opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
    manager_atom_ = atom("MANAGER");
    xembed_info_ = atom("_XEMBED_INFO");
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return std::unexpected(std::string("the tray icon cannot be woken"));

    make_window();
    // A tray that starts later announces itself on the root.
    const std::uint32_t root_mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, root_mask);
    xcb_flush(c_);
    if (xcb_connection_has_error(c_)) return std::unexpected(std::string("the tray icon's connection failed"));
    thread_ = std::thread([this] { serve(); });
    return {};
  }

  void show(Look look) {
    {
      std::lock_guard lock(mutex_);
      look_ = std::move(look);
    }
    poke();
  }

  std::uint64_t window() const { return shown_window_.load(); }
  bool docked() const { return docked_.load(); }
  std::uint64_t paints() const { return paints_.load(); }
  // Whether a click came since the last look.
  bool take_click() { return clicked_.exchange(false); }

 private:
  xcb_atom_t atom(const std::string& name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
  }

  void poke() {
    if (wake_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
  }

  // The icon's window. A tray remembers the windows it embedded for a while after they left
  // it, so each showing docks a window of its own.
  void make_window() {
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                        XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, ICON_SIZE, ICON_SIZE, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK,
                      values);
    // Not the settings window's title, which tools and tests look windows up by.
    const std::string name = "Velloran status item";
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(name.size()), name.data());
    constexpr char CLASS[] = "velloran\0Velloran";
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof CLASS,
                        CLASS);
    set_embed_info(true);
    width_ = height_ = ICON_SIZE;
    mapped_ = false;
    shown_window_.store(window_);
  }

  void set_embed_info(bool mapped) {
    const std::uint32_t info[] = {0, mapped ? XEMBED_MAPPED : 0};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, xembed_info_, xembed_info_, 32, 2, info);
  }

  // The tray sizes an icon by its minimum size; a wide look asks for its width.
  void ask_size(int width) {
    constexpr std::uint32_t P_SIZE = 8, P_MIN_SIZE = 16, P_BASE_SIZE = 256;
    std::uint32_t hints[18] = {};
    hints[0] = P_SIZE | P_MIN_SIZE | P_BASE_SIZE;
    hints[3] = hints[5] = hints[15] = static_cast<std::uint32_t>(width);
    hints[4] = hints[6] = hints[16] = ICON_SIZE;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
    const std::uint32_t size[] = {static_cast<std::uint32_t>(width), ICON_SIZE};
    if (!docked_.load())
      xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  }

  // Asks the screen's tray, if one runs, to embed the icon.
  void dock() {
    xcb_grab_server(c_);
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, tray_selection_), nullptr);
    manager_ = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
    std::free(reply);
    if (manager_ != XCB_WINDOW_NONE) {
      // Its end is heard, so the icon docks again with the next tray.
      const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
      xcb_change_window_attributes(c_, manager_, XCB_CW_EVENT_MASK, mask);
    }
    xcb_ungrab_server(c_);
    if (manager_ == XCB_WINDOW_NONE) return;
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = manager_;
    e.type = opcode_;
    e.data.data32[0] = XCB_CURRENT_TIME;
    e.data.data32[1] = SYSTEM_TRAY_REQUEST_DOCK;
    e.data.data32[2] = window_;
    xcb_send_event(c_, 0, manager_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
  }

  void serve() {
    // The first look sizes the icon before a tray embeds it.
    {
      std::lock_guard lock(mutex_);
      wanted_width_ = std::max(ICON_SIZE, static_cast<int>(std::ceil(look_.image.width * ICON_SCALE)));
      visible_ = look_.visible;
    }
    ask_size(wanted_width_);
    if (visible_) {
      dock();
    } else {
      xcb_destroy_window(c_, window_);
      shown_window_.store(0);
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_, POLLIN, 0}};
    bool dirty = false;
    while (!stop_.load()) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        dirty |= handle(*e);
        std::free(e);
      }
      if (xcb_connection_has_error(c_)) return;
      // A paint the server refused (the tray had the icon unviewable for a moment) waits for
      // the next event rather than leaving a stale look.
      if (dirty && mapped_) dirty = !paint();
      // Reading a reply may have queued events the socket no longer shows.
      if (xcb_generic_event_t* e = xcb_poll_for_queued_event(c_)) {
        dirty |= handle(*e);
        std::free(e);
        continue;
      }
      xcb_flush(c_);
      (void)::poll(fds, 2, -1);
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(wake_, &count, sizeof count);
        dirty = true;
        bool visible = true;
        int wanted = ICON_SIZE;
        {
          std::lock_guard lock(mutex_);
          visible = look_.visible;
          wanted = std::max(ICON_SIZE, static_cast<int>(std::ceil(look_.image.width * ICON_SCALE)));
        }
        if (wanted != wanted_width_) {
          wanted_width_ = wanted;
          if (visible_) ask_size(wanted);
        }
        if (visible != visible_) {
          visible_ = visible;
          // Trays differ in honouring XEmbed's mapped flag: a hidden icon's window goes, and a
          // shown one docks anew.
          if (!visible) {
            xcb_destroy_window(c_, window_);
            docked_.store(false);
            shown_window_.store(0);
          } else {
            make_window();
            ask_size(wanted_width_);
            dock();
          }
        }
      }
    }
  }

  // True when the icon must be painted again.
  bool handle(const xcb_generic_event_t& e) {
    switch (e.response_type & 0x7F) {
      case XCB_EXPOSE: return reinterpret_cast<const xcb_expose_event_t&>(e).count == 0;
      case XCB_CONFIGURE_NOTIFY: {
        const auto& c = reinterpret_cast<const xcb_configure_notify_event_t&>(e);
        if (c.window != window_) return false;
        width_ = c.width;
        height_ = c.height;
        return true;
      }
      case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t&>(e).window == window_) mapped_ = true;
        return true;
      case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t&>(e).window == window_) mapped_ = false;
        return false;
      case XCB_REPARENT_NOTIFY: {
        const auto& r = reinterpret_cast<const xcb_reparent_notify_event_t&>(e);
        if (r.window == window_) docked_.store(r.parent != screen_->root);
        return false;
      }
      case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t&>(e).window == manager_) {
          manager_ = XCB_WINDOW_NONE;
          docked_.store(false);
        }
        return false;
      case XCB_BUTTON_PRESS: {
        const auto& b = reinterpret_cast<const xcb_button_press_event_t&>(e);
        if (b.event == window_ && (b.detail == 1 || b.detail == 3)) {
          clicked_.store(true);
          run_loop::news();
        }
        return false;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto& m = reinterpret_cast<const xcb_client_message_event_t&>(e);
        if (m.type == manager_atom_ && m.data.data32[1] == tray_selection_ && manager_ == XCB_WINDOW_NONE && visible_)
          dock();
        return false;
      }
      default: return false;
    }
  }

  // The button drawn over what the tray shows behind the icon, tinted to stand out from it
  // as the menu bar tints a template image.
  bool paint() {
    Look look;
    {
      std::lock_guard lock(mutex_);
      look = look_;
    }
    const int w = width_, h = height_;
    if (w <= 0 || h <= 0) return true;
    xcb_clear_area(c_, 0, window_, 0, 0, 0, 0);
    xcb_get_image_reply_t* shot = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(h), ~0u),
        nullptr);
    if (!shot) return false;
    const int bytes = xcb_get_image_data_length(shot);
    std::vector<std::uint8_t> pixels(xcb_get_image_data(shot), xcb_get_image_data(shot) + bytes);
    const std::uint8_t depth = shot->depth;
    std::free(shot);
    if ((depth != 24 && depth != 32) || bytes < w * h * 4) return true;
    double luminance = 0;
    for (int i = 0; i < w * h; ++i)
      luminance += 0.0722 * pixels[i * 4] + 0.7152 * pixels[i * 4 + 1] + 0.2126 * pixels[i * 4 + 2];
    const std::uint8_t ink = luminance / (w * h) < 128 ? 255 : 0;
    if (look.image.width > 0 && look.image.height > 0) {
      const double scale = std::min(h / look.image.height, w / look.image.width);
      const mb::Pixels drawn = mb::rasterize(look.image, scale);
      const int left = (w - static_cast<int>(drawn.width)) / 2, top = (h - static_cast<int>(drawn.height)) / 2;
      for (std::uint32_t y = 0; y < drawn.height; ++y) {
        for (std::uint32_t x = 0; x < drawn.width; ++x) {
          const int px = left + static_cast<int>(x), py = top + static_cast<int>(y);
          if (px < 0 || py < 0 || px >= w || py >= h) continue;
          const double a = drawn.rgba[(std::size_t{y} * drawn.width + x) * 4 + 3] / 255.0 * look.alpha;
          std::uint8_t* p = &pixels[(static_cast<std::size_t>(py) * w + px) * 4];
          for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::lround(p[k] * (1 - a) + ink * a));
        }
      }
    }
    xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, window_, 0, nullptr);
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc, static_cast<std::uint16_t>(w),
                  static_cast<std::uint16_t>(h), 0, 0, 0, depth, static_cast<std::uint32_t>(w * h * 4), pixels.data());
    xcb_free_gc(c_, gc);
    xcb_flush(c_);
    paints_.fetch_add(1);
    return true;
  }

  xcb_connection_t* c_;
  int screen_number_;
  xcb_screen_t* screen_ = nullptr;
  xcb_atom_t tray_selection_ = 0, opcode_ = 0, manager_atom_ = 0, xembed_info_ = 0;
  xcb_window_t window_ = 0;
  std::atomic<xcb_window_t> shown_window_ = 0;  // none while hidden
  xcb_window_t manager_ = XCB_WINDOW_NONE;
  int wake_ = -1;
  int width_ = ICON_SIZE, height_ = ICON_SIZE;
  int wanted_width_ = 0;
  bool mapped_ = false;
  bool visible_ = true;
  std::thread thread_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> docked_ = false;
  std::atomic<bool> clicked_ = false;
  std::atomic<std::uint64_t> paints_ = 0;
  std::mutex mutex_;
  Look look_;
};

Look look_of(mb::StatusItem& item) {
  const mb::Button* button = item.button();
  if (!button) return Look{{}, 1, item.visible()};
  return Look{tray_image(*button), button->alpha(), item.visible()};
}

class XTrayIcon final : public TrayIcon {
 public:
  XTrayIcon(std::shared_ptr<mb::StatusItem> item, std::unique_ptr<IconThread> icon)
      : item_(std::move(item)), icon_(std::move(icon)) {}
  ~XTrayIcon() override {
    item_->on_change = nullptr;
    timer_.cancel();
    if (menu_) menu_->cancel_tracking();
  }

  void start() {
    item_->on_change = [this] { follow(); };
    follow();
    // Held until the icon's thread brings news of a click.
    timer_ = run_loop::repeating(
        std::chrono::hours(1), [this] { answer_click(); },
        [] { return std::optional<base::Duration>(std::chrono::hours(1)); });
  }

  bool docked() const override { return icon_->docked(); }
  std::uint64_t window() const override { return icon_->window(); }
  std::uint64_t paints() const override { return icon_->paints(); }

 private:
  void follow() { icon_->show(look_of(*item_)); }

  // A click opens the menu below the icon; one while it is open closes it.
  void answer_click() {
    if (!icon_->take_click()) return;
    if (menu_) {
      menu_->cancel_tracking();
      return;
    }
    const std::shared_ptr<mb::Menu> menu = item_->menu();
    if (!menu) return;
    menu_ = popup_menu(icon_->window());
    const popup::Tracked tracked = menu_->track(tray_menu(*menu), std::nullopt, 0, ICON_SIZE);
    menu_.reset();
    if (!tracked.picked_tag) return;
    const auto index = static_cast<std::size_t>(*tracked.picked_tag);
    // The menu may have changed while it was open: the pick names the item shown.
    if (index < menu->items().size()) (void)menu->items()[index]->perform();
  }

  std::shared_ptr<mb::StatusItem> item_;
  std::unique_ptr<IconThread> icon_;
  std::unique_ptr<popup::Tracker> menu_;
  run_loop::Timer timer_;
};

}  // namespace

popup::Menu tray_menu(const mb::Menu& menu) {
  popup::Menu out;
  out.minimum_width = menu.minimum_width;
  out.right_to_left = menu.right_to_left;
  const auto& items = menu.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const mb::MenuItem& item = *items[i];
    if (item.hidden) continue;
    popup::Item entry;
    entry.tag = static_cast<std::int64_t>(i);
    switch (item.kind()) {
      case mb::MenuItem::Kind::Separator: entry.kind = popup::Item::Kind::Separator; break;
      case mb::MenuItem::Kind::SectionHeader:
        entry.title = item.title;
        entry.enabled = false;
        break;
      case mb::MenuItem::Kind::Action:
        entry.title = item.title;
        entry.enabled = item.enabled && item.action.has_value();
        entry.checked = item.checked;
        entry.checkable = item.checkable;
        entry.key_equivalent = item.key_equivalent;
        entry.key_modifiers = item.key_modifier_mask;
        break;
    }
    // Two separators in a row, or one at either end, are left out where hidden items stood.
    const bool separator = entry.kind == popup::Item::Kind::Separator;
    if (separator && (out.items.empty() || out.items.back().kind == popup::Item::Kind::Separator)) continue;
    out.items.push_back(std::move(entry));
  }
  if (!out.items.empty() && out.items.back().kind == popup::Item::Kind::Separator) out.items.pop_back();
  return out;
}

mb::Image tray_image(const mb::Button& button) {
  if (button.image()) return *button.image();
  const std::string& title = button.title();
  mb::Image image;
  image.height = 16;
  image.width = mb::text_width(title);
  image.is_template = true;
  // The default text's capitals centred in the button's height.
  if (!title.empty()) image.ops.push_back(mb::DrawText{title, 0, (16 - 7 * 1.5) / 2});
  return image;
}

std::expected<std::unique_ptr<TrayIcon>, std::string> show_in_tray(std::shared_ptr<mb::StatusItem> item) {
  if (!item) return std::unexpected(std::string("no status item to show"));
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return std::unexpected(std::string(NO_SESSION));
  }
  auto icon = std::make_unique<IconThread>(c, screen);
  if (auto started = icon->start(look_of(*item)); !started) return std::unexpected(started.error());
  auto tray = std::make_unique<XTrayIcon>(std::move(item), std::move(icon));
  tray->start();
  return tray;
}

}  // namespace platform::ui::x11
