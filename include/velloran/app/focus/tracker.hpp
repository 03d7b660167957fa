#pragma once
// The runtime's memory of the focus it asked for and the focus it expects to see, so that
// the focus it causes itself is never mistaken for the user changing focus.
#include <velloran/app/space_transition.hpp>
#include <velloran/model.hpp>
#include <velloran/workspace/id.hpp>

#include <base/clock.hpp>
#include <base/debug_format.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <variant>
#include <vector>

namespace velloran::app::focus {

using model::AppInstanceId;
using model::PhysicalWindowId;
using workspace::WorkspaceId;

// How long the window server may show intermediate windows after a focus request.
inline constexpr base::Duration SETTLING_WINDOW = std::chrono::milliseconds(250);

// An empty workspace the user chose while focus stayed on a window elsewhere.
struct WorkspaceChoice {
  std::optional<PhysicalWindowId> window;  // focused when the choice was made
  WorkspaceId workspace;
  base::Instant made_at{};  // a click after it is the user's input, not the choice's
  // The same choice: the same window and workspace, whenever it was made.
  bool operator==(const WorkspaceChoice& o) const { return window == o.window && workspace == o.workspace; }
};

// The focused window and frontmost application the next observation should show.
struct FocusExpectation {
  std::optional<PhysicalWindowId> window;
  std::optional<AppInstanceId> app;
  bool operator==(const FocusExpectation&) const = default;
};

// Nothing requested, nothing expected.
struct Idle {
  bool operator==(const Idle&) const = default;
};

// A focus request is settling.
struct Pending {
  std::optional<FocusExpectation> expectation;
  // Observations that still count as settling; an absent entry stands for "no focused window".
  std::vector<std::optional<PhysicalWindowId>> explained;
  base::Instant requested_at;
  PhysicalWindowId target;
  bool operator==(const Pending&) const = default;
};

// Nothing settling, but a known focus to expect.
struct Expecting {
  FocusExpectation expectation;
  std::optional<base::Instant> failed_at;  // when following a focus change last failed
  bool operator==(const Expecting&) const = default;
};

using FocusState = std::variant<Idle, Pending, Expecting>;

// What focusing an entered workspace came to.
struct EntryFocus {
  struct Focused {
    PhysicalWindowId window;
    bool operator==(const Focused&) const = default;
  };
  // Nothing to focus: the workspace is empty.
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  struct Failed {
    bool operator==(const Failed&) const = default;
  };
  std::variant<Focused, Empty, Failed> value;

  const PhysicalWindowId* focused() const {
    const auto* f = std::get_if<Focused>(&value);
    return f ? &f->window : nullptr;
  }
  bool operator==(const EntryFocus&) const = default;
};

// How a focus change treats the pointer: POINTER_STAYS leaves it where it is, any other
// value lets it follow focus as the mouse_follows_focus setting asks.
inline constexpr std::uint8_t POINTER_FOLLOWS = 1;
inline constexpr std::uint8_t POINTER_STAYS = 2;

struct FocusTracker {
  std::optional<WorkspaceChoice> choice;
  FocusState state = Idle{};
  std::unordered_set<WorkspaceId> fullscreen_awaiting_focus;
  std::optional<WorkspaceId> current_workspace;
  std::optional<WorkspaceId> previous_workspace;

  // Starts a request for the target; entries are observations that may show up meanwhile.
  void request(base::Instant now, const PhysicalWindowId& target, std::optional<PhysicalWindowId> item);
  void request(base::Instant now, const PhysicalWindowId& target, std::optional<PhysicalWindowId> first,
               std::optional<PhysicalWindowId> second);
  void request(base::Instant now, const PhysicalWindowId& target, std::optional<PhysicalWindowId> first,
               std::span<const PhysicalWindowId> rest);
  void request_items(base::Instant now, const PhysicalWindowId& target,
                     std::span<const std::optional<PhysicalWindowId>> items);

  // Whether a request is pending and younger than the settling window.
  bool within_window(base::Instant now) const;
  // Whether the observation is a present entry of the pending request's explained list.
  bool explains(const std::optional<PhysicalWindowId>& observed) const;

  // The focus to act on: the target while the request settles, else the observation.
  std::optional<PhysicalWindowId> effective(base::Instant now, const std::optional<PhysicalWindowId>& observed) const;
  // As effective, ending the request once the observation settles it.
  std::optional<PhysicalWindowId> resolve(base::Instant now, const std::optional<PhysicalWindowId>& observed);
  // Whether an observation is accounted for, so the cycle must not follow it.
  bool holds_back(base::Instant now, const std::optional<PhysicalWindowId>& window,
                  const std::optional<AppInstanceId>& app, bool by_window) const;
  bool explain_as_target(const PhysicalWindowId& window);
  void follow_failed(base::Instant now);
  void settle_fullscreen(WorkspaceId workspace);
  // Notes the workspace that now has focus; fallback gives the display map's previous one.
  void record_workspace(WorkspaceId workspace, const std::function<std::optional<WorkspaceId>()>& fallback);
  void expect(std::optional<PhysicalWindowId> window, std::optional<AppInstanceId> app);
  void forget_expectation();
  void finish_pending();

  // The expectation of a Pending or Expecting state.
  const FocusExpectation* expectation() const;
};

}  // namespace velloran::app::focus

template <>
struct fmt::formatter<velloran::app::focus::WorkspaceChoice> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::app::focus::WorkspaceChoice& v, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<velloran::app::focus::FocusExpectation> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::app::focus::FocusExpectation& v,
                                       fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<velloran::app::focus::FocusState> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::app::focus::FocusState& v, fmt::format_context& ctx) const;
};
