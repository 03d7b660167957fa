// The interface state's shared methods on real files: what each write leaves in config.toml,
// when a request reaches the engine, and where a deep link lands.
#include <velloran_agent/host/app.hpp>
#include <velloran_agent/ui.hpp>

#include <support/doc_fixture.hpp>

#include <velloran/app/channel.hpp>
#include <velloran/app/messages.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using velloran_agent::Pane;
using velloran_agent::Ui;
namespace deep_link = velloran::deep_link;

class UiState : public agent_test::ScratchDir {
 protected:
  // A live state over `text` in a real config.toml, with a bridge whose actions the test reads.
  Ui live(std::string_view text) {
    path_ = dir_ / "config.toml";
    write(text);
    auto [tx, rx] = velloran::app::channel<velloran::app::Action>();
    actions_.emplace(std::move(rx));
    return Ui(velloran_agent::rules::Doc::load_from(path_), velloran::app::bridge::UiBridge(std::move(tx)));
  }
  int sent() {
    int n = 0;
    while (actions_ && actions_->try_recv()) ++n;
    return n;
  }
  // Every file starts with the version line the engine requires; the cases leave it out.
  void write(std::string_view text) const { agent_test::write_file(path_, "version = 1\n" + std::string(text)); }
  std::string file() const {
    std::string text = agent_test::read_file(path_);
    return text.starts_with("version = 1\n") ? text.substr(12) : "(no version line) " + text;
  }

  std::filesystem::path path_;
  std::optional<velloran::app::Receiver<velloran::app::Action>> actions_;
};

TEST_F(UiState, SpacingAlreadyInTheFileWritesAndSendsNothingButEndsTheDrag) {
  Ui ui = live("[settings.gaps]\ninner = 8\n");
  ui.gap_drag = ui.doc.spacing();
  velloran::spacing::Spacing same = ui.doc.spacing();
  ui.set_spacing(same);
  EXPECT_FALSE(ui.gap_drag);
  EXPECT_EQ(sent(), 0);
  EXPECT_EQ(file(), "[settings.gaps]\ninner = 8\n");
  velloran::spacing::Spacing wider = same;
  wider.inner = 12;
  ui.set_spacing(wider);
  EXPECT_EQ(sent(), 1);
  EXPECT_EQ(file(), "[settings.gaps]\ninner = 12\n");
}

TEST_F(UiState, AFailedWriteSendsNothingAndKeepsTheFile) {
  Ui ui = live("[settings]\nhud = \n");
  ui.toggle_pause_on_builtin_display();
  ASSERT_TRUE(ui.config_error);
  EXPECT_NE(ui.config_error->find("config.toml has an error to fix first: "), std::string::npos) << *ui.config_error;
  EXPECT_EQ(sent(), 0);
  EXPECT_EQ(file(), "[settings]\nhud = \n");
}

// A file that stops parsing leaves the panes on the settings the engine keeps running on,
// beside the error; a failed edit's error goes once the file reads well again.
TEST_F(UiState, ABrokenFileKeepsTheLastGoodValuesAndAGoodOneClearsTheEditError) {
  Ui ui = live("[settings.gaps]\ninner = 12\n");
  ASSERT_EQ(ui.doc.spacing().inner, 12);
  struct Case {
    const char* name;
    const char* text;
  };
  const Case broken[] = {{"not TOML", "[settings.gaps\ninner = 4\n"}, {"refused by the engine", "[settings]\nhud = 3\n"}};
  for (const Case& c : broken) {
    SCOPED_TRACE(c.name);
    write(c.text);
    ui.reload_doc();
    ASSERT_TRUE(ui.doc.error);
    EXPECT_EQ(ui.doc.spacing().inner, 12);
    EXPECT_FALSE(ui.doc.save()) << "the kept values are never written over the broken file";
  }
  velloran::spacing::Spacing wider = ui.doc.spacing();
  wider.inner = 20;
  ui.set_spacing(wider);
  ASSERT_TRUE(ui.config_error);
  EXPECT_EQ(file(), "[settings]\nhud = 3\n");
  write("[settings.gaps]\ninner = 16\n");
  ui.reload_doc();
  EXPECT_FALSE(ui.doc.error);
  EXPECT_FALSE(ui.config_error);
  EXPECT_EQ(ui.doc.spacing().inner, 16);
}

TEST_F(UiState, ThePlaygroundEditsInMemoryAndSendsNothing) {
  Ui ui = live("[settings]\n");
  ui.in_playground = true;
  ui.set_hud(false, std::nullopt);
  ui.set_update_channel(velloran::config::UpdateChannel::Dev);
  ui.arrange({});
  EXPECT_EQ(sent(), 0);
  EXPECT_EQ(file(), "[settings]\n");
  EXPECT_NE(ui.doc.text().find("hud = false"), std::string::npos);
  // The engine refuses a non-boolean, so only the playground meets one.
  ui.doc = velloran_agent::rules::Doc::parse("[settings]\npause_on_builtin_display = \"yes\"\n");
  ui.toggle_pause_on_builtin_display();
  EXPECT_EQ(ui.doc.text(), "[settings]\npause_on_builtin_display = true\n");
  write("[settings]\nhud_style = \"layouts\"\n");
  ui.doc.reload_pending = true;
  ui.reload_doc();
  EXPECT_EQ(ui.doc.text(), "[settings]\npause_on_builtin_display = true\n");
}

TEST_F(UiState, WritesOfTheSettingsThatAlsoTellTheEngine) {
  struct Case {
    const char* name;
    const char* before;
    std::function<void(Ui&)> change;
    const char* after;
  };
  const Case cases[] = {
      {"pause off again", "[settings]\npause_on_builtin_display = true\n",
       [](Ui& ui) { ui.toggle_pause_on_builtin_display(); }, ""},
      {"icons is the default", "[settings]\nhud = false\nhud_style = \"layouts\"\n",
       [](Ui& ui) { ui.set_hud(true, velloran::config::HudStyle::Icons); }, ""},
      {"hud off", "", [](Ui& ui) { ui.set_hud(false, std::nullopt); }, "\n[settings]\nhud = false\n"},
      {"dev channel", "", [](Ui& ui) { ui.set_update_channel(velloran::config::UpdateChannel::Dev); },
       "\n[settings]\nupdate_channel = \"dev\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ui ui = live(c.before);
    c.change(ui);
    EXPECT_FALSE(ui.config_error);
    EXPECT_EQ(file(), c.after);
    EXPECT_EQ(sent(), 1);
  }
}

TEST_F(UiState, DeepLinksLandOnThePaneTheyCanShow) {
  Ui ui = live("");
  ui.selected_pane = Pane::Rules;
  ::testing::internal::CaptureStderr();
  ui.open_target(deep_link::OpenTarget{deep_link::DeepLinkPane::Activity, std::string("journal"), std::nullopt});
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ui.selected_pane, Pane::General);
  EXPECT_EQ(said, "velloran: deep link pane 'activity' is behind an off [labs] switch; opening General\n");
  EXPECT_EQ(ui.link_anchor, "journal");

  Ui on = live("[labs]\nactivity = true\n");
  on.tour = velloran_agent::onboarding::Tour{};
  on.open_target(deep_link::OpenTarget{deep_link::DeepLinkPane::Activity});
  EXPECT_EQ(on.selected_pane, Pane::Activity);
  EXPECT_FALSE(on.tour);

  ::testing::internal::CaptureStderr();
  on.open_target(deep_link::OpenTarget{deep_link::DeepLinkPane::WhatsNew});
  on.open_target(deep_link::OpenTarget{std::nullopt, std::nullopt, std::nullopt, std::string("no pane 'x'")});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "velloran: deep link pane 'whats-new' is not registered in this build; opening General\n"
            "velloran: deep link: no pane 'x'\n");
  EXPECT_EQ(on.selected_pane, Pane::General);
}

// A second launch or a click on the app's icon: the settings window comes forward, with the
// Dock icon it shows while open, and the framework brings nothing else.
TEST_F(UiState, AReopenBringsTheSettingsWindowForward) {
  auto settings = velloran_agent::host::base_app();
  ASSERT_TRUE(settings.app.on_reopen);
  // The update that hands the state its app handle holds the handle: unqueued, nothing leaks.
  (void)settings.app.shared->take_updates();
  Ui ui = live("");
  ui.app_handle = settings.app.handle();
  (void)settings.app.shared->core->take_window();
  EXPECT_TRUE(settings.app.on_reopen(ui, false));
  const auto asked = settings.app.shared->core->take_window();
  EXPECT_TRUE(asked.window.has_value());
  EXPECT_EQ(asked.dock_icon, 1);
  ui.app_handle.reset();
}

TEST_F(UiState, SelectingAPaneClearsTheRulesPaneAndRefreshesItsPoll) {
  Ui ui = live("");
  ui.apps_polled_at = 10.0;
  ui.displays_polled_at = 10.0;
  ui.link_feature = "scratchpad";
  ui.select_pane(Pane::Rules);
  EXPECT_FALSE(ui.apps_polled_at);
  EXPECT_TRUE(ui.displays_polled_at);
  EXPECT_FALSE(ui.link_feature);
  ui.select_pane(Pane::Workspaces);
  EXPECT_FALSE(ui.displays_polled_at);
}

TEST_F(UiState, AReloadThatTurnsTheActivityLabOffLeavesThePane) {
  Ui ui = live("[labs]\nactivity = true\n");
  ui.select_pane(Pane::Activity);
  write("[labs]\nactivity = false\n");
  ui.reload_doc();
  EXPECT_EQ(ui.selected_pane, Pane::General);
}

TEST_F(UiState, TheHudSheetFollowsTheHudSwitch) {
  Ui ui = live("[settings]\nhud = false\n");
  ui.open_hud_sheet();
  EXPECT_FALSE(ui.sheet);
  Ui on = live("");
  on.open_hud_sheet();
  ASSERT_TRUE(on.sheet);
  on.set_hud(false, std::nullopt);
  EXPECT_FALSE(on.sheet);
}

TEST_F(UiState, ConfigChangesWaitForThePendingRule) {
  Ui ui = live("[settings]\n");
  ui.pending_rule.emplace();
  write("[settings]\nhud = false\n");
  ui.bridge->publish(velloran::app::bridge::UiAgentSnapshot{}, true);
  veda::el::Tx tx;
  EXPECT_TRUE(velloran_agent::host::poll(ui, tx, 0));
  EXPECT_TRUE(ui.doc.reload_pending);
  EXPECT_EQ(ui.doc.text(), "version = 1\n[settings]\n");
  ui.pending_rule.reset();
  EXPECT_TRUE(velloran_agent::host::poll(ui, tx, 1));
  EXPECT_FALSE(ui.doc.reload_pending);
  EXPECT_EQ(ui.doc.text(), "version = 1\n[settings]\nhud = false\n");
}

TEST_F(UiState, CommandDigitsSelectPanesWithAndWithoutTheActivityLab) {
  using dudo_veru::keys::Key;
  const auto command = [](char32_t c) {
    dudo_veru::keys::KeyEvent e{Key{Key::Command{c}}, {}};
    e.mods.cmd = true;
    return e;
  };
  struct Case {
    char32_t key;
    std::optional<Pane> off, on;
  };
  const Case cases[] = {
      {U'1', Pane::General, Pane::General}, {U'5', Pane::Shortcuts, Pane::Shortcuts},
      {U'6', Pane::Labs, Pane::Activity},   {U'7', std::nullopt, Pane::Labs},
      {U'8', std::nullopt, std::nullopt},   {U'9', std::nullopt, std::nullopt},
  };
  Ui off = live("");
  Ui on = live("[labs]\nactivity = true\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.key));
    for (auto [ui, want] : {std::pair{&off, c.off}, std::pair{&on, c.on}}) {
      ui->selected_pane = Pane::Layout;
      EXPECT_EQ(velloran_agent::host::on_key(*ui, command(c.key)), want.has_value());
      EXPECT_EQ(ui->selected_pane, want.value_or(Pane::Layout));
    }
  }
  auto shifted = command(U'1');
  shifted.mods.shift = true;
  EXPECT_FALSE(velloran_agent::host::on_key(off, shifted));
  off.sheet = velloran_agent::HudSheet{};
  EXPECT_FALSE(velloran_agent::host::on_key(off, command(U'1')));
  EXPECT_TRUE(velloran_agent::host::on_key(off, dudo_veru::keys::KeyEvent{Key{Key::Escape{}}, {}}));
  EXPECT_FALSE(off.sheet);
}

}  // namespace
