#include <velloran/control.hpp>

#include <velloran/layout_tree/sizing.hpp>

#include <fmt/format.h>

#include <vector>

namespace velloran::control {

namespace {

using W = WorkerAction;
using shortcuts::DisplayTarget;
using workspace::ScratchpadCommand;
using workspace::WorkspaceId;
using workspace::WorkspaceStep;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::unexpected<std::string> usage() { return std::unexpected(fmt::format("expected {}", USAGE)); }

Command worker(W action) { return Command::Worker{std::move(action)}; }

std::expected<Command, std::string> one_word(std::string_view word) {
  if (word == "status") return Command::Status{};
  if (word == "debug") return Command::Debug{};
  if (word == "settings") return Command::Snapshot{};
  if (word == "open-settings") return Command::Agent{Action::OpenSettings{}};
  if (word == "open-accessibility") return Command::Agent{Action::RequestAccessibility{}};
  if (word == "check-for-updates") return Command::Agent{Action::CheckForUpdates{}};
  if (word == "toggle-launch-at-login") return Command::Agent{Action::ToggleLaunchAtLogin{}};
  if (word == "back-and-forth") return worker(W::BackAndForth{});
  if (word == "layout") return worker(W::ToggleLayout{});
  if (word == "fullscreen") return worker(W::ToggleFullscreenLayout{});
  if (word == "float") return worker(W::ToggleFloat{});
  if (word == "pin") return worker(W::TogglePin{});
  if (word == "balance") return worker(W::Balance{});
  if (word == "retile") return worker(W::Retile{});
  if (word == "wrong") return worker(W::MarkWrong{});
  if (word == "pause") return Command::Pause{};
  if (word == "resume") return Command::Resume{};
  if (word == "restart") return Command::Restart{};
  if (word == "quit") return Command::Quit{};
  return usage();
}

std::expected<Command, std::string> two_words(std::string_view verb, std::string_view arg) {
  if (verb == "open") {
    auto link = deep_link::parse_input(arg);
    if (!link) return std::unexpected(std::string(deep_link::message(link.error())));
    return Command::Open{std::move(*link)};
  }
  if (verb == "switch") {
    if (auto step = WorkspaceStep::parse(arg)) return worker(W::SwitchStep{*step});
    auto ws = WorkspaceId::parse(arg);
    if (!ws) return std::unexpected(ws.error());
    return worker(W::Switch{*ws});
  }
  if (verb == "move") {
    if (auto step = WorkspaceStep::parse(arg)) return worker(W::MoveStep{*step, false});
    auto ws = WorkspaceId::parse(arg);
    if (!ws) return std::unexpected(ws.error());
    return worker(W::MoveFocused{*ws});
  }
  if (verb == "move-tab") {
    auto ws = WorkspaceId::parse(arg);
    if (!ws) return std::unexpected(ws.error());
    return worker(W::MoveTab{false, *ws});
  }
  if (verb == "focus") {
    if (arg == "next") return worker(W::FocusNext{});
    if (arg == "prev") return worker(W::FocusPrevious{});
    auto dir = navigation::Direction::from_str(arg);
    if (!dir) return std::unexpected(dir.error());
    return worker(W::Focus{*dir});
  }
  if (verb == "move-direction") {
    auto dir = navigation::Direction::from_str(arg);
    if (!dir) return std::unexpected(dir.error());
    return worker(W::MoveDirection{*dir});
  }
  if (verb == "resize") {
    if (arg == "grow") return worker(W::Resize{true});
    if (arg == "shrink") return worker(W::Resize{false});
    return usage();
  }
  if (verb == "scratchpad") {
    auto command = ScratchpadCommand::parse(arg);
    if (!command) return std::unexpected(std::string("expected scratchpad toggle|mark"));
    return worker(W::Scratchpad{*command});
  }
  return usage();
}

std::expected<Command, std::string> three_words(std::string_view verb, std::string_view a, std::string_view b) {
  if (verb == "move" || verb == "move-tab") {
    std::string_view target;
    if (b == "--follow") {
      target = a;
    } else if (a == "--follow") {
      target = b;
    } else {
      return usage();
    }
    if (verb == "move") {
      if (auto step = WorkspaceStep::parse(target)) return worker(W::MoveStep{*step, true});
    }
    auto ws = WorkspaceId::parse(target);
    if (!ws) return std::unexpected(ws.error());
    if (verb == "move") return worker(W::MoveFocusedFollow{*ws});
    return worker(W::MoveTab{true, *ws});
  }
  if (verb == "move-app") {
    auto ws = WorkspaceId::parse(b);
    if (!ws) return std::unexpected(ws.error());
    return worker(W::MoveApp{std::string(a), *ws});
  }
  if (verb == "resize") {
    auto size = layout_tree::sizing::parse_resize_to(a, b);
    if (!size) return std::unexpected(size.error());
    return worker(W::ResizeTo{static_cast<std::uint32_t>(size->second), size->first == geometry::Axis::Vertical});
  }
  return usage();
}

DisplayTarget display_target(std::string_view rest) {
  if (rest.empty() || rest == "next") return {DisplayTarget::Next{}};
  if (rest == "prev") return {DisplayTarget::Prev{}};
  if (rest == "main") return {DisplayTarget::Main{}};
  if (rest == "secondary") return {DisplayTarget::Secondary{}};
  return {DisplayTarget::Named{std::string(rest)}};
}

}  // namespace

std::expected<Command, std::string> parse_line(std::string_view line) {
  line = trim(line);
  constexpr std::string_view MOVE_WORKSPACE = "move-workspace";
  if (line.starts_with(MOVE_WORKSPACE) && (line.size() == MOVE_WORKSPACE.size() || is_space(line[MOVE_WORKSPACE.size()]))) {
    // The display name is taken whole, spaces included.
    return worker(W::MoveWorkspaceToDisplay{display_target(trim(line.substr(MOVE_WORKSPACE.size())))});
  }
  auto words = words_of(line);
  switch (words.size()) {
    case 1: return one_word(words[0]);
    case 2: return two_words(words[0], words[1]);
    case 3: return three_words(words[0], words[1], words[2]);
    default: return usage();
  }
}

std::string worker_text(const WorkerAction& action) {
  struct Visitor {
    std::string operator()(const W::Retile&) const { return "retile queued"; }
    std::string operator()(const W::Switch& a) const { return fmt::format("switch to workspace {} queued", a.workspace); }
    std::string operator()(const W::SwitchByPointer& a) const {
      return fmt::format("switch to workspace {} queued", a.workspace);
    }
    std::string operator()(const W::BackAndForth&) const { return "workspace back-and-forth queued"; }
    std::string operator()(const W::MoveWorkspaceToDisplay&) const { return "move workspace to display queued"; }
    std::string operator()(const W::Swipe&) const { return "swipe queued"; }
    std::string operator()(const W::SwitchStep& a) const { return fmt::format("switch {} queued", a.step.as_str()); }
    std::string operator()(const W::MoveFocused& a) const { return fmt::format("move to workspace {} queued", a.workspace); }
    std::string operator()(const W::MoveFocusedFollow& a) const {
      return fmt::format("move and switch to workspace {} queued", a.workspace);
    }
    std::string operator()(const W::MoveStep& a) const {
      return fmt::format("move {}{} queued", a.step.as_str(), a.follow ? " and follow" : "");
    }
    std::string operator()(const W::MoveApp& a) const { return fmt::format("move app to workspace {} queued", a.workspace); }
    std::string operator()(const W::MoveTab& a) const {
      if (a.follow) return fmt::format("move tab and switch to workspace {} queued", a.workspace);
      return fmt::format("move tab to workspace {} queued", a.workspace);
    }
    std::string operator()(const W::FocusNext&) const { return "focus cycle queued"; }
    std::string operator()(const W::FocusPrevious&) const { return "reverse focus cycle queued"; }
    std::string operator()(const W::Focus&) const { return "focus queued"; }
    std::string operator()(const W::MoveDirection&) const { return "directional move queued"; }
    std::string operator()(const W::ToggleLayout&) const { return "layout toggle queued"; }
    std::string operator()(const W::Resize&) const { return "resize queued"; }
    std::string operator()(const W::ResizeTo&) const { return "resize queued"; }
    std::string operator()(const W::Balance&) const { return "balance queued"; }
    std::string operator()(const W::ToggleFullscreenLayout&) const { return "fullscreen layout toggle queued"; }
    std::string operator()(const W::ToggleFloat&) const { return "float toggle queued"; }
    std::string operator()(const W::TogglePin&) const { return "pin toggle queued"; }
    std::string operator()(const W::MarkWrong&) const { return "marking the journal"; }
    std::string operator()(const W::Arrange&) const { return "arrangement queued"; }
    std::string operator()(const W::Scratchpad& a) const {
      return fmt::format("scratchpad {} queued", a.command.as_str());
    }
    std::string operator()(const W::HoverFocus&) const { return "hover focus queued"; }
  };
  return std::visit(Visitor{}, action.value());
}

}  // namespace velloran::control
