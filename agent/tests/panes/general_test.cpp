#include <velloran_agent/panes/general.hpp>
#include <velloran_agent/panes/labs.hpp>
#include <velloran_agent/updates.hpp>

#include <platform/reveal.hpp>

#include "support/el_query.hpp"
#include "support/settings_fixture.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace velloran_agent::panes {
namespace {

using namespace agent_test;
using velloran::app::bridge::UiLaunchAtLogin;
using velloran::app::bridge::UiRequest;
using Kind = updates::UiUpdateStatus::Kind;

El general(Ui& ui) { return general::pane(ui, light_kit(), 0.5f); }
const El& sections_of(const El& body) { return at(body, "sections"); }

TEST(GeneralPane, WithoutASnapshotOnlyUpdatesAndConfiguration) {
  Ui ui = playground_ui();
  const El body = general(ui);
  EXPECT_EQ(*body.key_text, "general-body");
  EXPECT_EQ(child_keys(sections_of(body)), (std::vector<std::string>{"updates", "config"}));
  EXPECT_EQ(child_keys(at(at(body, "updates"), "card")), (std::vector<std::string>{"channel"}));
  EXPECT_EQ(text_of(at(at(body, "file"), "label")), "config.toml");
}

TEST(GeneralPane, MissingAccessibilityPutsItsCardFirstAndTilingCannotToggle) {
  Ui ui = playground_ui();
  ui.snapshot = snapshot(false, false);
  const El body = general(ui);
  EXPECT_EQ(child_keys(sections_of(body)),
            (std::vector<std::string>{"accessibility-card", "agent", "updates", "config", "leave"}));
  const El& grant = at(body, "grant");
  EXPECT_EQ(text_of(at(grant, "label")), "Open System Settings");
  const El& tiling = at(body, "tiling");
  EXPECT_FALSE(has_press(tiling));
  EXPECT_EQ(text_of(at(tiling, "description")), "Requires Accessibility permission");
  EXPECT_EQ(at(tiling, "dot").visual.background, light_kit().palette.border_strong);
  EXPECT_EQ(child_keys(at(body, "agent")),
            (std::vector<std::string>{"tiling", "sep1", "pause-on-builtin-display", "sep2", "hud", "sep3",
                                      "mouse-follows-focus", "sep4", "login"}));
}

TEST(GeneralPane, TilingOffLeavesOnlyQuit) {
  Ui ui = playground_ui();
  ui.snapshot = snapshot(true, false);
  const El body = general(ui);
  EXPECT_EQ(find(body, "accessibility-card"), nullptr);
  EXPECT_EQ(text_of(at(at(body, "tiling"), "description")), "Windows stay where you place them");
  EXPECT_EQ(child_keys(at(body, "leave-controls")), (std::vector<std::string>{"quit"}));
  ui.snapshot = snapshot(true, true);
  const El on = general(ui);
  EXPECT_EQ(find(at(on, "tiling"), "description"), nullptr);
  EXPECT_EQ(child_keys(at(on, "leave-controls")), (std::vector<std::string>{"pause", "quit"}));
}

struct HudCase {
  const char* toml;
  std::size_t index;
  bool customize;
  const char* description;
};

TEST(GeneralPane, HudPickerFollowsTheDocument) {
  for (const HudCase& c : {HudCase{"", 1, true, "Each workspace's apps"},
                           HudCase{"[settings]\nhud = false\nhud_style = \"layouts\"\n", 0, false, "Hidden"},
                           HudCase{"[settings]\nhud_style = \"layouts\"\n", 2, true, "Each workspace's layout"},
                           HudCase{"[settings]\nhud_style = \"Layouts\"\n", 1, true, "Each workspace's apps"},
                           HudCase{"[settings]\nhud = \"no\"\n", 1, true, "Each workspace's apps"}}) {
    Ui ui = playground_ui(c.toml);
    ui.snapshot = snapshot(true, true);
    EXPECT_EQ(general::hud_index(ui), c.index) << c.toml;
    const El body = general(ui);
    EXPECT_EQ(find(body, "hud-customize") != nullptr, c.customize) << c.toml;
    EXPECT_EQ(text_of(at(at(body, "hud"), "description")), c.description) << c.toml;
  }
}

TEST(GeneralPane, HudPickerWritesThroughSetHud) {
  Ui ui = playground_ui();
  ui.snapshot = snapshot(true, true);
  auto segment = [&](int i) { return press(at(at(general(ui), "hud-mode-picker"), "segment" + std::to_string(i)), ui); };
  ASSERT_TRUE(segment(2));
  EXPECT_NE(ui.doc.text().find("hud_style = \"layouts\""), std::string::npos) << ui.doc.text();
  ASSERT_TRUE(segment(0));
  EXPECT_NE(ui.doc.text().find("hud = false"), std::string::npos) << ui.doc.text();
  EXPECT_EQ(general::hud_index(ui), 0u);
  ASSERT_TRUE(segment(1));
  EXPECT_EQ(general::hud_index(ui), 1u);
  EXPECT_EQ(ui.doc.text().find("hud"), std::string::npos) << ui.doc.text();
}

TEST(GeneralPane, PickersRemoveTheDefaultAndWriteTheRest) {
  Ui ui = playground_ui("[labs]\nmenu_bar_icon_style = true\n[settings]\nmenu_bar_icon = \"off\"\n");
  ui.snapshot = snapshot(true, true);
  ASSERT_TRUE(press(at(at(general(ui), "mouse-follows-focus-picker"), "segment1"), ui));
  EXPECT_NE(ui.doc.text().find("mouse_follows_focus = \"display\""), std::string::npos);
  ASSERT_TRUE(press(at(at(general(ui), "mouse-follows-focus-picker"), "segment0"), ui));
  EXPECT_EQ(ui.doc.text().find("mouse_follows_focus"), std::string::npos);
  ASSERT_TRUE(press(at(at(general(ui), "menu-bar-icon-picker"), "segment0"), ui));
  EXPECT_EQ(ui.doc.text().find("menu_bar_icon ="), std::string::npos) << ui.doc.text();

  for (const char* toml : {"", "[labs]\nmenu_bar_icon_style = false\n", "[labs]\nmenu_bar_icon_style = \"yes\"\n"}) {
    Ui off = playground_ui(toml);
    off.snapshot = snapshot(true, true);
    EXPECT_EQ(find(general(off), "menu-bar-icon"), nullptr) << toml;
  }
}

TEST(GeneralPane, LoginRowFollowsTheStatus) {
  struct Case {
    UiLaunchAtLogin status;
    bool on;
    std::optional<std::string> description;
  };
  const Case cases[] = {
      {UiLaunchAtLogin::Disabled{}, false, std::nullopt},
      {UiLaunchAtLogin::Enabled{}, true, std::nullopt},
      {UiLaunchAtLogin::RequiresApproval{}, true, "Waiting for approval in System Settings › Login Items"},
      {UiLaunchAtLogin::Error{"The operation couldn't be completed"}, false, "The operation couldn't be completed"},
  };
  for (const Case& c : cases) {
    Ui ui = playground_ui();
    ui.snapshot = snapshot(true, true);
    ui.snapshot->launch_at_login = c.status;
    const El body = general(ui);
    const El& row = at(body, "login");
    EXPECT_EQ(row.cold->a11y.checked, c.on ? 1 : 0);
    const El* d = find(row, "description");
    ASSERT_EQ(d != nullptr, c.description.has_value());
    if (d) {
      EXPECT_EQ(text_of(*d), *c.description);
    }
  }
}

TEST(GeneralPane, LinkAnchorHighlightsOneRow) {
  const auto fill = light_kit().palette.bg_layer_02;
  for (auto [anchor, row] : std::vector<std::pair<std::string, std::string>>{
           {"config", "file"}, {"tiling", "tiling"}, {"login", "login"}, {"setup-tour", "setup-tour"}}) {
    Ui ui = playground_ui();
    ui.snapshot = snapshot(false, true);
    ui.link_anchor = anchor;
    const El body = general(ui);
    EXPECT_EQ(at(body, row).visual.background, fill) << anchor;
    for (const char* other : {"file", "tiling", "login", "setup-tour", "accessibility", "leave", "hud"})
      if (other != row) {
        EXPECT_NE(at(body, other).visual.background, fill) << anchor << " " << other;
      }
  }
  Ui ui = playground_ui();
  ui.snapshot = snapshot(true, true);
  ui.link_anchor = "file";  // a row key that is no anchor name
  EXPECT_NE(at(general(ui), "file").visual.background, fill);
}

TEST(GeneralPane, HandlersSendTheirRequestsOnlyLive) {
  struct Case {
    const char* key;
    velloran::app::Action action;
  };
  const Case cases[] = {
      {"grant", action_of<UiRequest::RequestAccessibility>()},
      {"quit", action_of<UiRequest::Quit>()},
      {"login", action_of<UiRequest::ToggleLaunchAtLogin>()},
  };
  for (const Case& c : cases) {
    LiveUi live;
    live.ui.snapshot = snapshot(false, true);
    const El body = general(live.ui);
    ASSERT_TRUE(press(body, c.key, live.ui));
    const auto taken = live.taken();
    ASSERT_EQ(taken.size(), 1u) << c.key;
    EXPECT_TRUE(taken[0] == c.action) << c.key;

    Ui playground = playground_ui();
    playground.snapshot = snapshot(false, true);
    const El shown = general(playground);
    EXPECT_TRUE(press(shown, c.key, playground));  // nothing to send to, nothing happens
  }
  LiveUi live;
  live.ui.snapshot = snapshot(true, true);
  const El body = general(live.ui);
  ASSERT_TRUE(press(body, "pause-on-builtin-display", live.ui));
  EXPECT_NE(live.ui.doc.text().find("pause_on_builtin_display = true"), std::string::npos)
      << live.ui.doc.text() << live.ui.config_error.value_or("");
}

TEST(GeneralPane, PauseSendsOneToggleUntilTheNextSnapshot) {
  LiveUi live;
  live.ui.snapshot = snapshot(true, true);
  const El body = general(live.ui);
  ASSERT_TRUE(press(body, "pause", live.ui));
  ASSERT_TRUE(press(body, "pause", live.ui));  // a double press
  ASSERT_TRUE(press(general(live.ui), "tiling", live.ui));  // the stale snapshot still shows tiling on
  EXPECT_EQ(live.taken().size(), 1u);
  // The engine answers with tiling off; a press on the new snapshot goes out again.
  live.ui.snapshot = snapshot(true, false);
  live.ui.toggle_sent_on.reset();
  ASSERT_TRUE(press(general(live.ui), "tiling", live.ui));
  const auto taken = live.taken();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_TRUE(taken[0] == action_of<UiRequest::ToggleAutomatic>());
  // Even when the poll leaves the flag, a different snapshot lifts it.
  live.ui.snapshot = snapshot(true, true);
  ASSERT_TRUE(press(general(live.ui), "pause", live.ui));
  EXPECT_EQ(live.taken().size(), 1u);
}

TEST(GeneralPane, RevealShowsTheConfigurationFile) {
  platform::reveal::RecordingRevealer recording;
  platform::reveal::install(&recording);
  const char* saved = std::getenv("VELLORAN_CONFIG");
  const std::string keep = saved ? saved : "";
  const auto path = std::filesystem::temp_directory_path() / "general-reveal" / "config.toml";
  ::setenv("VELLORAN_CONFIG", path.c_str(), 1);
  Ui ui = playground_ui();
  ASSERT_TRUE(press(general(ui), "reveal", ui));
  platform::reveal::install(nullptr);
  if (saved)
    ::setenv("VELLORAN_CONFIG", keep.c_str(), 1);
  else
    ::unsetenv("VELLORAN_CONFIG");
  ASSERT_EQ(recording.revealed.size(), 1u);
  EXPECT_EQ(recording.revealed[0], path.parent_path());  // the file does not exist
}

TEST(HudSheet, OpensFromCustomizeAndClosesByDoneScrimOrWorkspaces) {
  Ui ui = playground_ui();
  ui.snapshot = snapshot(true, true);
  ASSERT_TRUE(press(general(ui), "hud-customize", ui));
  ASSERT_TRUE(ui.sheet && std::holds_alternative<HudSheet>(*ui.sheet));
  auto sheet = [&] {
    std::vector<El> overlays;
    general::hud_sheet(ui, std::get<HudSheet>(*ui.sheet).preview, light_kit(), false, overlays, 1);
    return overlays;
  };
  std::vector<El> overlays = sheet();
  ASSERT_EQ(overlays.size(), 2u);
  EXPECT_EQ(*overlays[0].key_text, "hud-sheet-scrim");
  EXPECT_EQ(*overlays[1].key_text, "hud-sheet-layer");
  const El& panel = at(overlays[1], "hud-sheet");
  EXPECT_EQ(text_of(at(panel, "title")), "Workspace HUD");
  EXPECT_EQ(child_keys(at(panel, "card")), (std::vector<std::string>{"hud-position", "sep1", "hud-displays"}));
  ASSERT_TRUE(press(at(panel, "done"), ui));
  EXPECT_FALSE(ui.sheet);

  general::fixture_hud_sheet(ui, true);
  overlays = sheet();
  ASSERT_TRUE(press(overlays[0], ui));
  EXPECT_FALSE(ui.sheet);

  general::fixture_hud_sheet(ui, false);
  overlays = sheet();
  ASSERT_TRUE(press(at(overlays[1], "hud-workspaces"), ui));
  EXPECT_FALSE(ui.sheet);
  EXPECT_EQ(ui.selected_pane, Pane::Workspaces);
}

TEST(HudSheet, FixtureAndPositionPicker) {
  Ui ui = playground_ui();
  general::fixture_hud_sheet(ui, true);
  EXPECT_EQ(ui.doc.hud_position(), velloran::config::HudPosition::Top);
  ASSERT_TRUE(ui.sheet);
  EXPECT_EQ(std::get<HudSheet>(*ui.sheet).preview.workspace, 1);
  std::vector<El> overlays;
  general::hud_sheet(ui, std::get<HudSheet>(*ui.sheet).preview, light_kit(), false, overlays, 1);
  ASSERT_TRUE(press(at(at(overlays[1], "hud-position-picker"), "segment0"), ui));
  EXPECT_EQ(ui.doc.hud_position(), velloran::config::HudPosition::Bottom);
  EXPECT_EQ(ui.doc.text().find("hud_position"), std::string::npos);
  general::fixture_hud_sheet(ui, false);
  EXPECT_EQ(ui.doc.hud_position(), velloran::config::HudPosition::Bottom);
}

// ---- Updates ----

updates::UiUpdateStatus status(Kind kind, std::string version = "", std::string channel = "") {
  return {kind, std::move(version), std::move(channel), false};
}

TEST(Updates, SectionAndSidebarForEveryKind) {
  struct Case {
    updates::UiUpdateStatus status;
    std::optional<std::string> last_error;
    const char* title;  // none: no status row
    const char* button;
    const char* sidebar;  // none: the ready group
    bool pressable;
  };
  const Case cases[] = {
      {status(Kind::Unavailable), {}, nullptr, nullptr, "Updates unavailable", false},
      {status(Kind::BuiltFromSource), {}, nullptr, nullptr, "Built from source", false},
      {status(Kind::Idle), {}, nullptr, nullptr, "Check for updates", true},
      {status(Kind::Checking), {}, nullptr, nullptr, "Checking for updates…", false},
      {status(Kind::UpToDate), {}, nullptr, nullptr, "Velloran is up to date", true},
      {status(Kind::Downloading), {}, nullptr, nullptr, "Downloading update…", false},
      {status(Kind::Ready, "2.1"), {}, "Velloran 2.1 is ready", "Install & restart", nullptr, false},
      {status(Kind::ChannelSwitch, "2.2", "dev"), {}, "Velloran 2.2 is on Dev", "Switch to Dev", "Channel switch ready",
       true},
      {status(Kind::ChannelSwitch, "2.0", "stable"), {}, "Velloran 2.0 is on Stable", "Switch to Stable",
       "Channel switch ready", true},
      {status(Kind::Available, "2.3"), {}, "Velloran 2.3 is out", "Download", "Update available", true},
      {status(Kind::Restarting), {}, nullptr, nullptr, "Restarting…", false},
      {status(Kind::Failed), "Update failed: disk full", "The update didn't install", "Check again",
       "Update install failed", true},
      {status(Kind::Failed), "Update failed:", "Couldn't check for updates", "Check again", "Update check failed", true},
      {status(Kind::Failed), {}, "Couldn't check for updates", "Check again", "Update check failed", true},
  };
  for (const Case& c : cases) {
    Ui ui = playground_ui();
    ui.snapshot = snapshot(true, true);
    ui.snapshot->update = c.status;
    ui.snapshot->last_error = c.last_error;
    const El section = updates::section(ui, light_kit(), 1);
    const El* row = find(section, "update");
    ASSERT_EQ(row != nullptr, c.title != nullptr) << c.sidebar;
    if (row) {
      EXPECT_EQ(text_of(at(*row, "label")), c.title);
      EXPECT_EQ(label(row->children.back()), c.button);
    }
    const El side = updates::sidebar(ui, light_kit(), 1);
    if (!c.sidebar) {
      EXPECT_EQ(*side.key_text, "update-ready");
      EXPECT_EQ(child_keys(side), (std::vector<std::string>{"dot", "install-update"}));
      continue;
    }
    EXPECT_EQ(text_of(at(side, "label")), c.sidebar);
    EXPECT_EQ(has_press(side), c.pressable) << c.sidebar;
  }
}

TEST(Updates, FailedInstallShowsTheWholeErrorAsAWarning) {
  Ui ui = playground_ui();
  ui.snapshot = snapshot(true, true);
  ui.snapshot->update = status(Kind::Failed);
  ui.snapshot->last_error = "Update failed: signature mismatch";
  const El section = updates::section(ui, light_kit(), 1);
  const El& d = at(section, "description");
  EXPECT_EQ(text_of(d), "Update failed: signature mismatch");
  EXPECT_EQ(d.text->color, light_kit().palette.warning.fg);
  Ui none = playground_ui();
  EXPECT_EQ(updates::status(none).kind, Kind::Unavailable);
}

TEST(Updates, PressesSendTheirRequests) {
  struct Case {
    updates::UiUpdateStatus status;
    const char* key;
    velloran::app::Action action;
    bool sidebar;
  };
  const Case cases[] = {
      {status(Kind::Ready, "2"), "install", action_of<UiRequest::InstallUpdate>(), false},
      {status(Kind::Ready, "2"), "install-update", action_of<UiRequest::InstallUpdate>(), true},
      {status(Kind::ChannelSwitch, "2", "dev"), "switch", action_of<UiRequest::SwitchUpdate>(), false},
      {status(Kind::Available, "2"), "download", action_of<UiRequest::OpenDownload>(), false},
      {status(Kind::Failed), "check", action_of<UiRequest::CheckForUpdates>(), false},
      {status(Kind::Idle), "check-for-updates", action_of<UiRequest::CheckForUpdates>(), true},
  };
  for (const Case& c : cases) {
    LiveUi live;
    live.ui.snapshot = snapshot(true, true);
    live.ui.snapshot->update = c.status;
    const El el = c.sidebar ? updates::sidebar(live.ui, light_kit(), 1) : updates::section(live.ui, light_kit(), 1);
    ASSERT_TRUE(press(el, c.key, live.ui)) << c.key;
    const auto taken = live.taken();
    ASSERT_EQ(taken.size(), 1u) << c.key;
    EXPECT_TRUE(taken[0] == c.action) << c.key;
  }
}

TEST(Updates, ChannelPickerReadsOnlyExactDev) {
  for (auto [toml, index] : std::vector<std::pair<const char*, std::size_t>>{
           {"", 0}, {"[settings]\nupdate_channel = \"dev\"\n", 1}, {"[settings]\nupdate_channel = \"Dev\"\n", 0}}) {
    Ui ui = playground_ui(toml);
    const El section = updates::section(ui, light_kit(), 1);
    const El& picker = at(section, "channel-picker");
    EXPECT_TRUE(at(picker, "segment" + std::to_string(index)).cold->focus->selected) << toml;
  }
  Ui ui = playground_ui();
  ASSERT_TRUE(press(at(at(updates::section(ui, light_kit(), 1), "channel-picker"), "segment1"), ui));
  EXPECT_NE(ui.doc.text().find("update_channel = \"dev\""), std::string::npos);
}

// ---- Labs ----

TEST(LabsPane, FourGroupsOfFourteenSwitches) {
  Ui ui = playground_ui();
  const El body = labs::pane(ui, light_kit(), 1);
  EXPECT_EQ(*body.key_text, "labs-body");
  EXPECT_EQ(child_keys(at(body, "sections")),
            (std::vector<std::string>{"windows", "workspaces", "menu-bar", "settings"}));
  std::size_t total = 0;
  const std::size_t sizes[] = {7, 4, 2, 1};
  for (std::size_t g = 0; g < labs::groups().size(); ++g) {
    EXPECT_EQ(labs::groups()[g].rows.size(), sizes[g]);
    for (const auto& row : labs::groups()[g].rows) {
      std::string key(row.feature.key());
      std::replace(key.begin(), key.end(), '_', '-');
      EXPECT_EQ(row.key, key);
      EXPECT_EQ(at(body, row.key).cold->a11y.checked, 0);
      ++total;
    }
  }
  EXPECT_EQ(total, velloran::config::labs::LabFeature::COUNT);
  EXPECT_EQ(text_of(at(at(body, "route-all-windows"), "description")),
            "Route rules with windows = \"all\" take every new window, not only the first");
}

TEST(LabsPane, OnWritesTrueAndOffRemovesTheKeyAndTheTable) {
  Ui ui = playground_ui("[settings]\nhud = true\n");
  ASSERT_TRUE(press(labs::pane(ui, light_kit(), 1), "activity", ui));
  EXPECT_NE(ui.doc.text().find("[labs]\nactivity = true"), std::string::npos) << ui.doc.text();
  EXPECT_TRUE(labs::switch_on(ui.doc, labs::LabFeature::Activity));
  ASSERT_TRUE(press(labs::pane(ui, light_kit(), 1), "activity", ui));
  EXPECT_EQ(ui.doc.text().find("labs"), std::string::npos) << ui.doc.text();

  Ui odd = playground_ui("[labs]\nscratchpad = \"yes\"\n");
  EXPECT_EQ(at(labs::pane(odd, light_kit(), 1), "scratchpad").cold->a11y.checked, 0);
  ASSERT_TRUE(press(labs::pane(odd, light_kit(), 1), "scratchpad", odd));
  EXPECT_NE(odd.doc.text().find("scratchpad = true"), std::string::npos) << odd.doc.text();
}

TEST(LabsPane, DeepLinkHighlightsOnlyTheHyphenatedKey) {
  const auto fill = light_kit().palette.bg_layer_02;
  Ui ui = playground_ui();
  ui.link_feature = "route-all-windows";
  EXPECT_EQ(at(labs::pane(ui, light_kit(), 1), "route-all-windows").visual.background, fill);
  ui.link_feature = "route_all_windows";
  EXPECT_NE(at(labs::pane(ui, light_kit(), 1), "route-all-windows").visual.background, fill);
}

}  // namespace
}  // namespace velloran_agent::panes
