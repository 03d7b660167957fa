#pragma once
// The 36 workspaces: "1" to "10" then "A" to "Z", in that one fixed order.
#include <base/debug_format.hpp>
#include <base/json_fwd.hpp>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace velloran::workspace {

class WorkspaceId {
 public:
  static constexpr std::size_t COUNT = 36;

  // Workspace 1; every value is always a valid workspace.
  constexpr WorkspaceId() = default;

  // The workspace at a position 0..35; positions past the end give Z.
  static constexpr WorkspaceId from_index(std::size_t position) {
    return WorkspaceId(static_cast<std::uint8_t>(position >= COUNT - 1 ? COUNT : position + 1));
  }
  // A numbered workspace, 1 to 10 (the constructor `new` of the system).
  static std::expected<WorkspaceId, std::string> make(std::uint8_t number);
  // A lettered workspace; a to z are upper-cased.
  static std::expected<WorkspaceId, std::string> named(char32_t letter);
  // The workspace a text names: "1".."10" (with "+" and leading zeros), or one letter.
  static std::expected<WorkspaceId, std::string> parse(std::string_view text);
  // An integer as the configuration and state files give it: 1..10 only.
  static std::expected<WorkspaceId, std::string> from_integer(std::int64_t value);

  constexpr std::uint8_t value() const { return value_; }
  constexpr std::size_t index() const { return value_ - 1u; }
  constexpr bool is_numbered() const { return value_ <= 10; }
  // "1".."10" or "A".."Z".
  std::string text() const;

  constexpr auto operator<=>(const WorkspaceId&) const = default;

 private:
  constexpr explicit WorkspaceId(std::uint8_t value) : value_(value) {}
  std::uint8_t value_ = 1;
};

// The message every failed workspace constructor gives.
std::string workspace_error(std::string_view quoted_or_number);

base::json::Json write_json(const WorkspaceId& v);
void read_json(const base::json::Json& j, WorkspaceId& out);

}  // namespace velloran::workspace

template <>
struct std::hash<velloran::workspace::WorkspaceId> {
  std::size_t operator()(const velloran::workspace::WorkspaceId& w) const noexcept { return w.value(); }
};

// Log and message text: "7", "K".
template <>
struct fmt::formatter<velloran::workspace::WorkspaceId> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::workspace::WorkspaceId& v, fmt::format_context& ctx) const;
};
