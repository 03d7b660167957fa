// The status item on a session bus of the test's own: a watcher of our own takes its
// registration, and a panel's questions (properties, the menu's layout, a click) are asked
// from another connection as a desktop would.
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
  }
  void TearDown() override {
    if (saved_) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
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
  std::optional<std::string> saved_;
};

// Owns the watcher's name and keeps the services that register.
class Watcher {
 public:
  explicit Watcher(DBusConnection* c) : c_(c) {
    dbus_bus_request_name(c_, "org.kde.StatusNotifierWatcher", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
    thread_ = std::thread([this] {
      while (!stop_ && dbus_connection_read_write(c_, 20)) {
        while (DBusMessage* m = dbus_connection_pop_message(c_)) {
          if (dbus_message_is_method_call(m, "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem")) {
            const char* service = nullptr;
            if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID)) {
              std::lock_guard lock(mutex_);
              services_.emplace_back(service);
            }
            DBusMessage* reply = dbus_message_new_method_return(m);
            dbus_connection_send(c_, reply, nullptr);
            dbus_message_unref(reply);
          }
          dbus_message_unref(m);
        }
      }
    });
  }
  ~Watcher() {
    stop_ = true;
    thread_.join();
    dbus_connection_close(c_);
    dbus_connection_unref(c_);
  }
  std::vector<std::string> services() {
    std::lock_guard lock(mutex_);
    return services_;
  }

 private:
  DBusConnection* c_;
  std::thread thread_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::vector<std::string> services_;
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
    if (props.contains("toggle-state")) label += " (checked)";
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
    cls = runtime.define("NotifierTestTarget", runtime.root());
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

TEST_F(NotifierItem, WithoutAWatcherTheItemIsNotShownOnTheBus) {
  auto item = std::make_shared<mb::StatusItem>(true);
  auto shown = platform::ui::x11::show_as_notifier_item(item);
  ASSERT_FALSE(shown);
  EXPECT_NE(shown.error().find("StatusNotifierWatcher"), std::string::npos) << shown.error();
}

TEST_F(NotifierItem, TheWatcherHoldsTheItemAPanelReadsItsIconAndMenuAndAClickPerformsThePick) {
  Watcher watcher(connect());
  DBusConnection* panel = connect();
  ASSERT_NE(panel, nullptr);
  Picks picks;
  auto item = std::make_shared<mb::StatusItem>(true);
  auto menu = std::make_shared<mb::Menu>("Velloran");
  menu->add(picks.item("Pause Tiling"));
  menu->add(mb::MenuItem::separator());
  auto hud = picks.item("Workspace HUD");
  hud->checked = true;
  menu->add(hud);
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
    SCOPED_TRACE("the menu's layout: hidden items left out, check marks kept");
    const auto entries = layout(panel, service);
    std::vector<std::string> labels;
    for (const auto& e : entries) labels.push_back(e.second);
    EXPECT_EQ(labels, (std::vector<std::string>{"Pause Tiling", "-", "Workspace HUD (checked)", "Settings...",
                                                "Quit Velloran"}));
    ASSERT_EQ(entries.size(), 5u);
    const std::int32_t settings = static_cast<std::int32_t>(entries[3].first);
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
    SCOPED_TRACE("a menu changed behind the item's back is read again before it shows");
    menu->items()[0]->title = "Resume Tiling";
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
    EXPECT_EQ(layout(panel, service).front().second, "Resume Tiling");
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
