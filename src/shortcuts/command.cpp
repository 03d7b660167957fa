#include <base/overloaded.hpp>
#include <velloran/layout_tree/sizing.hpp>
#include <velloran/shortcuts.hpp>

#include "unicode.hpp"

#include <base/debug_format.hpp>
#include <fmt/format.h>

namespace velloran::shortcuts {

namespace {

using Result = std::expected<std::optional<Command>, std::string>;

std::unexpected<std::string> unknown(std::string_view trimmed) {
  return std::unexpected(fmt::format("unknown command {}; expected {}", base::debug_quote(trimmed), COMMAND_GRAMMAR));
}

template <class Make>
Result workspace_command(std::string_view text, Make make) {
  auto workspace = WorkspaceId::parse(text);
  if (!workspace) return std::unexpected(workspace.error());
  return Command(make(*workspace));
}

template <class Make>
Result direction_command(std::string_view text, Make make) {
  auto direction = Direction::from_str(text);
  if (!direction) return std::unexpected(direction.error());
  return Command(make(*direction));
}

DisplayTarget display_target(std::string_view rest) {
  if (rest.empty() || rest == "next") return {DisplayTarget::Next{}};
  if (rest == "prev") return {DisplayTarget::Prev{}};
  if (rest == "main") return {DisplayTarget::Main{}};
  if (rest == "secondary") return {DisplayTarget::Secondary{}};
  return {DisplayTarget::Named{std::string(rest)}};
}

Result one_word(std::string_view word, std::string_view trimmed) {
  if (word == "pin") return Command(Command::Pin{});
  if (word == "none") return std::optional<Command>();
  if (word == "float") return Command(Command::Float{});
  if (word == "layout") return Command(Command::Layout{});
  if (word == "retile") return Command(Command::Retile{});
  if (word == "balance") return Command(Command::Balance{});
  if (word == "fullscreen") return Command(Command::Fullscreen{});
  if (word == "back-and-forth") return Command(Command::BackAndForth{});
  return unknown(trimmed);
}

Result two_words(std::string_view verb, std::string_view x, std::string_view trimmed) {
  if (verb == "move") {
    if (auto step = WorkspaceStep::parse(x)) return Command(Command::MoveStep{*step});
    return workspace_command(x, [](WorkspaceId w) { return Command::Move{w}; });
  }
  if (verb == "focus") {
    if (x == "next") return Command(Command::FocusNext{});
    if (x == "prev") return Command(Command::FocusPrev{});
    return direction_command(x, [](Direction d) { return Command::Focus{d}; });
  }
  if (verb == "switch") {
    if (auto step = WorkspaceStep::parse(x)) return Command(Command::SwitchStep{*step});
    return workspace_command(x, [](WorkspaceId w) { return Command::Switch{w}; });
  }
  if (verb == "resize") {
    if (x == "grow") return Command(Command::Resize{true});
    if (x == "shrink") return Command(Command::Resize{false});
    return unknown(trimmed);
  }
  if (verb == "move-tab") return workspace_command(x, [](WorkspaceId w) { return Command::MoveTab{w}; });
  if (verb == "move-direction") {
    return direction_command(x, [](Direction d) { return Command::MoveDirection{d}; });
  }
  return unknown(trimmed);
}

Result three_words(std::span<const std::string_view> words, std::string_view trimmed) {
  const auto verb = words[0];
  if (verb == "resize") {
    auto size = layout_tree::sizing::parse_resize_to(words[1], words[2]);
    if (!size) return std::unexpected(size.error());
    return Command(Command::ResizeTo{static_cast<std::uint32_t>(size->second),
                                     size->first == geometry::Axis::Vertical});
  }
  if (verb != "move" && verb != "move-tab") return unknown(trimmed);
  std::string_view x;
  if (words[2] == "--follow") {
    x = words[1];
  } else if (words[1] == "--follow") {
    x = words[2];
  } else {
    return unknown(trimmed);
  }
  if (verb == "move-tab") return workspace_command(x, [](WorkspaceId w) { return Command::MoveTabFollow{w}; });
  if (auto step = WorkspaceStep::parse(x)) return Command(Command::MoveStepFollow{*step});
  return workspace_command(x, [](WorkspaceId w) { return Command::MoveFollow{w}; });
}

std::string_view step_word(WorkspaceStep step) { return step == WorkspaceStep::Next ? "next" : "previous"; }

}  // namespace

std::expected<std::optional<Command>, std::string> parse_command(std::string_view text) {
  const std::string_view trimmed = unicode::trim(text);
  constexpr std::string_view MOVE_WORKSPACE = "move-workspace";
  if (trimmed == MOVE_WORKSPACE ||
      (trimmed.starts_with(MOVE_WORKSPACE) && unicode::starts_with_white_space(trimmed.substr(MOVE_WORKSPACE.size())))) {
    return Command(Command::MoveWorkspace{display_target(unicode::trim(trimmed.substr(MOVE_WORKSPACE.size())))});
  }
  const auto words = unicode::split_white_space(trimmed);
  switch (words.size()) {
    case 1: return one_word(words[0], trimmed);
    case 2: return two_words(words[0], words[1], trimmed);
    case 3: return three_words(words, trimmed);
    default: return unknown(trimmed);
  }
}

std::string Command::description() const {
  return std::visit(
      base::Overloaded{
          [](const Switch& c) { return fmt::format("switch workspace {}", c.workspace.text()); },
          [](const Move& c) { return fmt::format("move window to workspace {}", c.workspace.text()); },
          [](const MoveFollow& c) { return fmt::format("move window to workspace {} and follow", c.workspace.text()); },
          [](const SwitchStep& c) { return fmt::format("switch to {} workspace on display", step_word(c.step)); },
          [](const MoveStep& c) { return fmt::format("move window to {} workspace on display", step_word(c.step)); },
          [](const MoveStepFollow& c) {
            return fmt::format("move window to {} workspace on display and follow", step_word(c.step));
          },
          [](const MoveTab& c) { return fmt::format("move tab to workspace {}", c.workspace.text()); },
          [](const MoveTabFollow& c) { return fmt::format("move tab to workspace {} and follow", c.workspace.text()); },
          [](const BackAndForth&) { return std::string("workspace back-and-forth"); },
          [](const MoveWorkspace& c) {
            return std::visit(base::Overloaded{
                                  [](const DisplayTarget::Next&) { return std::string("move workspace to next display"); },
                                  [](const DisplayTarget::Prev&) {
                                    return std::string("move workspace to previous display");
                                  },
                                  [](const DisplayTarget::Main&) { return std::string("move workspace to display main"); },
                                  [](const DisplayTarget::Secondary&) {
                                    return std::string("move workspace to display secondary");
                                  },
                                  [](const DisplayTarget::Named& n) {
                                    return fmt::format("move workspace to display {}", n.name);
                                  },
                              },
                              c.target.value);
          },
          [](const Focus& c) { return fmt::format("focus {}", c.direction.as_str()); },
          [](const FocusNext&) { return std::string("cycle workspace windows"); },
          [](const FocusPrev&) { return std::string("cycle workspace windows backward"); },
          [](const MoveDirection& c) { return fmt::format("move window {}", c.direction.as_str()); },
          [](const Layout&) { return std::string("toggle layout"); },
          [](const Fullscreen&) { return std::string("toggle fullscreen layout"); },
          [](const Float&) { return std::string("toggle floating window"); },
          [](const Pin&) { return std::string("toggle pinned window"); },
          [](const Resize& c) { return std::string(c.grow ? "grow layout" : "shrink layout"); },
          [](const ResizeTo& c) {
            return fmt::format("resize focused window to {} {}", c.points, c.height ? "tall" : "wide");
          },
          [](const Balance&) { return std::string("balance layout"); },
          [](const Retile&) { return std::string("retile"); },
      },
      value_);
}

}  // namespace velloran::shortcuts
