#include <velloran/status_item/status_item.hpp>

#include "support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace velloran::status_item {
namespace {

using app::Action;
using menu_bar::MenuItem;
using testing_support::drain;
using workspace::WorkspaceId;

WorkspaceId ws(std::string_view text) { return *WorkspaceId::parse(text); }

// One row of the menu as the user sees it.
struct Row {
  std::string title;
  std::string key = "";
  bool enabled = true;
  bool hidden = false;
  bool checked = false;
  bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << fmt::format("{{\"{}\" key \"{}\"{}{}{}}}", r.title, r.key, r.enabled ? "" : " disabled",
                     r.hidden ? " hidden" : "", r.checked ? " checked" : "");
}

std::vector<Row> rows(const menu_bar::Menu& menu) {
  std::vector<Row> out;
  for (const auto& item : menu.items()) {
    std::string title = item->kind() == MenuItem::Kind::Separator ? "---" : item->title;
    if (item->kind() == MenuItem::Kind::SectionHeader) title = "[" + title + "]";
    out.push_back(Row{title, item->key_equivalent, item->enabled, item->hidden, item->checked});
  }
  return out;
}

std::shared_ptr<MenuItem> find(const std::string& title) {
  for (const auto& item : controller()->menu->items()) {
    if (item->title == title) return item;
  }
  return nullptr;
}

class StatusItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = app::channel<Action>();
    receiver.emplace(std::move(rx));
    apps.clear();
    auto installed = install(std::move(tx), bar, apps);
    ASSERT_TRUE(installed) << installed.error();
  }

  menu_bar::StatusBar bar;
  menu_bar::RunningApps apps;
  std::optional<app::ActionReceiver> receiver;
};

TEST_F(StatusItemTest, PausedAtStart) {
  apply_button_visual();
  const auto& button = *controller()->button;
  EXPECT_EQ(button.alpha(), 0.45);
  EXPECT_EQ(button.title(), "");
  ASSERT_TRUE(button.image());
  EXPECT_EQ(*button.image(), drawing::paused_image());
  EXPECT_TRUE(button.image()->is_template);
  EXPECT_EQ(button.image()->accessibility_description, "Velloran paused");
  EXPECT_EQ(controller()->status_item->menu()->title(), "Velloran");

  set_accessibility(false);
  set_automatic(false);
  const std::vector<Row> expected = {
      {.title = "Starting...", .enabled = false, .hidden = true},
      {.title = "---", .enabled = false},
      {.title = "Setup Tour\u2026"},
      {.title = "---", .enabled = false},
      {.title = "Resume Tiling"},
      {.title = "---", .enabled = false},
      {.title = "Workspace HUD", .checked = true},
      {.title = "Launch at Login"},
      {.title = "---", .enabled = false},
      {.title = "Settings...", .key = ","},
      {.title = "Check for Updates..."},
      {.title = "---", .enabled = false},
      {.title = "Quit Velloran", .key = "q"},
  };
  EXPECT_EQ(rows(*controller()->menu), expected);
  EXPECT_EQ(find("Quit Velloran")->key_modifier_mask, menu_bar::COMMAND);

  // Paused stays paused whatever the layouts say.
  controller()->button_state.set_layouts({WorkspaceLayout{.label = "1", .tiles = {}}});
  apply_button_visual();
  EXPECT_EQ(*controller()->button->image(), drawing::paused_image());
}

TEST_F(StatusItemTest, RunningOnTwoDisplays) {
  set_accessibility(true);
  controller()->button_state.set_numbers({1, 6});
  set_automatic(true);
  EXPECT_EQ(controller()->button->title(), " 1 \u00B7 6");
  EXPECT_FALSE(controller()->button->image());
  EXPECT_EQ(controller()->button->alpha(), 1.0);

  set_workspace_menu({
      {"Built-in Display", {{ws("1"), true, {}}, {ws("2"), false, {}}, {ws("K"), false, {}}}},
      {"Studio", {{ws("6"), true, {}}, {ws("10"), false, {}}}},
  });
  set_status("Automatic tiling enabled");
  const std::vector<Row> expected = {
      {.title = "Automatic tiling enabled", .enabled = false},
      {.title = "---", .enabled = false},
      {.title = "Setup Tour\u2026", .hidden = true},
      {.title = "---", .enabled = false, .hidden = true},
      {.title = "[Built-in Display]", .enabled = false},
      {.title = "1", .key = "1", .checked = true},
      {.title = "2", .key = "2"},
      {.title = "K", .key = "k"},
      {.title = "[Studio]", .enabled = false},
      {.title = "6", .key = "6", .checked = true},
      {.title = "10", .key = "0"},
      {.title = "---", .enabled = false},
      {.title = "Pause Tiling"},
      {.title = "---", .enabled = false},
      {.title = "Workspace HUD", .checked = true},
      {.title = "Launch at Login"},
      {.title = "---", .enabled = false},
      {.title = "Settings...", .key = ","},
      {.title = "Check for Updates..."},
      {.title = "---", .enabled = false},
      {.title = "Quit Velloran", .key = "q"},
  };
  EXPECT_EQ(rows(*controller()->menu), expected);
  EXPECT_EQ(find("K")->key_modifier_mask, menu_bar::OPTION);
  EXPECT_EQ(find("K")->tag, 20);
  EXPECT_EQ(find("10")->tag, 9);

  // One display: no header; an empty list takes every entry and the separator away.
  set_workspace_menu({{"Built-in Display", {{ws("3"), true, {}}}}});
  auto one = rows(*controller()->menu);
  EXPECT_EQ(one[4], (Row{.title = "3", .key = "3", .checked = true}));
  EXPECT_EQ(one[5], (Row{.title = "---", .enabled = false}));
  EXPECT_EQ(one[6].title, "Pause Tiling");
  set_workspace_menu({});
  EXPECT_EQ(rows(*controller()->menu).size(), 13u);
}

TEST_F(StatusItemTest, LayoutMiniatureIsDrawnAndCanBeLookedAt) {
  std::vector<WorkspaceLayout> layouts = {
      {.label = "1", .tiles = std::vector<TileRect>{{0, 0, 750, 1100}, {750, 0, 750, 550}, {750, 550, 750, 550}},
       .display = "Built-in", .portrait = false},
      {.label = "10", .tiles = std::nullopt, .display = std::nullopt, .portrait = false},
      {.label = "C", .tiles = std::vector<TileRect>{{0, 0, 1100, 1500}}, .display = "Side", .portrait = true},
  };
  controller()->button_state.set_layouts(layouts);
  set_automatic(true);
  const auto& image = *controller()->button->image();
  EXPECT_EQ(controller()->button->title(), "");
  EXPECT_TRUE(image.is_template);
  EXPECT_EQ(image.height, 16);
  // Labels are 7.5, 16.5 and 7.5 points wide, rounded up to 8, 17 and 8.
  EXPECT_EQ(image.width, 0.5 + (15 + 4 + 8) + (15 + 4 + 17) + (11 + 4 + 8) + 5 * 2 + 1);
  EXPECT_EQ(image.accessibility_description, "Workspace 1 on Built-in, workspace 10, workspace C on Side");

  using menu_bar::DrawText;
  using menu_bar::FillRoundedRect;
  using menu_bar::StrokeRoundedRect;
  const std::vector<menu_bar::DrawOp> expected = {
      StrokeRoundedRect{{0.5, 2.5, 15, 11}, 2.5, 1.25},
      StrokeRoundedRect{{0.5, 2.5, 7.5, 11}, 0, 0.75},
      StrokeRoundedRect{{8, 8, 7.5, 5.5}, 0, 0.75},
      StrokeRoundedRect{{8, 2.5, 7.5, 5.5}, 0, 0.75},
      DrawText{"1", 19.5, 0.5},
      FillRoundedRect{{32.5, 2.5, 15, 11}, 2.5},
      DrawText{"10", 51.5, 0.5},
      StrokeRoundedRect{{73.5, 0.5, 11, 15}, 2.5, 1.25},
      StrokeRoundedRect{{73.5, 0.5, 11, 15}, 0, 0.75},
      DrawText{"C", 88.5, 0.5},
  };
  EXPECT_EQ(image.ops, expected);

  auto pixels = menu_bar::rasterize(image, 8);
  EXPECT_EQ(pixels.height, 128u);
  // The filled block of workspace 10 is solid; the gap between miniatures is empty.
  auto alpha = [&](double x, double y) { return pixels.rgba[(std::size_t(y * 8) * pixels.width + std::size_t(x * 8)) * 4 + 3]; };
  EXPECT_EQ(alpha(40, 8), 255);
  EXPECT_EQ(alpha(29, 8), 0);
  auto dir = std::filesystem::temp_directory_path() / fmt::format("status-item-{}", ::getpid());
  std::filesystem::create_directories(dir);
  auto path = dir / "layouts.png";
  ASSERT_TRUE(testing_support::write_png(path, pixels));
  ASSERT_TRUE(testing_support::write_png(dir / "paused.png", menu_bar::rasterize(drawing::paused_image(), 8)));
  std::printf("status item images: %s and %s\n", path.c_str(), (dir / "paused.png").c_str());
  std::ifstream in(path, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");

  // Without any display named, the image has no description; without layouts no width.
  EXPECT_EQ(drawing::layouts_image({{.label = "2", .tiles = {}}}).accessibility_description, std::nullopt);
  EXPECT_EQ(drawing::layouts_image({}).width, 0);
}

TEST_F(StatusItemTest, EveryItemSendsItsAction) {
  set_workspace_menu({{"Main", {{ws("Z"), false, {}}, {ws("4"), true, {}}}}});
  struct Case {
    std::string title;
    std::vector<Action> expected;
  };
  const Case cases[] = {
      {"Setup Tour\u2026", {Action::OpenSetup{}}},
      {"Pause Tiling", {Action::ToggleAutomatic{}}},
      {"Workspace HUD", {Action::ToggleHud{}}},
      {"Launch at Login", {Action::ToggleLaunchAtLogin{}}},
      {"Settings...", {Action::OpenSettings{}}},
      {"Check for Updates...", {Action::CheckForUpdates{}, Action::OpenSettings{}}},
      {"Z", {Action::Worker{app::WorkerAction::SwitchByPointer{ws("Z")}}}},
      {"4", {Action::Worker{app::WorkerAction::SwitchByPointer{ws("4")}}}},
      {"Quit Velloran", {Action::Quit{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto item = find(c.title);
    ASSERT_TRUE(item);
    item->hidden = false;
    EXPECT_TRUE(item->perform());
    EXPECT_EQ(drain(*receiver), c.expected);
  }
  set_update("2.4.0");
  auto install_item = find("Install Velloran 2.4.0 and Restart");
  ASSERT_TRUE(install_item);
  EXPECT_TRUE(install_item->perform());
  EXPECT_EQ(drain(*receiver), std::vector<Action>{Action::InstallUpdate{}});
  set_update(std::nullopt);
  EXPECT_TRUE(find("Check for Updates..."));

  // A tag past the last workspace saturates; a negative one sends nothing.
  auto z = find("Z");
  z->tag = 99;
  z->perform();
  EXPECT_EQ(drain(*receiver), std::vector<Action>{Action::Worker{app::WorkerAction::SwitchByPointer{ws("Z")}}});
  z->tag = -1;
  z->perform();
  EXPECT_TRUE(drain(*receiver).empty());

  // Once the agent is gone the items stay quiet.
  receiver.reset();
  EXPECT_TRUE(find("Quit Velloran")->perform());
}

TEST_F(StatusItemTest, TheButtonIsRedrawnOnlyWhenItsLookChanges) {
  auto& button = *controller()->button;
  apply_button_visual();
  apply_button_visual();
  EXPECT_EQ(button.alpha_sets, 1);
  EXPECT_EQ(button.image_sets, 1);
  controller()->button_state.set_numbers({});
  set_automatic(true);
  EXPECT_EQ(button.title(), "");
  EXPECT_EQ(button.alpha_sets, 2);
  set_automatic(true);
  EXPECT_EQ(button.alpha_sets, 2);
}

TEST_F(StatusItemTest, StatusLineAndToggles) {
  auto line = controller()->status_line;
  set_status("Paused");
  EXPECT_FALSE(line->hidden);
  EXPECT_EQ(line->title, "Paused");
  line->title = "changed behind its back";
  set_status("Paused");
  EXPECT_EQ(line->title, "changed behind its back");
  clear_status();
  EXPECT_TRUE(line->hidden);
  set_status("Paused");
  EXPECT_EQ(line->title, "Paused");
  EXPECT_FALSE(line->enabled);

  struct Case {
    login_item::LoginItemStatus status;
    std::string title;
    bool checked;
  };
  const Case cases[] = {
      {login_item::LoginItemStatus::Disabled, "Launch at Login", false},
      {login_item::LoginItemStatus::Enabled, "Launch at Login", true},
      {login_item::LoginItemStatus::RequiresApproval, "Launch at Login (Approval Required...)", false},
  };
  for (const auto& c : cases) {
    set_launch_at_login(c.status);
    EXPECT_EQ(controller()->login->title, c.title);
    EXPECT_EQ(controller()->login->checked, c.checked);
  }
  set_hud(false);
  EXPECT_FALSE(controller()->hud->checked);

  auto& item = *controller()->status_item;
  set_visible(true);
  EXPECT_EQ(item.visibility_sets, 0);
  set_visible(false);
  set_visible(false);
  EXPECT_EQ(item.visibility_sets, 1);
  EXPECT_FALSE(item.visible());
}

TEST_F(StatusItemTest, EntriesShowSixIconsAndNameEveryApplication) {
  menu_bar::Image icon{.width = 16, .height = 16};
  std::vector<std::int32_t> pids;
  for (std::int32_t pid = 100; pid < 108; ++pid) {
    apps.set(pid, {fmt::format("App {}", pid), icon});
    pids.push_back(pid);
  }
  apps.set(200, {std::nullopt, std::nullopt});  // nameless, iconless
  pids.insert(pids.begin() + 1, 200);
  pids.push_back(999);  // no longer running
  set_workspace_menu({{"Main", {{ws("2"), true, pids}}}});
  auto entry = find("2");
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->attributed_title);
  const auto& parts = entry->attributed_title->parts;
  EXPECT_EQ(entry->attributed_title->font, menu_bar::menu_font(0));
  ASSERT_EQ(parts.size(), 1u + 6 + 5);
  EXPECT_EQ(std::get<menu_bar::TextRun>(parts[0]).text, "2   ");
  EXPECT_EQ(std::get<menu_bar::TextRun>(parts[2]).text, "\u2009");
  const auto& first = std::get<menu_bar::Attachment>(parts[1]);
  EXPECT_EQ(first.bounds, (menu_bar::Rect{0, (menu_bar::menu_font(0).cap_height - 16) / 2, 16, 16}));
  EXPECT_EQ(entry->tool_tip, "App 100, App 101, App 102, App 103, App 104, App 105, App 106, App 107");

  set_workspace_menu({{"Main", {{ws("2"), true, {999}}}}});
  EXPECT_FALSE(find("2")->attributed_title);
  EXPECT_EQ(find("2")->tool_tip, std::nullopt);
}

TEST(StatusItemInstallTest, RefusesOffTheMainThreadAndWithoutAButton) {
  auto [tx, rx] = app::channel<Action>();
  menu_bar::StatusBar bar;
  std::string off_main;
  bool setters_quiet = false;
  std::thread([&, tx = tx] {
    off_main = install(tx, bar).error();
    set_status("x");  // no controller on this thread: nothing happens
    setters_quiet = controller() == nullptr;
  }).join();
  EXPECT_EQ(off_main, "status item requires the main thread");
  EXPECT_TRUE(setters_quiet);
  EXPECT_TRUE(bar.items().empty());

  bar.withhold_buttons = true;
  EXPECT_EQ(install(tx, bar).error(), "status item button is unavailable");
}

TEST(StatusItemRecordsTest, KeyEquivalentsAndNumbers) {
  struct Case {
    std::string workspace;
    std::string key;
  };
  const Case cases[] = {{"1", "1"}, {"9", "9"}, {"10", "0"}, {"A", "a"}, {"Z", "z"}};
  for (const auto& c : cases) EXPECT_EQ(workspaces::key_equivalent(ws(c.workspace)), c.key);
  EXPECT_EQ(WorkspaceId::from_index(35), ws("Z"));
  EXPECT_EQ(drawing::numbers_title({1, 6}), " 1 \u00B7 6");
  EXPECT_EQ(drawing::numbers_title({}), "");
}

}  // namespace
}  // namespace velloran::status_item
