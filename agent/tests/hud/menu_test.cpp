// The HUD's application menu: both tables, the click monitor's routing, and the live sink on
// real config.toml files.
#include "hud_fixture.hpp"
#include "support/doc_fixture.hpp"

#include <velloran_agent/ui.hpp>

#include <velloran/app/channel.hpp>

#include <veda/host/overlay/monitor.hpp>

#include <platform/input.hpp>
#include <platform/ui/panel.hpp>
#include <platform/ui/sim_panel.hpp>

namespace {

using namespace hud_test;
namespace menu = hud::menu;
namespace pm = veda::popup_menu;

// Each entry as "id|title|symbol|check", a separator as "-".
std::vector<std::string> lines(const pm::PopupMenu& m) {
  std::vector<std::string> out;
  for (const auto& e : m.entries) {
    if (const auto* i = std::get_if<pm::PopupItem>(&e.v)) {
      EXPECT_TRUE(i->enabled);
      out.push_back(i->id + "|" + i->title + "|" + i->symbol.value_or("") + (i->checked ? "|x" : "|"));
    } else {
      out.push_back("-");
    }
  }
  return out;
}

TEST(HudMenu, ItemsFollowTheRuleAndTheDefault) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    int rule_ws;
    bool floats;
    std::vector<std::string> want;
  };
  const std::string pin = "toggle-pin|Pin Notes on all workspaces|pin|";
  const std::string route5 = "toggle-route|Always open Notes on Workspace 5|arrow.down.right.square|";
  const std::vector<Case> cases = {
      {"no rule", menu::NO_RULE, 1, false, {"toggle-float|Float Notes|rectangle.on.rectangle|", pin, "-", route5}},
      {"no rule, floats by default", menu::NO_RULE, 1, true,
       {"toggle-float|Tile Notes|rectangle.split.2x1|", pin, "-", route5}},
      {"float", menu::FLOAT, 1, false, {"toggle-float|Tile Notes|rectangle.split.2x1|", pin, "-", route5}},
      {"pin", menu::PIN, 1, false,
       {"toggle-float|Tile Notes|rectangle.split.2x1|", "toggle-pin|Unpin Notes|pin.slash|", "-", route5}},
      {"tile", menu::TILE, 1, true, {"toggle-float|Float Notes|rectangle.on.rectangle|", pin, "-", route5}},
      {"ignore", menu::IGNORE, 1, false, {"toggle-float|Float Notes|rectangle.on.rectangle|", pin, "-", route5}},
      {"routed here", menu::ROUTE, 5, false,
       {"toggle-float|Float Notes|rectangle.on.rectangle|", pin, "-", route5 + "x"}},
      {"routed elsewhere", menu::ROUTE, 3, true,
       {"toggle-float|Tile Notes|rectangle.split.2x1|", pin, "-", route5,
        "clear-route|Always open Notes on Workspace 3|arrow.down.right.square|x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines(menu::build_app_menu("Notes", ws_n(5), c.kind, ws_n(c.rule_ws), c.floats)), c.want);
  }
}

TEST(HudMenu, PicksResolveToTheNewRule) {
  struct Case {
    const char* id;
    std::uint8_t kind;
    int rule_ws;
    bool floats;
    std::uint8_t want;
  };
  const std::vector<Case> cases = {
      {"toggle-float", menu::FLOAT, 1, true, menu::TILE},     {"toggle-float", menu::PIN, 1, false, menu::NO_RULE},
      {"toggle-float", menu::TILE, 1, true, menu::NO_RULE},   {"toggle-float", menu::IGNORE, 1, false, menu::FLOAT},
      {"toggle-float", menu::ROUTE, 1, true, menu::TILE},     {"toggle-float", menu::NO_RULE, 1, false, menu::FLOAT},
      {"toggle-pin", menu::PIN, 1, true, menu::NO_RULE},      {"toggle-pin", menu::PIN, 1, false, menu::FLOAT},
      {"toggle-pin", menu::TILE, 1, false, menu::PIN},        {"toggle-pin", menu::NO_RULE, 1, true, menu::PIN},
      {"toggle-route", menu::ROUTE, 5, false, menu::NO_RULE}, {"toggle-route", menu::ROUTE, 3, false, menu::ROUTE},
      {"toggle-route", menu::FLOAT, 1, false, menu::ROUTE},   {"clear-route", menu::ROUTE, 3, false, menu::NO_RULE},
      {"clear-route", menu::TILE, 1, true, menu::NO_RULE},    {"open-sesame", menu::TILE, 1, true, menu::NOTHING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " from " + std::to_string(c.kind));
    const auto got = menu::resolve_app_menu_pick(c.id, ws_n(5), c.kind, ws_n(c.rule_ws), c.floats);
    EXPECT_EQ(got.kind, c.want);
    EXPECT_EQ(got.workspace, ws_n(5)) << "always the menu's workspace";
  }
}

// The monitor routes secondary clicks on a panel to its overlay, y flipped by the height.
TEST(HudMenu, SyntheticClicksReachTheirPanel) {
  std::vector<veda::overlay::OverlayHandle<hud::HudOverlay>> handles(4);
  handles[1].core().set_native({41, {}});
  menu::macos::install(handles);
  using Click = menu::macos::Click;
  constexpr std::uint64_t CONTROL = menu::macos::CONTROL_FLAG;
  struct Case {
    const char* name;
    Click click;
    bool swallowed;
  };
  const std::vector<Case> cases = {
      {"right click", {3, 0, 41, 100, 30, 140.0}, true},
      {"control-click", {1, CONTROL, 41, 100, 30, 100.0}, true},
      {"plain left click", {1, 0, 41, 100, 30, 140.0}, false},
      {"left click with other modifiers", {1, CONTROL >> 1, 41, 100, 30, 140.0}, false},
      {"another event type", {2, CONTROL, 41, 100, 30, 140.0}, false},
      {"another window", {3, 0, 42, 100, 30, 140.0}, false},
      {"a number past 32 bits", {3, 0, (std::int64_t{1} << 32) + 41, 100, 30, 140.0}, false},
      {"no window: 140 high", {3, 0, 41, 10, 40, std::nullopt}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(menu::macos::route_click(c.click), c.swallowed);
  }
  // The three routed clicks became updates of panel 2, with the point in top-left terms.
  auto updates = handles[1].shared()->take();
  EXPECT_TRUE(handles[0].shared()->take().empty());
  ASSERT_EQ(updates.size(), 3u);
  struct Probe final : hud::HudSink {
    void switch_workspace(WorkspaceId, veda::el::Tx&) override {}
    hud::menu::RulePlace app_place(std::string_view) override { return {}; }
    std::expected<void, std::string> set_app_place(std::string_view, std::uint8_t, WorkspaceId) override { return {}; }
  };
  std::vector<std::array<float, 2>> points;
  for (auto& u : updates) {
    hud::HudOverlay o(true, 1, 0, std::make_shared<Probe>());
    veda::el::Tx tx;
    o.show_event(hud_display("main", 1), {}, std::nullopt, {}, {}, false, tx);
    o.hovered_app.emplace(ws_n(1), "com.apple.Safari");
    veda::el::Tx click;
    EXPECT_TRUE(u(o, click));
    ASSERT_EQ(click.popup_calls.size(), 1u);
    points.push_back(click.popup_calls[0]->request.anchor_point);
  }
  EXPECT_EQ(points, (std::vector<std::array<float, 2>>{{100, 110}, {100, 70}, {10, 100}}));
  menu::macos::uninstall();
  EXPECT_FALSE(menu::macos::route_click({3, 0, 41, 100, 30, 140.0})) << "no monitor";
}

// Where the window server's monitor cannot swallow the click (X11), the panel sees it too and
// takes a right press or a control-click as a secondary press: over an icon the click is the
// icon's own (one menu, not two), away from the icons it goes to the menu.
TEST(HudMenu, UnswallowedClicksLeaveSecondaryPressesOverIconsToTheIcon) {
  std::vector<veda::overlay::OverlayHandle<hud::HudOverlay>> handles(4);
  handles[2].core().set_native({43, {}});
  menu::macos::install(handles);
  using Click = menu::macos::Click;
  constexpr std::uint64_t CONTROL = menu::macos::CONTROL_FLAG;
  EXPECT_FALSE(menu::macos::route_unswallowed(Click{1, 0, 43, 100, 30, std::nullopt})) << "a plain press";
  EXPECT_TRUE(menu::macos::route_unswallowed(Click{1, CONTROL, 43, 100, 30, std::nullopt}));
  EXPECT_TRUE(menu::macos::route_unswallowed(Click{3, 0, 43, 100, 30, std::nullopt}));
  auto updates = handles[2].shared()->take();
  ASSERT_EQ(updates.size(), 2u);
  struct Probe final : hud::HudSink {
    void switch_workspace(WorkspaceId, veda::el::Tx&) override {}
    hud::menu::RulePlace app_place(std::string_view) override { return {}; }
    std::expected<void, std::string> set_app_place(std::string_view, std::uint8_t, WorkspaceId) override { return {}; }
  };
  for (const bool over_icon : {true, false}) {
    SCOPED_TRACE(over_icon ? "over the icon" : "away from the icons");
    std::vector<std::size_t> menus;
    for (auto& u : updates) {
      hud::HudOverlay o(true, 1, 0, std::make_shared<Probe>());
      veda::el::Tx tx;
      o.show_event(hud_display("main", 1), {}, std::nullopt, {}, {}, false, tx);
      o.hovered_workspace = ws_n(1);
      if (over_icon) o.hovered_app.emplace(ws_n(1), "com.apple.Safari");
      veda::el::Tx click;
      (void)u(o, click);
      menus.push_back(click.popup_calls.size());
    }
    const std::size_t expected = over_icon ? 0u : 1u;
    EXPECT_EQ(menus, (std::vector<std::size_t>{expected, expected})) << "control-click, then right press";
  }
  menu::macos::uninstall();
}

// The monitor the HUD installs watches the panels of every window server the overlays use:
// a control-click the server saw on a panel becomes an update of that panel's overlay.
TEST(HudMenu, TheWindowServersControlClickReachesItsPanel) {
  // Servers the overlays use live as long as the process.
  static platform::ui::sim::SimPanelServer server(nullptr);
  veda::overlay::monitor::attach(server);
  const std::size_t before = server.monitor_count();
  std::vector<veda::overlay::OverlayHandle<hud::HudOverlay>> handles(4);
  handles[3].core().set_native({44, {}});
  menu::macos::install(handles);
  EXPECT_EQ(server.monitor_count(), before + 1);
  using Event = platform::ui::panel::MonitorEvent;
  server.feed(false, Event{1, 44, {100, 30}, 0});
  EXPECT_TRUE(handles[3].shared()->take().empty()) << "a plain click is the panel's own";
  server.feed(false, Event{1, 44, {100, 30}, platform::cg::FLAG_MASK_CONTROL});
  EXPECT_EQ(handles[3].shared()->take().size(), 1u);
  menu::macos::install(handles);
  EXPECT_EQ(server.monitor_count(), before + 1) << "installing again replaces the monitor";
  menu::macos::uninstall();
  EXPECT_EQ(server.monitor_count(), before);
}

// A monitor still installed when the process ends: the thread's end destroys the HUD's holder
// after the monitors it would remove itself from. The exit must reach nothing destroyed (the
// sanitizer ends the process otherwise); what the leak check would find at the end of a
// process cut short is not this test's, so the process leaves before it.
TEST(HudMenuDeathTest, AMonitorLeftInstalledEndsWithTheProcessCleanly) {
  EXPECT_EXIT(
      {
        std::vector<veda::overlay::OverlayHandle<hud::HudOverlay>> handles(1);
        menu::macos::install(handles);
        std::atexit([] { std::_Exit(0); });
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

class HudSinkFiles : public agent_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    config = dir_ / "config.toml";
  }
  velloran_agent::hud::LiveHudSink sink() {
    auto [tx, rx] = velloran::app::channel<velloran::app::Action>();
    actions.emplace(std::move(rx));
    return velloran_agent::hud::LiveHudSink(velloran::app::bridge::UiBridge(std::move(tx)),
                                            veda::app::AppHandle<velloran_agent::Ui>(shared), config);
  }
  std::size_t sent() {
    std::size_t n = 0;
    while (actions && actions->try_recv()) ++n;
    return n;
  }
  // Runs the updates the sink queued on an interface state.
  void apply(velloran_agent::Ui& ui) {
    for (auto& u : shared->take_updates()) {
      veda::el::Tx tx;
      u(ui, tx);
    }
  }

  std::filesystem::path config;
  std::shared_ptr<veda::app::requests::Shared<velloran_agent::Ui>> shared =
      std::make_shared<veda::app::requests::Shared<velloran_agent::Ui>>();
  std::optional<velloran::app::Receiver<velloran::app::Action>> actions;
};

TEST_F(HudSinkFiles, APickWritesTheRuleKeepsOtherEditsAndTellsTheEngine) {
  agent_test::write_file(config, "version = 1\n\n[settings]\nhud = true\n");
  auto s = sink();
  EXPECT_EQ(s.app_place("com.apple.Notes"), menu::RulePlace{});
  // Written meanwhile by hand: the sink's edit must not lose it.
  agent_test::write_file(config, "version = 1\n\n[settings]\nhud = true\n# mine\nhud_position = \"top\"\n");
  ASSERT_TRUE(s.set_app_place("com.apple.Notes", menu::ROUTE, ws_n(3)));
  const std::string text = agent_test::read_file(config);
  EXPECT_NE(text.find("# mine\nhud_position = \"top\""), std::string::npos) << text;
  EXPECT_NE(text.find("com.apple.Notes"), std::string::npos) << text;
  EXPECT_EQ(s.app_place("com.apple.Notes"), (menu::RulePlace{menu::ROUTE, ws_n(3)}));
  EXPECT_EQ(sent(), 1u) << "one re-arrangement request";
  velloran_agent::Ui ui;
  apply(ui);
  EXPECT_NE(ui.doc.text().find("com.apple.Notes"), std::string::npos) << "the interface reloaded the file";
  // Removing the rule.
  ASSERT_TRUE(s.set_app_place("com.apple.Notes", menu::NO_RULE, ws_n(3)));
  EXPECT_EQ(s.app_place("com.apple.Notes"), menu::RulePlace{});
}

TEST_F(HudSinkFiles, AFailedWriteReachesTheErrorBannerAndTheLog) {
  const std::string broken = "[settings\nhud = true\n";
  agent_test::write_file(config, broken);
  auto s = sink();
  testing::internal::CaptureStderr();
  auto done = s.set_app_place("com.apple.Notes", menu::FLOAT, ws_n(1));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(done);
  EXPECT_EQ(agent_test::read_file(config), broken) << "the file is untouched";
  EXPECT_EQ(sent(), 0u) << "nothing reaches the engine";
  EXPECT_EQ(err.rfind("velloran: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  velloran_agent::Ui ui;
  apply(ui);
  ASSERT_TRUE(ui.config_error);
  EXPECT_EQ(*ui.config_error, done.error());
  EXPECT_NE(ui.config_error->find("config.toml has an error to fix first: "), std::string::npos) << *ui.config_error;
}

TEST_F(HudSinkFiles, APendingRuleKeepsTheInterfaceDocument) {
  agent_test::write_file(config, "version = 1\n");
  auto s = sink();
  ASSERT_TRUE(s.set_app_place("com.apple.Notes", menu::TILE, ws_n(1)));
  velloran_agent::Ui ui;
  ui.pending_rule.emplace();
  const std::string before = ui.doc.text();
  for (auto& u : shared->take_updates()) {
    veda::el::Tx tx;
    EXPECT_FALSE(u(ui, tx)) << "no reload, no redraw";
  }
  EXPECT_EQ(ui.doc.text(), before);
}

}  // namespace
