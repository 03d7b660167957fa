#include <veda/host/native_menu/attach.hpp>
#include <veda/host/native_menu/macos.hpp>
#include <veda/host/native_menu/standard.hpp>

#include <veda/el/tx.hpp>
#include <veda/el/labels.hpp>
#include <platform/app_delegate.hpp>

#include <gtest/gtest.h>

namespace standard_menus_test_cases {

using namespace veda::native_menu;
namespace dm = veda::native_menu::default_macos;
namespace pm = platform::menu_bar;

std::vector<std::string> top_names() {
  std::vector<std::string> out;
  for (const auto& t : pm::application_menus().main->items()) out.push_back(dm::name(*t));
  return out;
}
std::shared_ptr<pm::Menu> submenu(std::string_view name) {
  for (const auto& t : pm::application_menus().main->items())
    if (dm::name(*t) == name) return t->submenu;
  return nullptr;
}
std::shared_ptr<pm::MenuItem> with_action(std::string_view menu, std::string_view action) {
  for (const auto& i : submenu(menu)->items())
    if (i->action && *i->action == action) return i;
  return nullptr;
}
std::vector<std::string> titles(std::string_view menu) {
  std::vector<std::string> out;
  for (const auto& i : submenu(menu)->items()) out.push_back(i->kind() == pm::MenuItem::Kind::Separator ? "-" : i->title);
  return out;
}

struct Plain {
  int runs = 0;
};
void run(Plain& p, veda::el::Tx&) { ++p.runs; }

struct StandardMenus : ::testing::Test {
  void SetUp() override {
    pm::application_menus() = {};
    pm::application_menus().process_name = "Demo";
    platform::appkit::main_bundle() = {};
  }
  void TearDown() override { pm::application_menus() = {}; }
  // The windowing library's own default: one application menu, About to Quit.
  static void library_default() {
    auto main = std::make_shared<pm::Menu>("");
    auto app = pm::MenuItem::make("Demo", std::nullopt, "");
    app->submenu = std::make_shared<pm::Menu>("Demo");
    app->submenu->add(pm::MenuItem::make("About Demo", std::string("orderFrontStandardAboutPanel:"), ""));
    app->submenu->add(pm::MenuItem::make("Quit Demo", std::string("terminate:"), "q"));
    main->add(app);
    pm::application_menus().main = main;
  }
};

TEST_F(StandardMenus, TheDefaultMenuIsCompleted) {
  library_default();
  EXPECT_TRUE(dm::is_window_system_default());
  dm::add_standard();
  EXPECT_EQ(top_names(), (std::vector<std::string>{"Demo", "Edit", "Window"}));
  EXPECT_EQ(titles("Edit"), (std::vector<std::string>{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All", "-",
                                                      "Start Dictation…", "Emoji & Symbols"}));
  EXPECT_EQ(titles("Window"),
            (std::vector<std::string>{"Minimize", "Zoom", "Close", "-", "Bring All to Front"}));
  EXPECT_EQ(submenu("Demo")->items().size(), 2u);  // the application menu is left as it is
  EXPECT_EQ(pm::application_menus().windows, submenu("Window"));
  EXPECT_EQ(with_action("Edit", "redo:")->key_modifier_mask, dm::COMMAND | dm::SHIFT);
}

TEST_F(StandardMenus, TopLevelOrder) {
  const std::vector<std::string> existing = {"App", "File", "Edit", "View", "Window", "Help"};
  struct Case {
    std::string_view name;
    std::size_t index;
  };
  const Case cases[] = {{"File", 2}, {"Edit", 3}, {"View", 4}, {"Tools", 4}, {"Window", 5}, {"Help", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(standard::top_index(c.name, existing), c.index);
  }
  dm::add_standard();
  auto& main = *pm::application_menus().main;
  dm::top(main, "View");
  dm::top(main, "Help");
  dm::top(main, "File");
  EXPECT_EQ(top_names(), (std::vector<std::string>{"", "File", "Edit", "View", "Window", "Help"}));
}

TEST_F(StandardMenus, AppItemsTakeAStandardShortcutAndGiveItBack) {
  dm::add_standard();
  auto shared = std::make_shared<veda::app::requests::Shared<Plain>>();
  auto undo_like = MenuItem<Plain>::make("Revert", run).menu("Edit").shortcut(*veda::shortcuts::parse::key_named("z"),
                                                                               veda::shortcuts::parse::COMMAND);
  shared->menus.push(undo_like.description, run);
  auto view_item = MenuItem<Plain>::make("Playground", run).id("veda.playground").menu("View");
  shared->menus.push(view_item.description, run);
  {
    auto guard = attach<Plain>(shared, HubMode::Live);
    EXPECT_EQ(with_action("Edit", "undo:")->key_equivalent, "");
    EXPECT_EQ(with_action("Edit", "redo:")->key_equivalent, "z");  // Command+Shift+Z is another chord
    EXPECT_EQ(top_names(), (std::vector<std::string>{"", "Edit", "View", "Window"}));
    // App items placed into Edit stay above the extras.
    EXPECT_EQ(titles("Edit").back(), "Emoji & Symbols");
    EXPECT_EQ(titles("Edit")[titles("Edit").size() - 4], "Revert");
    ASSERT_TRUE(macos::installed()->click("veda.playground"));
  }
  // The window closed: the items are gone, Undo has its shortcut again, View went with them.
  EXPECT_EQ(with_action("Edit", "undo:")->key_equivalent, "z");
  EXPECT_EQ(top_names(), (std::vector<std::string>{"", "Edit", "Window"}));
}

// Each drain of a live menu guard titles the menus from the current labels; a headless one
// leaves them.
TEST_F(StandardMenus, ADrainRelabelsTheMenus) {
  dm::add_standard();
  using veda::labels::Label;
  veda::labels::set_namer(std::make_shared<const veda::labels::Namer>([](const Label& l) -> std::optional<std::string> {
    if (l.kind == Label::Kind::Copy) return "Kopieren";
    if (l.kind == Label::Kind::Zoom) return "Zoomen";
    if (l.kind == Label::Kind::Menu && l.text == "Edit") return "Bearbeiten";
    return std::nullopt;
  }));
  struct Case {
    HubMode mode;
    std::string copy;
    std::string zoom;
    std::string edit;
  };
  for (const Case& c : {Case{HubMode::Headless, "Copy", "Zoom", "Edit"}, Case{HubMode::Live, "Kopieren", "Zoomen", "Bearbeiten"}}) {
    SCOPED_TRACE(c.edit);
    auto shared = std::make_shared<veda::app::requests::Shared<Plain>>();
    shared->menus.push(MenuItem<Plain>::make("Revert", run).menu("Edit").description, run);
    auto guard = attach<Plain>(shared, c.mode);
    EXPECT_EQ(with_action("Edit", "copy:")->title, c.copy);
    EXPECT_EQ(with_action("Window", "performZoom:")->title, c.zoom);
    EXPECT_EQ(submenu("Edit")->title(), c.edit);
  }
  veda::labels::set_namer(nullptr);
}

TEST_F(StandardMenus, PlacementAfterAnchorsAndAbout) {
  dm::ensure();  // a filled application menu, starting with About
  dm::add_standard();
  std::vector<Description> set;
  const auto add = [&](std::string id, MenuPlace place, std::optional<std::string> after = std::nullopt) {
    Description d;
    d.id = id;
    d.title = id;
    d.menu = std::move(place);
    d.after = std::move(after);
    set.push_back(d);
  };
  const MenuPlace edit{MenuPlace::Kind::Named, "Edit"};
  add("copy-rich", edit, "copy:");
  add("copy-plain", edit, "copy:");
  add("nowhere", edit, "missing:");
  add("first", MenuPlace{});
  add("second", MenuPlace{});
  macos::Native native;
  ASSERT_TRUE(native.set(set, nullptr));
  const auto edit_titles = titles("Edit");
  const auto at = [&](std::string_view t) { return std::find(edit_titles.begin(), edit_titles.end(), t) - edit_titles.begin(); };
  EXPECT_EQ(at("copy-rich"), at("Copy") + 1);
  EXPECT_EQ(at("copy-plain"), at("copy-rich") + 1);
  EXPECT_EQ(at("nowhere"), at("Start Dictation…") - 2);  // appended, above the extras
  const auto app = pm::application_menus().main->items()[0]->submenu;
  EXPECT_EQ(app->items()[1]->title, "first");  // right after About
  EXPECT_EQ(app->items()[2]->title, "second");
  EXPECT_EQ(app->items()[0]->title, "About Demo");
}

TEST_F(StandardMenus, DockItemsNeedTheDelegateHook) {
  auto& app = platform::appkit::Application::shared();
  app.reset();
  Description d;
  d.id = d.title = "New Window";
  d.menu = MenuPlace{MenuPlace::Kind::Dock, {}};
  macos::Native native;
  EXPECT_EQ(native.set(std::vector<Description>{d}, nullptr).error().message(), "native menu: missing application delegate");
  auto* cls = platform::appkit::Runtime::shared().define("DockTestDelegate", platform::appkit::Runtime::shared().root());
  cls->add_method("applicationDockMenu:", "@@:@", [](platform::appkit::Object&, std::span<const platform::appkit::Argument>) {
    return std::uint64_t{0};
  });
  platform::appkit::Object delegate(cls);
  app.set_delegate(&delegate);
  EXPECT_EQ(native.set(std::vector<Description>{d}, nullptr).error().message(),
            "native menu: application delegate already supplies a Dock menu");
  EXPECT_EQ(macos::dock_menu(), nullptr);
  app.reset();
}

TEST_F(StandardMenus, AppNames) {
  struct Case {
    std::map<std::string, std::string> info;
    std::string name;
  };
  const Case cases[] = {
      {{{"CFBundleDisplayName", "Shown"}, {"CFBundleName", "Bundle"}}, "Shown"},
      {{{"CFBundleDisplayName", "  "}, {"CFBundleName", "Bundle"}}, "Bundle"},
      {{}, "Demo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::appkit::main_bundle().info = c.info;
    EXPECT_EQ(dm::app_name(), c.name);
  }
  platform::appkit::main_bundle().info = {};
  auto main = dm::ensure();
  const auto app = main->items()[0]->submenu;
  EXPECT_EQ(app->items()[0]->title, "About Demo");
  EXPECT_EQ(app->items()[3]->title, "Hide Demo");
  EXPECT_EQ(app->items()[7]->title, "Quit Demo");
}

TEST(StandardRouting, Route) {
  const auto& copy = *standard::by_action("copy:");
  const auto& redo = *standard::by_action("redo:");
  const auto& close = *standard::by_action("performClose:");
  using K = standard::KeySummary;
  struct Case {
    const char* name;
    const standard::Standard& row;
    bool button;
    std::optional<K> key;
    standard::Route route;
  };
  const Case cases[] = {
      {"Command+C pressed: re-sent", copy, false, K{"c", true, false, false, false}, {true, false}},
      {"chosen with the mouse: synthesised", copy, false, std::nullopt, {false, false}},
      {"Command+Option+C is another chord", copy, false, K{"c", true, false, true, false}, {false, false}},
      {"Redo from Command+Shift+Z", redo, false, K{"Z", true, true, false, false}, {true, false}},
      {"Close with its button enabled", close, true, std::nullopt, {false, true}},
      {"Close in a panel", close, false, std::nullopt, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(standard::route(c.row, c.button, c.key), c.route);
  }
  EXPECT_EQ(standard::by_action("cut:")->key_code, 7);
  EXPECT_EQ(standard::by_action("nope:"), nullptr);
}

}  // namespace standard_menus_test_cases
