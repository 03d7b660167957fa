// End to end on real files: a chord recorded in the pane lands in config.toml, reaches the
// host's slot, and through the pump changes the engine's hotkeys on the simulated server.
#include <velloran_agent/host/pump.hpp>
#include <velloran_agent/panes/shortcuts/recorder.hpp>
#include <velloran_agent/ui.hpp>

#include <velloran/app/app_loop/live_shortcuts.hpp>

#include <platform/ui/keys.hpp>
#include <veda/el/input/physical_input.hpp>

#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "../../../../tests/app_loop/agent_support.hpp"
#include "support/doc_fixture.hpp"

namespace shortcuts_test {
namespace {

namespace host = velloran_agent::host;
namespace recorder = velloran_agent::panes::shortcuts::recorder;
namespace loop = velloran::app::app_loop;
using platform::ui::Code;

// The engine's main-thread half as the pump drives it.
class EngineUnderPump final : public host::PumpAgent {
 public:
  explicit EngineUnderPump(loop::MainThreadAgent& agent) : agent_(agent) {}
  void apply_shortcuts(velloran::shortcuts::Shortcuts s) override { agent_.apply_shortcuts(std::move(s)); }
  void hold_hotkeys(bool recording, bool practising) override { agent_.hold_hotkeys(recording, practising); }
  std::uint8_t tick() override { return agent_.tick(); }

 private:
  loop::MainThreadAgent& agent_;
};

class RecorderEngine : public loop::testing::AgentTest {
 protected:
  platform::sim::KeyboardInputs keyboard;
  std::filesystem::path dir;

  void SetUp() override {
    loop::testing::AgentTest::SetUp();
    keyboard.add_source("us", {std::string("com.apple.keylayout.US"), loop::testing::us_layout()});
    keyboard.select("us", "us", "us");
    agent->context.input_sources = &keyboard;
    recorder::use_input_sources(&keyboard);
    dir = std::filesystem::temp_directory_path() / ("velloran_agent_recorder_engine_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    (void)host::take_saved_shortcuts();
    host::RECORDING_SHORTCUT = false;
  }
  void TearDown() override {
    recorder::use_input_sources(nullptr);
    (void)host::take_saved_shortcuts();
    host::RECORDING_SHORTCUT = false;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    loop::testing::AgentTest::TearDown();
  }
  bool registered(std::string_view description) const {
    if (!agent->hotkeys) return false;
    for (const auto& r : agent->hotkeys->registered())
      if (r.description == description) return true;
    return false;
  }
};

TEST_F(RecorderEngine, ARecordedChordChangesTheEngineHotkeys) {
  go_automatic();
  ASSERT_TRUE(agent->hotkeys.has_value());
  ASSERT_FALSE(registered("balance layout"));
  const auto path = dir / "config.toml";
  agent_test::write_file(path, "version = 1\n");
  velloran_agent::Ui ui(velloran_agent::rules::Doc::load_from(path));
  EngineUnderPump pump(*agent);

  // Listening holds the hotkeys, so pressing a chord in use reaches the recorder.
  recorder::begin(ui, "balance");
  host::tick_pump(pump, std::nullopt);
  EXPECT_FALSE(agent->hotkeys.has_value());

  const dudo_veru::keys::Mods ctrl_alt{.alt = true, .ctrl = true};
  ASSERT_TRUE(recorder::on_input(ui, {veda::input::physical_input::Key{
                                         static_cast<std::uint8_t>(Code::KeyB), ctrl_alt, true, false}}));
  ASSERT_TRUE(ui.recorder.saved("balance")) << ui.config_error.value_or("");
  EXPECT_EQ(agent_test::read_file(path), "version = 1\n\n[shortcuts.bindings]\n\"ctrl+alt+b\" = \"balance\"\n");

  ::testing::internal::CaptureStderr();
  host::tick_pump(pump, std::nullopt);
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(agent->hotkeys.has_value());
  EXPECT_TRUE(registered("balance layout"));
  // The simulated server holds the B key (virtual key 11).
  const auto server = hotkey_events.hotkeys();
  EXPECT_TRUE(std::ranges::any_of(server, [](const auto& h) { return h.key_code == 11; }));
  EXPECT_EQ(agent->shortcuts, ui.doc.shortcuts());
  EXPECT_EQ(agent->hotkey_hold, loop::live_shortcuts::HotkeyHold(loop::live_shortcuts::NotHeld{}));
}

}  // namespace
}  // namespace shortcuts_test
