// The Workspaces pane: sections by display, the rows' pickers and texts, writes of
// `monitor`, and the display refresh on a simulated desktop that gains and loses displays.
#include <velloran_agent/panes/workspaces/pane.hpp>

#include <support/el_query.hpp>
#include <support/doc_fixture.hpp>

#include <platform/sim/desktop.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <gtest/gtest.h>

namespace workspaces_pane_case {

namespace wp = velloran_agent::panes::workspaces;
namespace d = velloran_agent::panes::workspaces::displays;
using agent_test::at;
using agent_test::find;
using velloran_agent::Pane;
using velloran_agent::Ui;
using velloran::workspace::WorkspaceId;

const veda_kit::Kit& kit() { return veda_theme_sablecot::kit(false); }

Ui ui_of(std::string_view text, std::vector<d::ConnectedDisplay> displays) {
  Ui ui(agent_test::doc_of(text));
  ui.in_playground = true;
  ui.connected_displays = std::move(displays);
  ui.selected_pane = Pane::Workspaces;
  return ui;
}

std::vector<d::ConnectedDisplay> main_only() { return {d::fixture_pair()[0]}; }

WorkspaceId ws(std::string_view text) { return *WorkspaceId::parse(text); }

// Section key, title, caption and the workspaces listed, as the pane draws them.
struct Drawn {
  std::string key;
  std::vector<std::string> rows;
};
std::vector<Drawn> drawn(const Ui& ui) {
  std::vector<Drawn> out;
  const auto body = wp::pane(ui, kit(), 1);
  for (const auto& section : at(body, {"sections"}).children) {
    Drawn s{section.key_text.value_or(""), {}};
    for (const auto& row : at(section, {"card"}).children) {
      if (row.key_text && row.key_text->rfind("sep", 0) != 0) s.rows.push_back(*row.key_text);
    }
    out.push_back(std::move(s));
  }
  return out;
}

TEST(WorkspacesPane, FreshConfigurationWithOneDisplay) {
  Ui ui = ui_of("version = 1\n", main_only());
  const auto body = wp::pane(ui, kit(), 1);
  EXPECT_EQ(*body.key_text, "workspaces-body");
  const auto s = drawn(ui);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].key, "display-0");
  EXPECT_EQ(s[0].rows, (std::vector<std::string>{"workspace-1", "workspace-2", "workspace-3", "workspace-4",
                                                  "workspace-5"}));
  EXPECT_EQ(s[1].key, "display-1");
  EXPECT_EQ(s[1].rows.size(), 5u);
  EXPECT_EQ(agent_test::text_of(at(body, {"display-1", "header", "title"})), "Secondary display");
  EXPECT_EQ(agent_test::text_of(at(body, {"display-1", "caption"})), "Default for 6–10 · main when unplugged");
  EXPECT_EQ(agent_test::text_of(at(body, {"display-0", "caption"})), "Built-in Retina Display · Default for 1–5");
  const auto& row = at(body, {"workspace-7"});
  EXPECT_EQ(agent_test::segments(at(row, {"monitor"})), (std::vector<std::string>{"Main", "Secondary"}));
  EXPECT_EQ(agent_test::selected_segment(at(row, {"monitor"})), 1u);
  EXPECT_EQ(find(row, "description"), nullptr);
}

TEST(WorkspacesPane, NoDisplaysYetShowsTheTwoRoles) {
  Ui ui = ui_of("version = 1\n", {});
  const auto body = wp::pane(ui, kit(), 1);
  EXPECT_EQ(agent_test::text_of(at(body, {"display-0", "caption"})), "Default for 1–5");
  EXPECT_EQ(agent_test::text_of(at(body, {"display-1", "caption"})), "Default for 6–10 · main when unplugged");
}

TEST(WorkspacesPane, MovingASevenToMainAndBack) {
  Ui ui = ui_of("version = 1\n", d::fixture_pair());
  agent_test::pick(at(wp::pane(ui, kit(), 1), {"workspace-7", "monitor"}), 0, ui);
  EXPECT_EQ(ui.doc.monitor(ws("7")), "main");
  EXPECT_NE(ui.doc.text().find("[[workspaces]]"), std::string::npos) << ui.doc.text();
  const auto body = wp::pane(ui, kit(), 1);
  EXPECT_EQ(agent_test::text_of(at(body, {"workspace-7", "description"})), "Default: Studio Display");
  agent_test::pick(at(body, {"workspace-7", "monitor"}), 1, ui);
  EXPECT_EQ(ui.doc.monitor(ws("7")), std::nullopt);
  EXPECT_EQ(ui.doc.text(), "version = 1\n");
}

TEST(WorkspacesPane, UnpluggedDisplay) {
  Ui ui = ui_of("version = 1\n\n[[workspaces]]\nworkspace = 9\nmonitor = \"Old Monitor\"\n", d::fixture_pair());
  const std::string before = ui.doc.text();
  const auto body = wp::pane(ui, kit(), 1);
  const auto s = drawn(ui);
  ASSERT_EQ(s.back().key, "unplugged-display");
  EXPECT_EQ(s.back().rows, (std::vector<std::string>{"workspace-9"}));
  EXPECT_EQ(agent_test::text_of(at(body, {"unplugged-display", "title"})), "Disconnected displays");
  EXPECT_EQ(agent_test::text_of(at(body, {"unplugged-display", "caption"})), "Saved in config.toml");
  const auto& row = at(body, {"workspace-9"});
  EXPECT_EQ(agent_test::segments(at(row, {"monitor"})),
            (std::vector<std::string>{"Main", "Studio Display", "Not connected"}));
  EXPECT_EQ(agent_test::selected_segment(at(row, {"monitor"})), 2u);
  EXPECT_EQ(agent_test::text_of(at(row, {"description"})), "Not connected · uses Main until it returns");
  agent_test::pick(at(row, {"monitor"}), 2, ui);
  EXPECT_EQ(ui.doc.text(), before);
}

TEST(WorkspacesPane, MonitorByNameSelectsThatDisplay) {
  Ui ui = ui_of("version = 1\n\n[[workspaces]]\nworkspace = 2\nmonitor = \"Studio Display\"\n", d::fixture_three());
  auto body = wp::pane(ui, kit(), 1);
  EXPECT_EQ(agent_test::selected_segment(at(body, {"workspace-2", "monitor"})), 1u);
  EXPECT_EQ(agent_test::text_of(at(body, {"workspace-2", "description"})), "Default: Main");
  // Picking the third display writes its UUID; picking Main removes the entry.
  agent_test::pick(at(body, {"workspace-2", "monitor"}), 2, ui);
  EXPECT_EQ(ui.doc.monitor(ws("2")), "8F14E45F-EA61-4B2A-9C3D-1B2C3D4E5F60");
  body = wp::pane(ui, kit(), 1);
  agent_test::pick(at(body, {"workspace-2", "monitor"}), 0, ui);
  EXPECT_EQ(ui.doc.monitor(ws("2")), std::nullopt);
}

TEST(WorkspacesPane, ConnectedDisplayWithoutWorkspacesKeepsItsSection) {
  Ui ui = ui_of("version = 1\n", d::fixture_three());
  const auto body = wp::pane(ui, kit(), 1);
  const auto& third = at(body, {"display-2"});
  EXPECT_EQ(agent_test::text_of(at(third, {"header", "title"})), "Studio Display 2");
  EXPECT_EQ(agent_test::text_of(at(third, {"empty", "label"})), "No workspaces assigned");
}

TEST(WorkspacesPane, LetteredWorkspaces) {
  Ui ui = ui_of(
      "version = 1\n\n[[rules]]\nbundle_id = \"com.x\"\naction = \"route\"\nworkspace = \"C\"\n\n"
      "[[workspaces]]\nworkspace = \"D\"\nmonitor = \"secondary\"\n",
      d::fixture_pair());
  auto s = drawn(ui);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].rows.back(), "workspace-C");
  EXPECT_EQ(s[1].rows.back(), "workspace-D");

  auto body = wp::pane(ui, kit(), 1);
  agent_test::pick(at(body, {"workspace-C", "monitor"}), 1, ui);
  EXPECT_EQ(ui.doc.monitor(ws("C")), "secondary");
  agent_test::pick(at(wp::pane(ui, kit(), 1), {"workspace-C", "monitor"}), 0, ui);
  EXPECT_EQ(ui.doc.monitor(ws("C")), std::nullopt);

  // D exists only by its entry, so Main keeps the entry.
  agent_test::pick(at(wp::pane(ui, kit(), 1), {"workspace-D", "monitor"}), 0, ui);
  EXPECT_EQ(ui.doc.monitor(ws("D")), "main");
  s = drawn(ui);
  EXPECT_EQ(s[0].rows.back(), "workspace-D");
}

TEST(WorkspacesPane, WorkspaceTenShowsItsKeys) {
  Ui ui = ui_of("version = 1\n", d::fixture_pair());
  const auto body = wp::pane(ui, kit(), 1);
  EXPECT_EQ(agent_test::label(at(body, {"workspace-10"})), "Workspace 10 (⌥0)");
  EXPECT_EQ(agent_test::label(at(body, {"workspace-9"})), "Workspace 9");
  Ui custom = ui_of("version = 1\n[shortcuts]\nmodifier = \"ctrl\"\n", d::fixture_pair());
  EXPECT_EQ(agent_test::label(at(wp::pane(custom, kit(), 1), {"workspace-10"})), "Workspace 10 (⌃0)");
}

TEST(WorkspacesPane, Overrides) {
  EXPECT_EQ(wp::override_for(ws("7"), "secondary"), std::nullopt);
  EXPECT_EQ(wp::override_for(ws("7"), "main"), "main");
  EXPECT_EQ(wp::override_for(ws("A"), "main"), std::nullopt);
  EXPECT_EQ(wp::override_for(ws("5"), "UUID"), "UUID");
  const auto [labels, selected] = wp::picker(d::choices({}), "secondary");
  EXPECT_EQ(labels.size(), 2u);
  EXPECT_EQ(selected, 1u);
}

// A desktop whose displays the test plugs and unplugs.
class DisplayPoll : public ::testing::Test {
 protected:
  DisplayPoll() : desktop(clock) {
    desktop.set_main_thread_override(true);
    plug(1, "37D8832A", "Built-in Retina Display", 0);
    plug(2, "4A1B2C3D", "Studio Display", 1728);
    wp::display_source() = [this]() -> std::expected<velloran::macos::displays::DisplayOutputs, std::string> {
      auto o = velloran::macos::displays::outputs(desktop);
      if (!o) return std::unexpected(std::string("unavailable"));
      return std::move(*o);
    };
  }
  ~DisplayPoll() override { wp::display_source() = nullptr; }

  void plug(std::uint32_t number, std::string uuid, std::string name, double x) {
    platform::sim::DisplaySpec s;
    s.number = number;
    s.uuid = std::move(uuid);
    s.name = std::move(name);
    s.frame = {x, 0, 1728, 1117};
    s.visible_frame = s.frame;
    desktop.plug_display(s);
  }

  base::VirtualClock clock;
  platform::sim::Desktop desktop;
};

TEST_F(DisplayPoll, FollowsPluggingAtMostOnceASecond) {
  Ui ui = ui_of("version = 1\n\n[[workspaces]]\nworkspace = 4\nmonitor = \"8F14E45F\"\n", {});
  ui.in_playground = false;
  EXPECT_TRUE(wp::poll_displays(ui, 100.0));
  ASSERT_EQ(ui.connected_displays.size(), 2u);
  EXPECT_EQ(ui.connected_displays[1].selector, "secondary");
  EXPECT_EQ(drawn(ui).back().key, "unplugged-display");

  plug(3, "8F14E45F", "Studio Display", -1728);
  EXPECT_FALSE(wp::poll_displays(ui, 100.5));
  EXPECT_EQ(ui.connected_displays.size(), 2u);
  EXPECT_TRUE(wp::poll_displays(ui, 101.0));
  ASSERT_EQ(ui.connected_displays.size(), 3u);
  auto s = drawn(ui);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[2].key, "display-2");
  EXPECT_EQ(s[2].rows, (std::vector<std::string>{"workspace-4"}));

  // Unchanged displays: no change reported.
  EXPECT_FALSE(wp::poll_displays(ui, 103.0));

  desktop.unplug_display(3);
  EXPECT_TRUE(wp::poll_displays(ui, 104.5));
  s = drawn(ui);
  EXPECT_EQ(s.back().key, "unplugged-display");
  const auto body = wp::pane(ui, kit(), 1);
  EXPECT_EQ(agent_test::selected_segment(at(body, {"workspace-4", "monitor"})), 2u);
  EXPECT_EQ(agent_test::text_of(at(body, {"workspace-4", "description"})), "Not connected · uses Main until it returns");
}

TEST_F(DisplayPoll, NeverOnAnotherPaneOrInThePlayground) {
  Ui ui = ui_of("version = 1\n", {});
  EXPECT_FALSE(wp::poll_displays(ui, 100.0));
  ui.in_playground = false;
  ui.selected_pane = Pane::Layout;
  EXPECT_FALSE(wp::poll_displays(ui, 100.0));
  EXPECT_FALSE(ui.displays_polled_at.has_value());
  EXPECT_TRUE(ui.connected_displays.empty());
  ui.select_pane(Pane::Workspaces);
  EXPECT_TRUE(wp::poll_displays(ui, 100.0));
  wp::display_source() = nullptr;
  EXPECT_FALSE(wp::poll_displays(ui, 200.0));
  EXPECT_EQ(ui.connected_displays.size(), 2u);
}

}  // namespace workspaces_pane_case
