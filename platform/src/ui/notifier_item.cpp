// The status item as a StatusNotifierItem with its menu over dbusmenu, on a private
// connection to the session bus served by a thread of its own. The main thread hands the
// thread what to show (the menu as the tray's pop-up has it, the icon's pixels); menu picks go
// back to the main thread, which performs them from a timer. A template icon is inked on the
// bus thread, which follows the desktop's style.
#include <platform/ui/notifier_item.hpp>

#include <platform/ui/preferences.hpp>
#include <platform/ui/run_loop.hpp>

#include <base/utf8.hpp>

#include "session_bus.hpp"

#include <X11/Xlib.h>
#include <dbus/dbus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::ui::x11 {
namespace {

namespace mb = platform::menu_bar;

constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* ITEM_IFACE = "org.kde.StatusNotifierItem";
constexpr const char* MENU_IFACE = "com.canonical.dbusmenu";
constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* PROPERTIES = "org.freedesktop.DBus.Properties";
constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* PORTAL_SETTINGS = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";
// A template image's ink: light on a dark panel, dark on a light one.
constexpr std::uint8_t LIGHT_INK = 0xF2, DARK_INK = 0x1E;
constexpr double ICON_SCALE = 1.5;  // pixels per point: a 16-point button gives 24 pixels
constexpr auto REFRESH_PATIENCE = std::chrono::milliseconds(250);

// What the bus shows, as the main thread last handed it over.
struct Shown {
  popup::Menu menu;
  std::uint32_t revision = 1;  // of the menu's layout
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> argb;  // the icon, ARGB32 in network byte order
  bool is_template = false;        // argb's colour is put in by the desktop's style
  bool visible = true;
};

// A template image in the ink of the desktop's style; with the style unknown, light ink edged
// in dark ink, which reads on a light panel and on a dark one.
std::vector<std::uint8_t> inked(const Shown& s, std::optional<bool> dark) {
  std::vector<std::uint8_t> out = s.argb;
  if (!s.is_template) return out;
  const std::size_t w = s.width, h = s.height;
  if (out.size() < w * h * 4) return out;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* p = &out[(y * w + x) * 4];
      if (dark) {
        std::fill(p + 1, p + 4, *dark ? LIGHT_INK : DARK_INK);
        continue;
      }
      // The edge: the strongest alpha among the pixel's neighbours.
      std::uint8_t edge = 0;
      for (std::size_t ny = y > 0 ? y - 1 : 0; ny <= std::min(y + 1, h - 1); ++ny)
        for (std::size_t nx = x > 0 ? x - 1 : 0; nx <= std::min(x + 1, w - 1); ++nx)
          edge = std::max(edge, s.argb[(ny * w + nx) * 4]);
      const double a = s.argb[(y * w + x) * 4] / 255.0, e = edge / 255.0 * (1 - a), total = a + e;
      p[0] = static_cast<std::uint8_t>(std::lround(total * 255));
      const double ink = total > 0 ? (LIGHT_INK * a + DARK_INK * e) / total : LIGHT_INK;
      std::fill(p + 1, p + 4, static_cast<std::uint8_t>(std::lround(ink)));
    }
  return out;
}

// One number out of a value the portal may wrap in variants.
std::optional<std::uint32_t> read_u32(DBusMessageIter* it) {
  for (;;) {
    const int type = dbus_message_iter_get_arg_type(it);
    if (type == DBUS_TYPE_VARIANT) {
      DBusMessageIter inner;
      dbus_message_iter_recurse(it, &inner);
      *it = inner;
      continue;
    }
    if (type != DBUS_TYPE_UINT32 && type != DBUS_TYPE_INT32) return std::nullopt;
    std::uint32_t v = 0;
    dbus_message_iter_get_basic(it, &v);
    return v;
  }
}

// The XSETTINGS manager's theme name, when a display and a manager answer.
std::optional<std::string> xsettings_theme_name() {
  if (const char* name = std::getenv("DISPLAY"); !name || !*name) return std::nullopt;
  ::Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  std::optional<std::string> out;
  if (const auto settings = preferences::read_xsettings(d))
    if (const auto it = settings->find("Net/ThemeName"); it != settings->end())
      if (const auto* theme = std::get_if<std::string>(&it->second)) out = *theme;
  XCloseDisplay(d);
  return out;
}

bool same_items(const std::vector<popup::Item>& a, const std::vector<popup::Item>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].title != b[i].title || a[i].tag != b[i].tag || a[i].enabled != b[i].enabled ||
        a[i].checked != b[i].checked || a[i].checkable != b[i].checkable)
      return false;
  return true;
}

// D-Bus takes only valid UTF-8; a text that is not shows empty.
const char* text(const std::string& s) { return base::utf8::is_valid(s) ? s.c_str() : ""; }

void put_string(DBusMessageIter* it, const char* s) { dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &s); }

template <class Fill>
void put_variant(DBusMessageIter* it, const char* signature, Fill&& fill) {
  DBusMessageIter v;
  dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, signature, &v);
  fill(&v);
  dbus_message_iter_close_container(it, &v);
}

// One entry of an a{sv}.
template <class Fill>
void put_entry(DBusMessageIter* dict, const char* key, const char* signature, Fill&& fill) {
  DBusMessageIter e;
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
  put_string(&e, key);
  put_variant(&e, signature, std::forward<Fill>(fill));
  dbus_message_iter_close_container(dict, &e);
}

void put_basic(DBusMessageIter* it, int type, const void* value) { dbus_message_iter_append_basic(it, type, value); }

// Where a property's value goes: an entry of GetAll's a{sv}, or Get's lone variant.
struct Sink {
  DBusMessageIter* it;
  bool entries;
  bool wrote = false;
  template <class Fill>
  void put(const char* key, const char* signature, Fill&& fill) {
    if (entries) put_entry(it, key, signature, std::forward<Fill>(fill));
    else put_variant(it, signature, std::forward<Fill>(fill));
    wrote = true;
  }
};

// Whether a watcher holds the item: none runs, one was asked, one took it.
enum class Held : std::uint8_t { Unwatched, Registering, Registered };

class Bus {
 public:
  Bus(DBusConnection* c, std::string name, bool watched, std::optional<std::string> theme)
      : c_(c), name_(std::move(name)), theme_(std::move(theme)), held_(watched ? Held::Registering : Held::Unwatched) {}
  ~Bus() {
    stop_ = true;
    poke();
    if (thread_.joinable()) thread_.join();
    if (wake_ >= 0) ::close(wake_);
    dbus_connection_close(c_);
    dbus_connection_unref(c_);
  }

  bool start() {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0 || !dbus_connection_get_unix_fd(c_, &fd_)) return false;
    thread_ = std::thread([this] { serve(); });
    return true;
  }

  // Main thread: what to show now. A changed menu gets a new revision, and the desktop hears
  // of each change.
  void show(Shown next) {
    {
      std::lock_guard lock(mutex_);
      const bool menu = !same_items(next.menu.items, shown_.menu.items);
      next.revision = shown_.revision + (menu ? 1 : 0);
      layout_changed_ |= menu;
      icon_changed_ |= next.argb != shown_.argb || next.width != shown_.width || next.is_template != shown_.is_template;
      status_changed_ |= next.visible != shown_.visible;
      shown_ = std::move(next);
      ++refreshes_;
      refresh_asked_ = false;
    }
    refreshed_.notify_all();
    poke();
  }
  std::uint32_t revision() {
    std::lock_guard lock(mutex_);
    return shown_.revision;
  }
  // Main thread: whether the bus asked for the menu as it is now, and the picks since.
  bool take_refresh_ask() {
    std::lock_guard lock(mutex_);
    return refresh_asked_;
  }
  std::deque<std::pair<std::uint32_t, std::int64_t>> take_picks() {
    std::lock_guard lock(mutex_);
    return std::exchange(picks_, {});
  }
  bool registered() const { return held_.load() == Held::Registered; }
  // Whether a watcher runs and has not refused the item.
  bool watched() const { return held_.load() != Held::Unwatched; }
  // The desktop's style as the bus thread follows it.
  std::optional<bool> dark() const {
    std::lock_guard lock(style_mutex_);
    return style_is_dark(color_scheme_, theme_);
  }

 private:
  void poke() const {
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }
  void serve();
  void register_item();
  void ask_style();
  void set_held(Held held);
  void set_color_scheme(std::optional<std::uint32_t> scheme);
  void on_event(std::int32_t id, const char* event);
  void signal(const char* path, const char* iface, const char* member, const std::function<void(DBusMessageIter*)>& fill = {});
  void answer(DBusMessage* m);
  void reply_properties(DBusMessage* m, bool all);
  void put_item_property(Sink& out, const char* key, const Shown& s);
  void put_menu_property(Sink& out, const char* key, const Shown& s);
  void put_node(DBusMessageIter* it, const Shown& s, std::int32_t id, bool children);
  void put_node_properties(DBusMessageIter* it, const Shown& s, std::int32_t id);
  bool about_to_show();

  DBusConnection* c_;
  std::string name_;
  int fd_ = -1, wake_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_ = false;
  dbus_uint32_t register_serial_ = 0;
  dbus_uint32_t style_serial_ = 0;
  mutable std::mutex style_mutex_;
  std::optional<std::string> theme_;  // XSETTINGS', read once at the start
  std::optional<std::uint32_t> color_scheme_;  // the portal's, followed
  std::atomic<Held> held_;
  std::mutex mutex_;
  std::condition_variable refreshed_;
  Shown shown_;
  std::uint64_t refreshes_ = 0;
  bool refresh_asked_ = false;
  bool layout_changed_ = false, icon_changed_ = false, status_changed_ = false;
  std::deque<std::pair<std::uint32_t, std::int64_t>> picks_;  // revision, tag
};

void Bus::set_held(Held held) {
  if (held_.exchange(held) != held) run_loop::news();
}

// The portal's answer comes when it comes; the icon is inked again then.
void Bus::ask_style() {
  DBusMessage* call = dbus_message_new_method_call(PORTAL, PORTAL_PATH, PORTAL_SETTINGS, "Read");
  if (!call) return;
  const char* space = APPEARANCE;
  const char* key = COLOR_SCHEME;
  dbus_message_append_args(call, DBUS_TYPE_STRING, &space, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
  dbus_connection_send(c_, call, &style_serial_);
  dbus_message_unref(call);
}

void Bus::set_color_scheme(std::optional<std::uint32_t> scheme) {
  {
    std::lock_guard lock(style_mutex_);
    if (color_scheme_ == scheme) return;
    color_scheme_ = scheme;
  }
  {
    std::lock_guard lock(mutex_);
    icon_changed_ = true;
  }
  poke();
}

void Bus::register_item() {
  set_held(Held::Registering);
  DBusMessage* call = dbus_message_new_method_call(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                                   "RegisterStatusNotifierItem");
  if (!call) return;
  const char* service = name_.c_str();
  dbus_message_append_args(call, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID);
  dbus_connection_send(c_, call, &register_serial_);
  dbus_message_unref(call);
}

void Bus::signal(const char* path, const char* iface, const char* member,
                 const std::function<void(DBusMessageIter*)>& fill) {
  DBusMessage* m = dbus_message_new_signal(path, iface, member);
  if (!m) return;
  if (fill) {
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    fill(&it);
  }
  dbus_connection_send(c_, m, nullptr);
  dbus_message_unref(m);
}

void Bus::serve() {
  if (watched()) register_item();
  ask_style();
  while (!stop_) {
    bool layout = false, icon = false, status = false;
    std::uint32_t revision = 0;
    bool visible = true;
    {
      std::lock_guard lock(mutex_);
      layout = std::exchange(layout_changed_, false);
      icon = std::exchange(icon_changed_, false);
      status = std::exchange(status_changed_, false);
      revision = shown_.revision;
      visible = shown_.visible;
    }
    if (layout)
      signal(MENU_PATH, MENU_IFACE, "LayoutUpdated", [&](DBusMessageIter* it) {
        const std::int32_t parent = 0;
        put_basic(it, DBUS_TYPE_UINT32, &revision);
        put_basic(it, DBUS_TYPE_INT32, &parent);
      });
    if (icon) signal(ITEM_PATH, ITEM_IFACE, "NewIcon");
    if (status)
      signal(ITEM_PATH, ITEM_IFACE, "NewStatus", [&](DBusMessageIter* it) { put_string(it, visible ? "Active" : "Passive"); });
    dbus_connection_flush(c_);
    if (!dbus_connection_read_write(c_, 0)) break;  // the bus went away
    while (DBusMessage* m = dbus_connection_pop_message(c_)) {
      answer(m);
      dbus_message_unref(m);
    }
    dbus_connection_flush(c_);
    if (dbus_connection_get_dispatch_status(c_) == DBUS_DISPATCH_DATA_REMAINS) continue;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    ::poll(fds, 2, -1);
    if (fds[1].revents & POLLIN) {
      std::uint64_t n;
      (void)!::read(wake_, &n, sizeof n);
    }
  }
  set_held(Held::Unwatched);
}

// The menu as it is now: the main thread is asked and given a moment; the answer says
// whether the layout changed since the desktop last read it.
bool Bus::about_to_show() {
  std::unique_lock lock(mutex_);
  const std::uint32_t before = shown_.revision;
  const std::uint64_t seen = refreshes_;
  refresh_asked_ = true;
  lock.unlock();
  run_loop::news();
  lock.lock();
  refreshed_.wait_for(lock, REFRESH_PATIENCE, [&] { return refreshes_ != seen || stop_; });
  return shown_.revision != before;
}

void Bus::put_node_properties(DBusMessageIter* it, const Shown& s, std::int32_t id) {
  DBusMessageIter dict;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
  if (id == 0) {
    put_entry(&dict, "children-display", "s", [](DBusMessageIter* v) { put_string(v, "submenu"); });
  } else if (id > 0 && static_cast<std::size_t>(id) <= s.menu.items.size()) {
    const popup::Item& item = s.menu.items[static_cast<std::size_t>(id) - 1];
    if (item.kind == popup::Item::Kind::Separator) {
      put_entry(&dict, "type", "s", [](DBusMessageIter* v) { put_string(v, "separator"); });
    } else {
      put_entry(&dict, "label", "s", [&](DBusMessageIter* v) { put_string(v, text(item.title)); });
      const dbus_bool_t enabled = item.enabled;
      put_entry(&dict, "enabled", "b", [&](DBusMessageIter* v) { put_basic(v, DBUS_TYPE_BOOLEAN, &enabled); });
      // A check item says so with its mark off too; a header is a plain disabled item.
      if (item.checkable || item.checked) {
        const std::int32_t state = item.checked ? 1 : 0;
        put_entry(&dict, "toggle-type", "s", [](DBusMessageIter* v) { put_string(v, "checkmark"); });
        put_entry(&dict, "toggle-state", "i", [&](DBusMessageIter* v) { put_basic(v, DBUS_TYPE_INT32, &state); });
      }
    }
  }
  dbus_message_iter_close_container(it, &dict);
}

// A layout node (ia{sv}av): the root's children are the menu's entries, numbered from 1.
void Bus::put_node(DBusMessageIter* it, const Shown& s, std::int32_t id, bool children) {
  DBusMessageIter node, kids;
  dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &node);
  put_basic(&node, DBUS_TYPE_INT32, &id);
  put_node_properties(&node, s, id);
  dbus_message_iter_open_container(&node, DBUS_TYPE_ARRAY, "v", &kids);
  if (id == 0 && children)
    for (std::size_t i = 0; i < s.menu.items.size(); ++i)
      put_variant(&kids, "(ia{sv}av)",
                  [&](DBusMessageIter* v) { put_node(v, s, static_cast<std::int32_t>(i + 1), false); });
  dbus_message_iter_close_container(&node, &kids);
  dbus_message_iter_close_container(it, &node);
}

void Bus::put_item_property(Sink& out, const char* key, const Shown& s) {
  const auto str = [&](const char* value) { out.put(key, "s", [&](DBusMessageIter* v) { put_string(v, value); }); };
  const auto pixmaps = [&](bool with_icon) {
    out.put(key, "a(iiay)", [&](DBusMessageIter* v) {
      DBusMessageIter list;
      dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "(iiay)", &list);
      if (with_icon && s.width > 0) {
        DBusMessageIter one, bytes;
        const std::int32_t w = static_cast<std::int32_t>(s.width), h = static_cast<std::int32_t>(s.height);
        dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &one);
        put_basic(&one, DBUS_TYPE_INT32, &w);
        put_basic(&one, DBUS_TYPE_INT32, &h);
        dbus_message_iter_open_container(&one, DBUS_TYPE_ARRAY, "y", &bytes);
        const std::vector<std::uint8_t> argb = inked(s, dark());
        const std::uint8_t* data = argb.data();
        dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, static_cast<int>(argb.size()));
        dbus_message_iter_close_container(&one, &bytes);
        dbus_message_iter_close_container(&list, &one);
      }
      dbus_message_iter_close_container(v, &list);
    });
  };
  const std::string k = key;
  if (k == "Category") str("ApplicationStatus");
  else if (k == "Id") str("velloran");
  else if (k == "Title") str("Velloran");
  else if (k == "Status") str(s.visible ? "Active" : "Passive");
  else if (k == "IconName" || k == "OverlayIconName" || k == "AttentionIconName" || k == "AttentionMovieName" ||
           k == "IconThemePath")
    str("");
  else if (k == "IconPixmap") pixmaps(true);
  else if (k == "OverlayIconPixmap" || k == "AttentionIconPixmap") pixmaps(false);
  else if (k == "WindowId") {
    const std::int32_t none = 0;
    out.put(key, "i", [&](DBusMessageIter* v) { put_basic(v, DBUS_TYPE_INT32, &none); });
  } else if (k == "ItemIsMenu") {
    const dbus_bool_t yes = true;
    out.put(key, "b", [&](DBusMessageIter* v) { put_basic(v, DBUS_TYPE_BOOLEAN, &yes); });
  } else if (k == "Menu") {
    out.put(key, "o", [&](DBusMessageIter* v) {
      const char* path = MENU_PATH;
      put_basic(v, DBUS_TYPE_OBJECT_PATH, &path);
    });
  } else if (k == "ToolTip") {
    out.put(key, "(sa(iiay)ss)", [&](DBusMessageIter* v) {
      DBusMessageIter tip, none;
      dbus_message_iter_open_container(v, DBUS_TYPE_STRUCT, nullptr, &tip);
      put_string(&tip, "");
      dbus_message_iter_open_container(&tip, DBUS_TYPE_ARRAY, "(iiay)", &none);
      dbus_message_iter_close_container(&tip, &none);
      put_string(&tip, "Velloran");
      put_string(&tip, "");
      dbus_message_iter_close_container(v, &tip);
    });
  }
}

void Bus::put_menu_property(Sink& out, const char* key, const Shown& s) {
  const std::string k = key;
  if (k == "Version") {
    const std::uint32_t version = 3;
    out.put(key, "u", [&](DBusMessageIter* v) { put_basic(v, DBUS_TYPE_UINT32, &version); });
  } else if (k == "TextDirection") {
    out.put(key, "s", [&](DBusMessageIter* v) { put_string(v, s.menu.right_to_left ? "rtl" : "ltr"); });
  } else if (k == "Status") {
    out.put(key, "s", [](DBusMessageIter* v) { put_string(v, "normal"); });
  } else if (k == "IconThemePath") {
    out.put(key, "as", [](DBusMessageIter* v) {
      DBusMessageIter none;
      dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "s", &none);
      dbus_message_iter_close_container(v, &none);
    });
  }
}

constexpr const char* ITEM_PROPERTIES[] = {
    "Category",      "Id",         "Title",           "Status",           "WindowId",
    "IconThemePath", "IconName",   "IconPixmap",      "OverlayIconName",  "OverlayIconPixmap",
    "AttentionIconName", "AttentionIconPixmap", "AttentionMovieName", "ToolTip", "ItemIsMenu", "Menu"};
constexpr const char* MENU_PROPERTIES[] = {"Version", "TextDirection", "Status", "IconThemePath"};

void Bus::reply_properties(DBusMessage* m, bool all) {
  const char* iface = nullptr;
  const char* name = nullptr;
  const bool read = all ? dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_INVALID)
                        : dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name,
                                                DBUS_TYPE_INVALID);
  const bool item = std::strcmp(dbus_message_get_path(m), ITEM_PATH) == 0;
  const char* expected = item ? ITEM_IFACE : MENU_IFACE;
  if (!read || std::strcmp(iface, expected) != 0) {
    DBusMessage* error = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_INTERFACE, "no such interface");
    dbus_connection_send(c_, error, nullptr);
    dbus_message_unref(error);
    return;
  }
  Shown s;
  {
    std::lock_guard lock(mutex_);
    s = shown_;
  }
  DBusMessage* reply = dbus_message_new_method_return(m);
  DBusMessageIter it, dict;
  dbus_message_iter_init_append(reply, &it);
  bool known = true;
  if (all) {
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    Sink out{&dict, true};
    if (item)
      for (const char* p : ITEM_PROPERTIES) put_item_property(out, p, s);
    else
      for (const char* p : MENU_PROPERTIES) put_menu_property(out, p, s);
    dbus_message_iter_close_container(&it, &dict);
  } else {
    Sink out{&it, false};
    if (item) put_item_property(out, name, s);
    else put_menu_property(out, name, s);
    known = out.wrote;
  }
  if (!known) {
    dbus_message_unref(reply);
    reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
  }
  dbus_connection_send(c_, reply, nullptr);
  dbus_message_unref(reply);
}

constexpr const char* INTROSPECTION =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
    "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.kde.StatusNotifierItem\">\n"
    "  <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"WindowId\" type=\"i\" access=\"read\"/>\n"
    "  <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
    "  <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"Menu\" type=\"o\" access=\"read\"/>\n"
    "  <method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/><arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>\n"
    "  <signal name=\"NewIcon\"/>\n"
    "  <signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>\n"
    " </interface>\n"
    " <interface name=\"com.canonical.dbusmenu\">\n"
    "  <property name=\"Version\" type=\"u\" access=\"read\"/>\n"
    "  <property name=\"TextDirection\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <method name=\"GetLayout\"><arg type=\"i\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/><arg type=\"(ia{sv}av)\" direction=\"out\"/></method>\n"
    "  <method name=\"GetGroupProperties\"><arg type=\"ai\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/><arg type=\"a(ia{sv})\" direction=\"out\"/></method>\n"
    "  <method name=\"Event\"><arg type=\"i\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"v\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/></method>\n"
    "  <method name=\"EventGroup\"><arg type=\"a(isvu)\" direction=\"in\"/><arg type=\"ai\" direction=\"out\"/></method>\n"
    "  <method name=\"AboutToShow\"><arg type=\"i\" direction=\"in\"/><arg type=\"b\" direction=\"out\"/></method>\n"
    "  <method name=\"AboutToShowGroup\"><arg type=\"ai\" direction=\"in\"/><arg type=\"ai\" direction=\"out\"/><arg type=\"ai\" direction=\"out\"/></method>\n"
    "  <signal name=\"LayoutUpdated\"><arg type=\"u\"/><arg type=\"i\"/></signal>\n"
    " </interface>\n"
    "</node>\n";

void Bus::answer(DBusMessage* m) {
  const int type = dbus_message_get_type(m);
  if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
    const dbus_uint32_t serial = dbus_message_get_reply_serial(m);
    if (register_serial_ != 0 && serial == register_serial_) {
      // A watcher that refuses the item leaves it to the meanwhile icon.
      set_held(type == DBUS_MESSAGE_TYPE_METHOD_RETURN ? Held::Registered : Held::Unwatched);
      register_serial_ = 0;
    } else if (style_serial_ != 0 && serial == style_serial_) {
      style_serial_ = 0;
      DBusMessageIter it;
      if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN && dbus_message_iter_init(m, &it)) set_color_scheme(read_u32(&it));
    }
    return;
  }
  if (type == DBUS_MESSAGE_TYPE_SIGNAL) {
    // A watcher that starts (again) holds none of the items before it.
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged") &&
        dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner, DBUS_TYPE_STRING,
                              &new_owner, DBUS_TYPE_INVALID)) {
      if (std::strcmp(name, WATCHER) == 0) {
        register_serial_ = 0;
        if (*new_owner) register_item();
        else set_held(Held::Unwatched);
      } else if (std::strcmp(name, PORTAL) == 0 && *new_owner) {
        ask_style();
      }
    } else if (dbus_message_is_signal(m, PORTAL_SETTINGS, "SettingChanged")) {
      const char* space = nullptr;
      const char* key = nullptr;
      DBusMessageIter it;
      if (dbus_message_iter_init(m, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
        dbus_message_iter_get_basic(&it, &space);
        if (dbus_message_iter_next(&it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
          dbus_message_iter_get_basic(&it, &key);
          if (std::strcmp(space, APPEARANCE) == 0 && std::strcmp(key, COLOR_SCHEME) == 0 && dbus_message_iter_next(&it))
            set_color_scheme(read_u32(&it));
        }
      }
    }
    return;
  }
  if (type != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
  const char* path = dbus_message_get_path(m);
  const bool item = path && std::strcmp(path, ITEM_PATH) == 0;
  const bool menu = path && std::strcmp(path, MENU_PATH) == 0;
  DBusMessage* reply = nullptr;
  if (!item && !menu) {
    reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
  } else if (dbus_message_is_method_call(m, DBUS_INTERFACE_INTROSPECTABLE, "Introspect")) {
    reply = dbus_message_new_method_return(m);
    const char* xml = INTROSPECTION;
    dbus_message_append_args(reply, DBUS_TYPE_STRING, &xml, DBUS_TYPE_INVALID);
  } else if (dbus_message_is_method_call(m, PROPERTIES, "Get")) {
    reply_properties(m, false);
    return;
  } else if (dbus_message_is_method_call(m, PROPERTIES, "GetAll")) {
    reply_properties(m, true);
    return;
  } else if (item && (dbus_message_is_method_call(m, ITEM_IFACE, "Activate") ||
                      dbus_message_is_method_call(m, ITEM_IFACE, "SecondaryActivate") ||
                      dbus_message_is_method_call(m, ITEM_IFACE, "ContextMenu") ||
                      dbus_message_is_method_call(m, ITEM_IFACE, "Scroll"))) {
    // The item is its menu: the desktop opens it from the menu's layout.
    reply = dbus_message_new_method_return(m);
  } else if (menu && dbus_message_is_method_call(m, MENU_IFACE, "GetLayout")) {
    std::int32_t parent = 0, depth = -1;
    if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_INT32, &parent, DBUS_TYPE_INT32, &depth, DBUS_TYPE_INVALID)) {
      reply = dbus_message_new_error(m, DBUS_ERROR_INVALID_ARGS, "GetLayout takes (i, i, as)");
    } else {
      Shown s;
      {
        std::lock_guard lock(mutex_);
        s = shown_;
      }
      reply = dbus_message_new_method_return(m);
      DBusMessageIter it;
      dbus_message_iter_init_append(reply, &it);
      put_basic(&it, DBUS_TYPE_UINT32, &s.revision);
      const bool known = parent >= 0 && static_cast<std::size_t>(parent) <= s.menu.items.size();
      put_node(&it, s, known ? parent : 0, depth != 0);
    }
  } else if (menu && dbus_message_is_method_call(m, MENU_IFACE, "GetGroupProperties")) {
    Shown s;
    {
      std::lock_guard lock(mutex_);
      s = shown_;
    }
    std::vector<std::int32_t> ids;
    DBusMessageIter args, list;
    if (dbus_message_iter_init(m, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
      dbus_message_iter_recurse(&args, &list);
      for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_INT32; dbus_message_iter_next(&list)) {
        std::int32_t id = 0;
        dbus_message_iter_get_basic(&list, &id);
        ids.push_back(id);
      }
    }
    if (ids.empty())
      for (std::size_t i = 0; i <= s.menu.items.size(); ++i) ids.push_back(static_cast<std::int32_t>(i));
    reply = dbus_message_new_method_return(m);
    DBusMessageIter it, out;
    dbus_message_iter_init_append(reply, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(ia{sv})", &out);
    for (const std::int32_t id : ids) {
      if (id < 0 || static_cast<std::size_t>(id) > s.menu.items.size()) continue;
      DBusMessageIter one;
      dbus_message_iter_open_container(&out, DBUS_TYPE_STRUCT, nullptr, &one);
      put_basic(&one, DBUS_TYPE_INT32, &id);
      put_node_properties(&one, s, id);
      dbus_message_iter_close_container(&out, &one);
    }
    dbus_message_iter_close_container(&it, &out);
  } else if (menu && dbus_message_is_method_call(m, MENU_IFACE, "Event")) {
    DBusMessageIter args;
    std::int32_t id = -1;
    const char* event = "";
    if (dbus_message_iter_init(m, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_INT32) {
      dbus_message_iter_get_basic(&args, &id);
      if (dbus_message_iter_next(&args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING)
        dbus_message_iter_get_basic(&args, &event);
    }
    on_event(id, event);
    reply = dbus_message_new_method_return(m);
  } else if (menu && dbus_message_is_method_call(m, MENU_IFACE, "EventGroup")) {
    // Panels that batch their events (xfce4-panel) send every click this way: each (id,
    // event, data, time) as Event would, the ids that name no item answered back.
    std::vector<std::int32_t> unknown;
    DBusMessageIter args, list;
    if (dbus_message_iter_init(m, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
      dbus_message_iter_recurse(&args, &list);
      for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&list)) {
        DBusMessageIter one;
        dbus_message_iter_recurse(&list, &one);
        std::int32_t id = -1;
        const char* event = "";
        if (dbus_message_iter_get_arg_type(&one) != DBUS_TYPE_INT32) continue;
        dbus_message_iter_get_basic(&one, &id);
        if (dbus_message_iter_next(&one) && dbus_message_iter_get_arg_type(&one) == DBUS_TYPE_STRING)
          dbus_message_iter_get_basic(&one, &event);
        std::size_t count = 0;
        {
          std::lock_guard lock(mutex_);
          count = shown_.menu.items.size();
        }
        if (id < 0 || static_cast<std::size_t>(id) > count) unknown.push_back(id);
        else on_event(id, event);
      }
    }
    reply = dbus_message_new_method_return(m);
    DBusMessageIter it, errors;
    dbus_message_iter_init_append(reply, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "i", &errors);
    for (const std::int32_t id : unknown) put_basic(&errors, DBUS_TYPE_INT32, &id);
    dbus_message_iter_close_container(&it, &errors);
  } else if (menu && dbus_message_is_method_call(m, MENU_IFACE, "AboutToShow")) {
    const dbus_bool_t changed = about_to_show();
    reply = dbus_message_new_method_return(m);
    dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &changed, DBUS_TYPE_INVALID);
  } else if (menu && dbus_message_is_method_call(m, MENU_IFACE, "AboutToShowGroup")) {
    // The menu is read again once for the group; a change updates the root, whose layout
    // holds every entry.
    std::vector<std::int32_t> ids;
    DBusMessageIter args, list;
    if (dbus_message_iter_init(m, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
      dbus_message_iter_recurse(&args, &list);
      for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_INT32; dbus_message_iter_next(&list)) {
        std::int32_t id = 0;
        dbus_message_iter_get_basic(&list, &id);
        ids.push_back(id);
      }
    }
    const bool changed = about_to_show();
    std::size_t count = 0;
    {
      std::lock_guard lock(mutex_);
      count = shown_.menu.items.size();
    }
    reply = dbus_message_new_method_return(m);
    DBusMessageIter it, updates, errors;
    dbus_message_iter_init_append(reply, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "i", &updates);
    const std::int32_t root = 0;
    if (changed) put_basic(&updates, DBUS_TYPE_INT32, &root);
    dbus_message_iter_close_container(&it, &updates);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "i", &errors);
    for (const std::int32_t id : ids)
      if (id < 0 || static_cast<std::size_t>(id) > count) put_basic(&errors, DBUS_TYPE_INT32, &id);
    dbus_message_iter_close_container(&it, &errors);
  } else {
    reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
  }
  if (reply && !dbus_message_get_no_reply(m)) dbus_connection_send(c_, reply, nullptr);
  if (reply) dbus_message_unref(reply);
}

// A click on an entry is a pick of the item it shows; other events change nothing.
void Bus::on_event(std::int32_t id, const char* event) {
  if (std::strcmp(event, "clicked") != 0) return;
  bool picked = false;
  {
    std::lock_guard lock(mutex_);
    if (id > 0 && static_cast<std::size_t>(id) <= shown_.menu.items.size()) {
      const popup::Item& entry = shown_.menu.items[static_cast<std::size_t>(id) - 1];
      if (entry.kind == popup::Item::Kind::Action && entry.enabled) {
        picks_.emplace_back(shown_.revision, entry.tag);
        picked = true;
      }
    }
  }
  if (picked) run_loop::news();
}

// The button's look as the icon's pixels; a template image's ink is the bus thread's to put in.
Shown look_of(mb::StatusItem& item) {
  Shown s;
  s.visible = item.visible();
  if (const auto& menu = item.menu()) s.menu = tray_menu(*menu);
  const mb::Button* button = item.button();
  if (!button) return s;
  const mb::Image image = tray_image(*button);
  if (image.width <= 0 || image.height <= 0) return s;
  const mb::Pixels drawn = mb::rasterize(image, ICON_SCALE);
  s.width = drawn.width;
  s.height = drawn.height;
  s.is_template = image.is_template;
  s.argb.resize(drawn.rgba.size());
  for (std::size_t i = 0; i + 3 < drawn.rgba.size(); i += 4) {
    const auto a = static_cast<std::uint8_t>(std::lround(drawn.rgba[i + 3] * std::clamp(button->alpha(), 0.0, 1.0)));
    s.argb[i] = a;
    for (int k = 0; k < 3; ++k) s.argb[i + 1 + k] = image.is_template ? 0 : drawn.rgba[i + k];
  }
  return s;
}

class NotifierIcon final : public TrayIcon {
 public:
  NotifierIcon(std::shared_ptr<mb::StatusItem> item, std::unique_ptr<Bus> bus, Meanwhile meanwhile)
      : item_(std::move(item)), bus_(std::move(bus)), meanwhile_(std::move(meanwhile)) {}
  ~NotifierIcon() override {
    item_->on_change = nullptr;
    fallback_.reset();
    item_->on_change = nullptr;
    timer_.cancel();
  }
  void start() {
    item_->on_change = [this] { follow(); };
    follow();
    place();
    // Held until the bus brings news of a pick, of a menu about to show or of the watcher.
    timer_ = run_loop::repeating(
        std::chrono::hours(1), [this] { answer(); }, [] { return std::optional<base::Duration>(std::chrono::hours(1)); });
  }
  bool docked() const override { return bus_->registered() || (fallback_ && fallback_->docked()); }
  std::uint64_t window() const override { return fallback_ ? fallback_->window() : 0; }
  std::uint64_t paints() const override { return paints_; }

 private:
  void follow() {
    bus_->show(look_of(*item_));
    ++paints_;
  }
  // The meanwhile icon while no watcher holds the item, never both: a panel that hosts both
  // kinds would show it twice.
  void place() {
    if (!meanwhile_) return;
    const bool wanted = !bus_->watched();
    if (wanted == static_cast<bool>(fallback_)) return;
    item_->on_change = [this] { follow(); };
    if (!wanted) {
      fallback_.reset();  // takes the item's on_change with it
      item_->on_change = [this] { follow(); };
      return;
    }
    fallback_ = meanwhile_();
    if (!fallback_) return;
    // The item changes both icons.
    item_->on_change = [this, theirs = std::move(item_->on_change)] {
      follow();
      if (theirs) theirs();
    };
  }
  void answer() {
    place();
    if (bus_->take_refresh_ask()) follow();
    const std::uint32_t revision = bus_->revision();
    for (const auto& [at, tag] : bus_->take_picks()) {
      const std::shared_ptr<mb::Menu> menu = item_->menu();
      // A pick from a layout the menu has since left names nothing.
      if (!menu || at != revision || tag < 0 || static_cast<std::size_t>(tag) >= menu->items().size()) continue;
      (void)menu->items()[static_cast<std::size_t>(tag)]->perform();
    }
  }

  std::shared_ptr<mb::StatusItem> item_;
  std::unique_ptr<Bus> bus_;
  Meanwhile meanwhile_;
  std::unique_ptr<TrayIcon> fallback_;
  run_loop::Timer timer_;
  std::uint64_t paints_ = 0;
};

}  // namespace

std::optional<bool> style_is_dark(std::optional<std::uint32_t> color_scheme, std::optional<std::string_view> theme_name) {
  if (color_scheme == 1) return true;
  if (color_scheme == 2) return false;
  if (!theme_name || theme_name->empty()) return std::nullopt;
  std::string lower(*theme_name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("dark") != std::string::npos;
}

std::expected<std::unique_ptr<TrayIcon>, std::string> show_as_notifier_item(std::shared_ptr<mb::StatusItem> item,
                                                                             Meanwhile meanwhile) {
  if (!item) return std::unexpected(std::string("no status item to show"));
  const auto address = session_bus::address();
  if (!address) return std::unexpected(std::string("no session bus"));
  static const bool threads = dbus_threads_init_default() != 0;
  (void)threads;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* c = dbus_connection_open_private(address->c_str(), &error);
  const auto fail = [&](std::string why) -> std::unexpected<std::string> {
    if (dbus_error_is_set(&error)) {
      why += ": ";
      why += error.message;
    }
    dbus_error_free(&error);
    if (c) {
      dbus_connection_close(c);
      dbus_connection_unref(c);
    }
    return std::unexpected(std::move(why));
  };
  if (!c) return fail("the session bus cannot be reached");
  dbus_connection_set_exit_on_disconnect(c, false);
  if (!dbus_bus_register(c, &error)) return fail("the session bus refused us");
  const bool watched = dbus_bus_name_has_owner(c, WATCHER, &error);
  if (dbus_error_is_set(&error)) return fail("the session bus cannot be asked for its watcher");
  static std::atomic<int> count{0};
  const std::string name =
      "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(count.fetch_add(1) + 1);
  if (dbus_bus_request_name(c, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
    return fail("the item's name is taken");
  dbus_bus_add_match(c,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                     &error);
  if (dbus_error_is_set(&error)) return fail("the watcher cannot be followed");
  // The desktop's style: the portal's now and when it changes, the XSETTINGS theme's as it is now.
  dbus_bus_add_match(c,
                     "type='signal',interface='org.freedesktop.portal.Settings',member='SettingChanged',"
                     "path='/org/freedesktop/portal/desktop',arg0='org.freedesktop.appearance'",
                     &error);
  dbus_bus_add_match(c,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg0='org.freedesktop.portal.Desktop'",
                     &error);
  if (dbus_error_is_set(&error)) return fail("the desktop's style cannot be followed");
  auto bus = std::make_unique<Bus>(c, name, watched, xsettings_theme_name());
  c = nullptr;  // the bus owns it now
  bus->show(look_of(*item));
  if (!bus->start()) return std::unexpected(std::string("the item's bus thread cannot be woken"));
  auto icon = std::make_unique<NotifierIcon>(std::move(item), std::move(bus), std::move(meanwhile));
  icon->start();
  return icon;
}

}  // namespace platform::ui::x11
