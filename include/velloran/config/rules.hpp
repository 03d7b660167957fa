#pragma once
// The [[workspaces]] and [[rules]] arrays, as read and as validated.
#include <velloran/config/choice.hpp>
#include <velloran/workspace/id.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace velloran::config {

// Which windows of an application a route rule takes.
enum class RouteWindows : std::uint8_t { First, All };

template <>
struct ChoiceInfo<RouteWindows> {
  static constexpr std::string_view TYPE_NAME = "enum RouteWindows";
  static constexpr std::array<std::string_view, 2> SPELLINGS = {"first", "all"};
};

// One [[workspaces]] entry as read.
struct RawWorkspace {
  workspace::WorkspaceId workspace;
  std::string monitor;

  bool operator==(const RawWorkspace&) const = default;
};

// One [[rules]] entry as read; `action` is checked by the parse, not the reader.
struct RawWindowRule {
  std::optional<std::string> bundle_id;
  std::optional<std::string> title;
  std::optional<std::string> title_contains;
  std::string action;
  std::optional<workspace::WorkspaceId> workspace;
  std::optional<RouteWindows> windows;

  bool operator==(const RawWindowRule&) const = default;
};

// At least one matcher is present; `title_contains` is lower case and never empty.
struct WindowMatcher {
  std::optional<std::string> bundle_id;
  std::optional<std::string> title;
  std::optional<std::string> title_contains;

  bool operator==(const WindowMatcher&) const = default;
};

struct RuleAction {
  struct Float {
    bool operator==(const Float&) const = default;
  };
  struct Pin {
    bool operator==(const Pin&) const = default;
  };
  struct Tile {
    bool operator==(const Tile&) const = default;
  };
  struct Route {
    workspace::WorkspaceId workspace;
    RouteWindows windows = RouteWindows::First;
    bool operator==(const Route&) const = default;
  };
  struct Ignore {
    bool operator==(const Ignore&) const = default;
  };

  std::variant<Float, Pin, Tile, Route, Ignore> value;

  const Route* route() const { return std::get_if<Route>(&value); }
  bool operator==(const RuleAction&) const = default;
};

struct WindowRule {
  WindowMatcher matcher;
  RuleAction action;

  bool operator==(const WindowRule&) const = default;
};

enum class Disposition : std::uint8_t { Tile, Float, Pin, Ignore };

// What the rules and the float-by-default list make of one window.
struct WindowPatch {
  std::optional<workspace::WorkspaceId> route;
  std::optional<Disposition> disposition;

  bool operator==(const WindowPatch&) const = default;
};

}  // namespace velloran::config
