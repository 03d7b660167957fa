#include <velloran/control.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace velloran::control {
namespace {

using W = WorkerAction;
using shortcuts::DisplayTarget;
using workspace::ScratchpadCommand;
using workspace::WorkspaceId;
using workspace::WorkspaceStep;

WorkspaceId ws(std::string_view text) { return *WorkspaceId::parse(text); }
Command worker(W action) { return Command::Worker{std::move(action)}; }

const std::string USAGE_ERROR = fmt::format("expected {}", USAGE);

TEST(ParseLineTest, EveryCommandWord) {
  struct Case {
    std::string line;
    Command expected;
  };
  const Case cases[] = {
      {"status", Command::Status{}},
      {"  debug \t", Command::Debug{}},
      {"settings", Command::Snapshot{}},
      {"open layout/gaps", Command::Open{*deep_link::parse_url("velloran://settings/layout/gaps")}},
      {"open velloran://labs", Command::Open{*deep_link::parse_url("velloran://labs")}},
      {"open-settings", Command::Agent{Action::OpenSettings{}}},
      {"open-accessibility", Command::Agent{Action::RequestAccessibility{}}},
      {"check-for-updates", Command::Agent{Action::CheckForUpdates{}}},
      {"toggle-launch-at-login", Command::Agent{Action::ToggleLaunchAtLogin{}}},
      {"switch 3", worker(W::Switch{ws("3")})},
      {"switch k", worker(W::Switch{ws("K")})},
      {"switch next", worker(W::SwitchStep{WorkspaceStep::Next})},
      {"switch prev", worker(W::SwitchStep{WorkspaceStep::Prev})},
      {"back-and-forth", worker(W::BackAndForth{})},
      {"move-workspace", worker(W::MoveWorkspaceToDisplay{{DisplayTarget::Next{}}})},
      {"move-workspace next", worker(W::MoveWorkspaceToDisplay{{DisplayTarget::Next{}}})},
      {"move-workspace prev", worker(W::MoveWorkspaceToDisplay{{DisplayTarget::Prev{}}})},
      {"move-workspace main", worker(W::MoveWorkspaceToDisplay{{DisplayTarget::Main{}}})},
      {"move-workspace secondary", worker(W::MoveWorkspaceToDisplay{{DisplayTarget::Secondary{}}})},
      {"move-workspace  LG  Ultra Fine ", worker(W::MoveWorkspaceToDisplay{{DisplayTarget::Named{"LG  Ultra Fine"}}})},
      {"move 4", worker(W::MoveFocused{ws("4")})},
      {"move 4 --follow", worker(W::MoveFocusedFollow{ws("4")})},
      {"move --follow 4", worker(W::MoveFocusedFollow{ws("4")})},
      {"move next", worker(W::MoveStep{WorkspaceStep::Next, false})},
      {"move prev --follow", worker(W::MoveStep{WorkspaceStep::Prev, true})},
      {"move-tab B", worker(W::MoveTab{false, ws("B")})},
      {"move-tab --follow 10", worker(W::MoveTab{true, ws("10")})},
      {"move-app com.Example.App z", worker(W::MoveApp{"com.Example.App", ws("Z")})},
      {"focus left", worker(W::Focus{navigation::Direction::Left})},
      {"focus next", worker(W::FocusNext{})},
      {"focus prev", worker(W::FocusPrevious{})},
      {"move-direction up", worker(W::MoveDirection{navigation::Direction::Up})},
      {"layout", worker(W::ToggleLayout{})},
      {"fullscreen", worker(W::ToggleFullscreenLayout{})},
      {"float", worker(W::ToggleFloat{})},
      {"pin", worker(W::TogglePin{})},
      {"resize shrink", worker(W::Resize{false})},
      {"resize grow", worker(W::Resize{true})},
      {"resize width 800", worker(W::ResizeTo{800, false})},
      {"resize height 16384", worker(W::ResizeTo{16384, true})},
      {"balance", worker(W::Balance{})},
      {"scratchpad toggle", worker(W::Scratchpad{ScratchpadCommand::Toggle})},
      {"scratchpad mark", worker(W::Scratchpad{ScratchpadCommand::Mark})},
      {"pause", Command::Pause{}},
      {"resume", Command::Resume{}},
      {"retile", worker(W::Retile{})},
      {"wrong", worker(W::MarkWrong{})},
      {"restart", Command::Restart{}},
      {"quit", Command::Quit{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto parsed = parse_line(c.line);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_TRUE(*parsed == c.expected);
  }
}

TEST(ParseLineTest, ErrorsComeFromTheArgumentParsers) {
  struct Case {
    std::string line;
    std::string error;
  };
  const Case cases[] = {
      {"", USAGE_ERROR},
      {"Status", USAGE_ERROR},
      {"status now", USAGE_ERROR},
      {"move 3 now", USAGE_ERROR},
      {"move-tab 3 later", USAGE_ERROR},
      {"resize 5", USAGE_ERROR},
      {"switch 1 2 3", USAGE_ERROR},
      {"move-workspaces", USAGE_ERROR},
      {"switch 11", "workspace must be 1 through 10 or A through Z, got 11"},
      {"switch back-and-forth", "workspace must be 1 through 10 or A through Z, got \"back-and-forth\""},
      {"move x1 --follow", "workspace must be 1 through 10 or A through Z, got \"x1\""},
      {"focus sideways", "invalid direction \"sideways\""},
      {"move-direction Left", "invalid direction \"Left\""},
      {"resize depth 10", "expected width or height, got \"depth\""},
      {"resize width 0", "resize width takes a size from 1 to 16384 points, got \"0\""},
      {"resize height 16385", "resize height takes a size from 1 to 16384 points, got \"16385\""},
      {"scratchpad Toggle", "expected scratchpad toggle|mark"},
      {"open velloran://settings/a/b/c", "deep link has too many path segments"},
      {"open settings:x", "deep link must use the velloran:// scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto parsed = parse_line(c.line);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(ParseLineTest, WorkerTextsNameWhatWasQueued) {
  struct Case {
    std::string line;
    std::string text;
  };
  const Case cases[] = {
      {"retile", "retile queued"},
      {"switch 7", "switch to workspace 7 queued"},
      {"back-and-forth", "workspace back-and-forth queued"},
      {"move-workspace main", "move workspace to display queued"},
      {"switch prev", "switch prev queued"},
      {"move c", "move to workspace C queued"},
      {"move c --follow", "move and switch to workspace C queued"},
      {"move next", "move next queued"},
      {"move prev --follow", "move prev and follow queued"},
      {"move-app com.x 2", "move app to workspace 2 queued"},
      {"move-tab 5", "move tab to workspace 5 queued"},
      {"move-tab 5 --follow", "move tab and switch to workspace 5 queued"},
      {"focus next", "focus cycle queued"},
      {"focus prev", "reverse focus cycle queued"},
      {"focus down", "focus queued"},
      {"move-direction right", "directional move queued"},
      {"layout", "layout toggle queued"},
      {"resize grow", "resize queued"},
      {"resize width 10", "resize queued"},
      {"balance", "balance queued"},
      {"fullscreen", "fullscreen layout toggle queued"},
      {"float", "float toggle queued"},
      {"pin", "pin toggle queued"},
      {"wrong", "marking the journal"},
      {"scratchpad mark", "scratchpad mark queued"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto parsed = parse_line(c.line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(worker_text(parsed->get_if<Command::Worker>()->action), c.text);
  }
  EXPECT_EQ(worker_text(W::SwitchByPointer{ws("A")}), "switch to workspace A queued");
  EXPECT_EQ(worker_text(W::Swipe{}), "swipe queued");
  EXPECT_EQ(worker_text(W::Arrange{}), "arrangement queued");
  EXPECT_EQ(worker_text(W::HoverFocus{}), "hover focus queued");
}

}  // namespace
}  // namespace velloran::control
