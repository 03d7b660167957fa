// The status item on a session bus of the test's own: a watcher of our own takes its
// registration (now, or when it starts later), a settings portal of our own gives the
// desktop's style, and a panel's questions (properties, the menu's layout, clicks alone and in
// groups) are asked from another connection as a desktop would.
#include <platform/app_delegate.hpp>
#include <base/clock.hpp>
#include <platform/ui/notifier_item.hpp>
#include <platform/ui/run_loop.hpp>

#include <gtest/gtest.h>

#include "../own_session_bus.hpp"

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

namespace mb = platform::menu_bar;

// A dbus-daemon of the test's own, for as long as the fixture lives.
class OwnBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::system("command -v dbus-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    bus_.emplace();
    address_ = bus_->address;
    ASSERT_FALSE(address_.empty()) << "dbus-daemon did not start";
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    // The style comes from the portal of the case alone, not an X display's settings.
    if (const char* old = std::getenv("DISPLAY")) display_ = old;
    ::unsetenv("DISPLAY");
  }
  void TearDown() override {
    if (saved_) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (display_) ::setenv("DISPLAY", display_->c_str(), 1);
    bus_.reset();
  }
  DBusConnection* connect() const {
    DBusConnection* c = dbus_connection_open_private(address_.c_str(), nullptr);
    if (c && !dbus_bus_register(c, nullptr)) {
      dbus_connection_close(c);
      dbus_connection_unref(c);
      return nullptr;
    }
    return c;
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

  std::string address_;

 private:
  std::optional<platform_test::OwnSessionBus> bus_;
  std::optional<std::string> saved_, display_;
};

// A peer that owns a well-known name and answers the calls made to it from a thread of its
// own; it gives the name up when dropped.
class Peer {
 public:
  virtual ~Peer() = default;

 protected:
  Peer(DBusConnection* c, const char* name) : c_(c) {
    dbus_bus_request_name(c_, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
  }
  // Subclasses start the thread once they are whole, and stop it before their members go.
  void start() {
    thread_ = std::thread([this] {
      while (!stop_ && dbus_connection_read_write(c_, 20)) {
        while (DBusMessage* m = dbus_connection_pop_message(c_)) {
          if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
            DBusMessage* reply = answer(m);
            dbus_connection_send(c_, reply, nullptr);
            dbus_message_unref(reply);
          }
          dbus_message_unref(m);
        }
      }
    });
  }
  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    dbus_connection_close(c_);
    dbus_connection_unref(c_);
  }
  virtual DBusMessage* answer(DBusMessage* m) = 0;
  DBusConnection* c_;

 private:
  std::thread thread_;
  std::atomic<bool> stop_ = false;
};

// Owns the watcher's name and keeps the services that register.
class Watcher final : public Peer {
 public:
  explicit Watcher(DBusConnection* c) : Peer(c, "org.kde.StatusNotifierWatcher") { start(); }
  ~Watcher() override { stop(); }
  std::vector<std::string> services() {
    std::lock_guard lock(mutex_);
    return services_;
  }

 private:
  DBusMessage* answer(DBusMessage* m) override {
    const char* service = nullptr;
    if (dbus_message_is_method_call(m, "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem") &&
        dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID)) {
      std::lock_guard lock(mutex_);
      services_.emplace_back(service);
    }
    return dbus_message_new_method_return(m);
  }
  std::mutex mutex_;
  std::vector<std::string> services_;
};

// The settings portal: the appearance's "color-scheme" as Read gives it (a variant in a
// variant), and SettingChanged when it changes.
class Portal final : public Peer {
 public:
  Portal(DBusConnection* c, std::uint32_t scheme) : Peer(c, "org.freedesktop.portal.Desktop"), scheme_(scheme) {
    start();
  }
  ~Portal() override { stop(); }
  void change(std::uint32_t scheme) {
    scheme_ = scheme;
    DBusMessage* m = dbus_message_new_signal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                             "SettingChanged");
    DBusMessageIter it, v;
    dbus_message_iter_init_append(m, &it);
    const char* space = "org.freedesktop.appearance";
    const char* key = "color-scheme";
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &space);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "u", &v);
    dbus_message_iter_append_basic(&v, DBUS_TYPE_UINT32, &scheme);
    dbus_message_iter_close_container(&it, &v);
    // The peer's thread writes it out at its next turn: a flush from here would wait for that
    // thread to let go of the connection, which it takes again at once, for ever at worst.
    dbus_connection_send(c_, m, nullptr);
    dbus_message_unref(m);
  }

 private:
  DBusMessage* answer(DBusMessage* m) override {
    const char* space = nullptr;
    const char* key = nullptr;
    if (!dbus_message_is_method_call(m, "org.freedesktop.portal.Settings", "Read") ||
        !dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &space, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID) ||
        std::string(space) != "org.freedesktop.appearance" || std::string(key) != "color-scheme")
      return dbus_message_new_error(m, "org.freedesktop.portal.Error.NotFound", "no such setting");
    DBusMessage* reply = dbus_message_new_method_return(m);
    DBusMessageIter it, outer, inner;
    dbus_message_iter_init_append(reply, &it);
    const std::uint32_t scheme = scheme_;
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "v", &outer);
    dbus_message_iter_open_container(&outer, DBUS_TYPE_VARIANT, "u", &inner);
    dbus_message_iter_append_basic(&inner, DBUS_TYPE_UINT32, &scheme);
    dbus_message_iter_close_container(&outer, &inner);
    dbus_message_iter_close_container(&it, &outer);
    return reply;
  }
  std::atomic<std::uint32_t> scheme_;
};

// A value read back from a reply, as far as these tests look at it.
struct Value {
  std::variant<std::monostate, std::string, bool, std::int64_t> basic;
  std::vector<Value> items;  // of an array, struct or variant
  std::string bytes;         // of an array of bytes
};

Value read_value(DBusMessageIter* it) {
  Value v;
  const int type = dbus_message_iter_get_arg_type(it);
  if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) {
    const char* s = nullptr;
    dbus_message_iter_get_basic(it, &s);
    v.basic = std::string(s);
  } else if (type == DBUS_TYPE_BOOLEAN) {
    dbus_bool_t b = false;
    dbus_message_iter_get_basic(it, &b);
    v.basic = b != 0;
  } else if (type == DBUS_TYPE_INT32 || type == DBUS_TYPE_UINT32) {
    std::int32_t i = 0;
    dbus_message_iter_get_basic(it, &i);
    v.basic = std::int64_t{type == DBUS_TYPE_UINT32 ? static_cast<std::int64_t>(static_cast<std::uint32_t>(i)) : i};
  } else if (type == DBUS_TYPE_ARRAY && dbus_message_iter_get_element_type(it) == DBUS_TYPE_BYTE) {
    DBusMessageIter sub;
    dbus_message_iter_recurse(it, &sub);
    const unsigned char* data = nullptr;
    int n = 0;
    dbus_message_iter_get_fixed_array(&sub, &data, &n);
    v.bytes.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  } else if (type == DBUS_TYPE_ARRAY || type == DBUS_TYPE_STRUCT || type == DBUS_TYPE_VARIANT ||
             type == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter sub;
    dbus_message_iter_recurse(it, &sub);
    for (; dbus_message_iter_get_arg_type(&sub) != DBUS_TYPE_INVALID; dbus_message_iter_next(&sub))
      v.items.push_back(read_value(&sub));
  }
  return v;
}

// An a{sv} as a map.
std::map<std::string, Value> dict_of(const Value& v) {
  std::map<std::string, Value> out;
  for (const Value& entry : v.items)
    if (entry.items.size() == 2) out[std::get<std::string>(entry.items[0].basic)] = entry.items[1].items.at(0);
  return out;
}

// Calls a method and reads its reply's arguments; none on an error.
std::optional<std::vector<Value>> call(DBusConnection* c, const std::string& service, const char* path,
                                       const char* iface, const char* method,
                                       const std::function<void(DBusMessageIter*)>& args = {}) {
  DBusMessage* m = dbus_message_new_method_call(service.c_str(), path, iface, method);
  if (args) {
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    args(&it);
  }
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(c, m, 5000, nullptr);
  dbus_message_unref(m);
  if (!reply) return std::nullopt;
  std::vector<Value> out;
  DBusMessageIter it;
  if (dbus_message_iter_init(reply, &it))
    for (; dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_INVALID; dbus_message_iter_next(&it))
      out.push_back(read_value(&it));
  dbus_message_unref(reply);
  return out;
}

std::map<std::string, Value> item_properties(DBusConnection* c, const std::string& service) {
  auto reply = call(c, service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                    [](DBusMessageIter* it) {
                      const char* iface = "org.kde.StatusNotifierItem";
                      dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &iface);
                    });
  return reply && !reply->empty() ? dict_of(reply->front()) : std::map<std::string, Value>{};
}

// The icon's pixels as a panel reads them: width, height and ARGB bytes.
struct Pixmap {
  std::int64_t width = 0, height = 0;
  std::string argb;
  // Alpha and the red channel (the ink is grey) at a pixel.
  std::pair<unsigned, unsigned> at(std::int64_t x, std::int64_t y) const {
    const auto i = static_cast<std::size_t>((y * width + x) * 4);
    return {static_cast<unsigned char>(argb[i]), static_cast<unsigned char>(argb[i + 1])};
  }
};
Pixmap icon_of(DBusConnection* c, const std::string& service) {
  auto props = item_properties(c, service);
  Pixmap out;
  if (!props.contains("IconPixmap") || props["IconPixmap"].items.empty()) return out;
  const Value& one = props["IconPixmap"].items[0];
  out.width = std::get<std::int64_t>(one.items.at(0).basic);
  out.height = std::get<std::int64_t>(one.items.at(1).basic);
  out.argb = one.items.at(2).bytes;
  return out;
}

// The menu's entries as a panel reads them: (id, label or "-" for a separator).
std::vector<std::pair<std::int64_t, std::string>> layout(DBusConnection* c, const std::string& service) {
  auto reply = call(c, service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", [](DBusMessageIter* it) {
    const std::int32_t parent = 0, depth = -1;
    dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &parent);
    dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &depth);
    DBusMessageIter names;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "s", &names);
    dbus_message_iter_close_container(it, &names);
  });
  std::vector<std::pair<std::int64_t, std::string>> out;
  if (!reply || reply->size() != 2) return out;
  const Value& root = (*reply)[1];
  for (const Value& child : root.items.at(2).items) {
    const Value& node = child.items.at(0);
    const auto props = dict_of(node.items.at(1));
    std::string label = "-";
    if (!props.contains("type")) label = std::get<std::string>(props.at("label").basic);
    if (props.contains("toggle-type")) {
      EXPECT_EQ(std::get<std::string>(props.at("toggle-type").basic), "checkmark") << label;
      label += std::get<std::int64_t>(props.at("toggle-state").basic) == 1 ? " (checked)" : " (unchecked)";
    }
    if (props.contains("enabled") && !std::get<bool>(props.at("enabled").basic)) label += " (disabled)";
    out.emplace_back(std::get<std::int64_t>(node.items.at(0).basic), label);
  }
  return out;
}

// A target that counts each pick by its title.
struct Picks {
  std::vector<std::string> titles;
  platform::appkit::Class* cls = nullptr;
  std::unique_ptr<platform::appkit::Object> target;
  Picks() {
    auto& runtime = platform::appkit::Runtime::shared();
    // A class of its own for each case's target.
    static int count = 0;
    cls = runtime.define("NotifierTestTarget" + std::to_string(++count), runtime.root());
    cls->add_method("pick:", "v@:@", [this](platform::appkit::Object&, std::span<const platform::appkit::Argument> args) {
      if (!args.empty())
        if (auto* const* sender = std::get_if<platform::appkit::Object*>(&args[0]))
          titles.push_back(static_cast<mb::MenuItem*>(*sender)->title);
      return 0ull;
    });
    target = std::make_unique<platform::appkit::Object>(cls);
  }
  std::shared_ptr<mb::MenuItem> item(const char* title) {
    auto entry = mb::MenuItem::make(title, "pick:", "");
    entry->target = target.get();
    return entry;
  }
};

mb::Image block(double width) {
  return mb::Image::drawn(width, 16, true, [&](mb::Canvas& c) { c.fill_rounded_rect({0.5, 2.5, width - 1, 11}, 2.5); });
}

using NotifierItem = OwnBus;

// Stands in for the system tray's icon, which takes the item's changes as the real one does.
struct MeanwhileTray final : platform::ui::x11::TrayIcon {
  mb::StatusItem& item;
  int& alive;
  int& changes;
  MeanwhileTray(mb::StatusItem& i, int& a, int& c) : item(i), alive(a), changes(c) {
    ++alive;
    item.on_change = [this] { ++changes; };
  }
  ~MeanwhileTray() override {
    item.on_change = nullptr;
    --alive;
  }
  bool docked() const override { return true; }
  std::uint64_t window() const override { return 77; }
  std::uint64_t paints() const override { return 0; }
};

// Without a watcher the tray's icon shows the item; a watcher that starts later takes it (and
// the tray's icon goes, so a panel with both shows it once), and when the watcher ends the
// tray's icon comes back.
TEST_F(NotifierItem, AWatcherThatStartsLaterTakesTheItemFromTheTrayAndGivesItBack) {
  Picks picks;
  auto item = std::make_shared<mb::StatusItem>(true);
  auto menu = std::make_shared<mb::Menu>("Velloran");
  menu->add(picks.item("Settings..."));
  item->set_menu(menu);
  item->button()->set_image(block(20));
  int alive = 0, changes = 0, made = 0;
  auto shown = platform::ui::x11::show_as_notifier_item(item, [&]() -> std::unique_ptr<platform::ui::x11::TrayIcon> {
    ++made;
    return std::make_unique<MeanwhileTray>(*item, alive, changes);
  });
  ASSERT_TRUE(shown) << shown.error();
  auto& icon = **shown;
  EXPECT_EQ(alive, 1) << "no watcher: the tray's icon at once";
  EXPECT_TRUE(icon.docked());
  EXPECT_EQ(icon.window(), 77u);
  {
    SCOPED_TRACE("a change reaches both the bus and the tray's icon");
    const std::uint64_t before = icon.paints();
    item->button()->set_image(block(24));
    EXPECT_GT(icon.paints(), before);
    EXPECT_EQ(changes, 1);
  }
  DBusConnection* panel = connect();
  ASSERT_NE(panel, nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the first watcher" : "a watcher that starts again");
    std::optional<Watcher> watcher(std::in_place, connect());
    ASSERT_TRUE(wait_for([&] { return !watcher->services().empty() && icon.docked() && alive == 0; }))
        << "the late watcher never took the item";
    EXPECT_EQ(icon.window(), 0u);
    const std::string service = watcher->services().front();
    EXPECT_EQ(layout(panel, service).front().second, "Settings...");
    const std::uint64_t before = icon.paints();
    item->button()->set_image(block(20 + round));
    EXPECT_GT(icon.paints(), before) << "the bus still follows the item";
    watcher.reset();
    ASSERT_TRUE(wait_for([&] { return alive == 1; })) << "the tray's icon did not come back";
  }
  EXPECT_EQ(made, 3);
  shown->reset();
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(item->on_change) << "nothing left behind in the item";
  dbus_connection_close(panel);
  dbus_connection_unref(panel);
}

// A template icon is drawn in the ink of the desktop's style: dark on a light style, light on
// a dark one, following the portal's changes; with no style known, light ink edged in dark.
TEST_F(NotifierItem, TheIconsInkFollowsTheDesktopsLightOrDarkStyle) {
  Watcher watcher(connect());
  DBusConnection* panel = connect();
  ASSERT_NE(panel, nullptr);
  constexpr unsigned LIGHT = 0xF2, DARK = 0x1E;
  struct Case {
    const char* name;
    std::optional<std::uint32_t> scheme;  // the portal's, none for no portal
    unsigned ink;                         // in the block's middle
    bool edged;                           // dark ink round the light
    std::optional<std::uint32_t> then;    // the portal's change
    unsigned then_ink;
  };
  const Case cases[] = {
      {"a light style", 2, DARK, false, 1, LIGHT},
      {"a dark style", 1, LIGHT, false, 2, DARK},
      {"a portal with no preference", 0, LIGHT, true, std::nullopt, 0},
      {"no portal", std::nullopt, LIGHT, true, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Portal> portal;
    if (c.scheme) portal.emplace(connect(), *c.scheme);
    auto item = std::make_shared<mb::StatusItem>(true);
    mb::Image glyph = block(20);
    glyph.is_template = true;  // as the paused glyph and the layouts are
    item->button()->set_image(glyph);
    const std::size_t before = watcher.services().size();
    auto shown = platform::ui::x11::show_as_notifier_item(item);
    ASSERT_TRUE(shown) << shown.error();
    ASSERT_TRUE(wait_for([&] { return watcher.services().size() > before && (*shown)->docked(); }));
    const std::string service = watcher.services().back();
    Pixmap pixmap;
    const auto middle = [&] { return pixmap.at(pixmap.width / 2, pixmap.height / 2); };
    // Pixels of ink, and those of the other ink round them.
    int edge = 0, ink = 0;
    const auto count = [&] {
      edge = ink = 0;
      for (std::int64_t y = 0; y < pixmap.height; ++y)
        for (std::int64_t x = 0; x < pixmap.width; ++x) {
          const auto [a, grey] = pixmap.at(x, y);
          if (a >= 128 && grey == c.ink) ++ink;
          else if (a >= 128 && grey < 0x60) ++edge;
        }
    };
    // The portal answers after the item is up: the icon drawn before its answer is the
    // edged one, with the same middle as a dark style's.
    ASSERT_TRUE(wait_for([&] {
      pixmap = icon_of(panel, service);
      if (pixmap.width <= 0 || middle().second != c.ink) return false;
      count();
      return c.edged == (edge > 0);
    })) << "an icon of " << pixmap.width << " pixels, its middle ink " << (pixmap.width ? middle().second : 0)
        << ", " << edge << " pixels of edge";
    EXPECT_EQ(middle().first, 255u);
    EXPECT_GT(ink, 100);
    if (c.edged) EXPECT_GT(edge, 40) << "the edge reads on a light panel";
    else EXPECT_EQ(edge, 0);
    if (c.then) {
      portal->change(*c.then);
      EXPECT_TRUE(wait_for([&] {
        pixmap = icon_of(panel, service);
        return middle().second == c.then_ink;
      })) << "the ink did not follow the portal's change";
    }
    shown->reset();
  }
  dbus_connection_close(panel);
  dbus_connection_unref(panel);
}

TEST(NotifierItemStyle, ThePortalsSchemeComesFirstThenTheThemesName) {
  struct Case {
    std::optional<std::uint32_t> scheme;
    std::optional<std::string_view> theme;
    std::optional<bool> dark;
  };
  const Case cases[] = {
      {1, "Adwaita", true},          {2, "Adwaita-dark", false},   {0, "Adwaita-dark", true},
      {std::nullopt, "Breeze-Dark", true}, {std::nullopt, "Greybird", false}, {0, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},    {7, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.theme.value_or("(none)")));
    EXPECT_EQ(platform::ui::x11::style_is_dark(c.scheme, c.theme), c.dark);
  }
}

TEST_F(NotifierItem, TheWatcherHoldsTheItemAPanelReadsItsIconAndMenuAndAClickPerformsThePick) {
  Watcher watcher(connect());
  DBusConnection* panel = connect();
  ASSERT_NE(panel, nullptr);
  Picks picks;
  auto item = std::make_shared<mb::StatusItem>(true);
  auto menu = std::make_shared<mb::Menu>("Velloran");
  menu->add(mb::MenuItem::section_header("Main"));
  menu->add(picks.item("Pause Tiling"));
  menu->add(mb::MenuItem::separator());
  auto hud = picks.item("Workspace HUD");
  hud->checked = true;
  hud->checkable = true;
  menu->add(hud);
  auto login = picks.item("Launch at Login");
  login->checkable = true;
  menu->add(login);
  menu->add(picks.item("Settings..."));
  auto hidden = picks.item("Setup Tour…");
  hidden->hidden = true;
  menu->add(hidden);
  menu->add(picks.item("Quit Velloran"));
  item->set_menu(menu);
  item->button()->set_image(block(20));

  auto shown = platform::ui::x11::show_as_notifier_item(item);
  ASSERT_TRUE(shown) << shown.error();
  auto& icon = **shown;
  ASSERT_TRUE(wait_for([&] { return icon.docked() && !watcher.services().empty(); })) << "never registered";
  const std::string service = watcher.services().front();

  {
    SCOPED_TRACE("the item's properties");
    auto props = item_properties(panel, service);
    ASSERT_TRUE(props.contains("IconPixmap"));
    EXPECT_EQ(std::get<std::string>(props["Status"].basic), "Active");
    EXPECT_EQ(std::get<bool>(props["ItemIsMenu"].basic), true);
    EXPECT_EQ(std::get<std::string>(props["Menu"].basic), "/MenuBar");
    const Value& pixmaps = props["IconPixmap"];
    ASSERT_EQ(pixmaps.items.size(), 1u);
    const auto w = std::get<std::int64_t>(pixmaps.items[0].items.at(0).basic);
    const auto h = std::get<std::int64_t>(pixmaps.items[0].items.at(1).basic);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 24);
    const std::string& argb = pixmaps.items[0].items.at(2).bytes;
    ASSERT_EQ(argb.size(), static_cast<std::size_t>(w * h * 4));
    // The block's middle is opaque ink.
    const std::size_t middle = (static_cast<std::size_t>(h / 2) * w + w / 2) * 4;
    EXPECT_EQ(static_cast<unsigned char>(argb[middle]), 255u);
  }
  {
    SCOPED_TRACE("the menu's layout: hidden items left out, check items on and off, a plain header");
    const auto entries = layout(panel, service);
    std::vector<std::string> labels;
    for (const auto& e : entries) labels.push_back(e.second);
    EXPECT_EQ(labels, (std::vector<std::string>{"Main (disabled)", "Pause Tiling", "-", "Workspace HUD (checked)",
                                                "Launch at Login (unchecked)", "Settings...", "Quit Velloran"}));
    ASSERT_EQ(entries.size(), 7u);
    const std::int32_t settings = static_cast<std::int32_t>(entries[5].first);
    auto clicked = call(panel, service, "/MenuBar", "com.canonical.dbusmenu", "Event", [&](DBusMessageIter* it) {
      const char* event = "clicked";
      const std::uint32_t time = 0;
      dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &settings);
      dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &event);
      DBusMessageIter data;
      const std::int32_t zero = 0;
      dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "i", &data);
      dbus_message_iter_append_basic(&data, DBUS_TYPE_INT32, &zero);
      dbus_message_iter_close_container(it, &data);
      dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &time);
    });
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(wait_for([&] { return !picks.titles.empty(); })) << "the click reached no target";
    EXPECT_EQ(picks.titles, std::vector<std::string>{"Settings..."});
  }
  {
    SCOPED_TRACE("a panel that sends its clicks in groups (xfce4-panel) picks too; unknown ids come back");
    picks.titles.clear();
    const auto entries = layout(panel, service);
    const auto pause = static_cast<std::int32_t>(entries[1].first);
    const auto header = static_cast<std::int32_t>(entries[0].first);
    auto answered = call(panel, service, "/MenuBar", "com.canonical.dbusmenu", "EventGroup", [&](DBusMessageIter* it) {
      DBusMessageIter list;
      dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(isvu)", &list);
      const std::pair<std::int32_t, const char*> events[] = {{pause, "hovered"}, {pause, "clicked"}, {99, "clicked"},
                                                             {header, "clicked"}};
      for (const auto& [id, name] : events) {
        DBusMessageIter one, data;
        dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &one);
        dbus_message_iter_append_basic(&one, DBUS_TYPE_INT32, &id);
        dbus_message_iter_append_basic(&one, DBUS_TYPE_STRING, &name);
        const char* empty = "";
        dbus_message_iter_open_container(&one, DBUS_TYPE_VARIANT, "s", &data);
        dbus_message_iter_append_basic(&data, DBUS_TYPE_STRING, &empty);
        dbus_message_iter_close_container(&one, &data);
        const std::uint32_t time = 0;
        dbus_message_iter_append_basic(&one, DBUS_TYPE_UINT32, &time);
        dbus_message_iter_close_container(&list, &one);
      }
      dbus_message_iter_close_container(it, &list);
    });
    ASSERT_TRUE(answered && answered->size() == 1);
    ASSERT_EQ((*answered)[0].items.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>((*answered)[0].items[0].basic), 99);
    ASSERT_TRUE(wait_for([&] { return !picks.titles.empty(); })) << "the grouped click reached no target";
    EXPECT_EQ(picks.titles, std::vector<std::string>{"Pause Tiling"}) << "a header picks nothing, a hover neither";
  }
  {
    SCOPED_TRACE("a menu changed behind the item's back is read again before it shows");
    menu->items()[1]->title = "Resume Tiling";
    std::optional<std::vector<Value>> answer;
    std::atomic<bool> answered{false};
    // The panel asks from its own thread; the main thread's timers answer meanwhile.
    std::thread asking([&] {
      answer = call(panel, service, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", [](DBusMessageIter* it) {
        const std::int32_t root = 0;
        dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &root);
      });
      answered = true;
    });
    wait_for([&] { return answered.load(); });
    asking.join();
    ASSERT_TRUE(answer && answer->size() == 1);
    EXPECT_EQ(std::get<bool>((*answer)[0].basic), true) << "the layout changed";
    EXPECT_EQ(layout(panel, service)[1].second, "Resume Tiling");
  }
  {
    SCOPED_TRACE("AboutToShowGroup reads the menu again for the group and names the unknown ids");
    menu->items()[1]->title = "Pause Tiling";
    std::optional<std::vector<Value>> answer;
    std::atomic<bool> answered{false};
    std::thread asking([&] {
      answer = call(panel, service, "/MenuBar", "com.canonical.dbusmenu", "AboutToShowGroup", [](DBusMessageIter* it) {
        DBusMessageIter ids;
        dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "i", &ids);
        for (const std::int32_t id : {0, 2, 99}) dbus_message_iter_append_basic(&ids, DBUS_TYPE_INT32, &id);
        dbus_message_iter_close_container(it, &ids);
      });
      answered = true;
    });
    wait_for([&] { return answered.load(); });
    asking.join();
    ASSERT_TRUE(answer && answer->size() == 2);
    ASSERT_EQ((*answer)[0].items.size(), 1u) << "the root needs an update";
    EXPECT_EQ(std::get<std::int64_t>((*answer)[0].items[0].basic), 0);
    ASSERT_EQ((*answer)[1].items.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>((*answer)[1].items[0].basic), 99);
    EXPECT_EQ(layout(panel, service)[1].second, "Pause Tiling");
  }
  {
    SCOPED_TRACE("a hidden item is passive, and its icon follows the button");
    const std::uint64_t before = icon.paints();
    item->button()->set_image(block(30));
    item->set_visible(false);
    EXPECT_GT(icon.paints(), before);
    auto props = item_properties(panel, service);
    EXPECT_EQ(std::get<std::string>(props["Status"].basic), "Passive");
    EXPECT_EQ(std::get<std::int64_t>(props["IconPixmap"].items.at(0).items.at(0).basic), 45);
  }
  shown->reset();
  dbus_connection_close(panel);
  dbus_connection_unref(panel);
}

}  // namespace
