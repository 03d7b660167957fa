#pragma once
// Where each observed window belongs for the rest of one reconcile cycle, decided once
// right after the observation so that later steps never re-decide it mid-change.
#include <velloran/app/cycle/omission.hpp>
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>
#include <velloran/workspace/id.hpp>

#include <base/debug_format.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velloran::app::cycle::affinity {

using workspace::WorkspaceId;

// A tag byte and a payload byte (the workspace's position for the tags that carry one).
class FrozenWindowAffinity {
 public:
  enum class Tag : std::uint8_t {
    Owned = 0,
    PendingReplacement = 1,
    AmbiguousReplacement = 2,
    Floating = 3,
    ExplicitRoute = 4,
    DetachedTab = 5,
    Inferred = 6,
    CurrentDisplay = 7,
    Ignored = 8,
  };

  static constexpr FrozenWindowAffinity owned(WorkspaceId w) { return {Tag::Owned, w}; }
  static constexpr FrozenWindowAffinity pending_replacement(WorkspaceId w) { return {Tag::PendingReplacement, w}; }
  static constexpr FrozenWindowAffinity ambiguous_replacement() { return {Tag::AmbiguousReplacement}; }
  static constexpr FrozenWindowAffinity floating() { return {Tag::Floating}; }
  static constexpr FrozenWindowAffinity explicit_route(WorkspaceId w) { return {Tag::ExplicitRoute, w}; }
  static constexpr FrozenWindowAffinity detached_tab(WorkspaceId w) { return {Tag::DetachedTab, w}; }
  static constexpr FrozenWindowAffinity inferred(WorkspaceId w) { return {Tag::Inferred, w}; }
  static constexpr FrozenWindowAffinity current_display() { return {Tag::CurrentDisplay}; }
  static constexpr FrozenWindowAffinity ignored() { return {Tag::Ignored}; }

  constexpr Tag tag() const { return tag_; }
  // The workspace of the tags that carry one.
  constexpr std::optional<WorkspaceId> workspace() const {
    if (!has_payload(tag_)) return std::nullopt;
    return WorkspaceId::from_index(payload_);
  }
  static constexpr bool has_payload(Tag tag) {
    return tag == Tag::Owned || tag == Tag::PendingReplacement || tag == Tag::ExplicitRoute ||
           tag == Tag::DetachedTab || tag == Tag::Inferred;
  }
  static std::string_view name(Tag tag);

  constexpr bool operator==(const FrozenWindowAffinity&) const = default;

 private:
  constexpr FrozenWindowAffinity(Tag tag) : tag_(tag) {}
  constexpr FrozenWindowAffinity(Tag tag, WorkspaceId w) : tag_(tag), payload_(static_cast<std::uint8_t>(w.index())) {}
  Tag tag_ = Tag::CurrentDisplay;
  std::uint8_t payload_ = 0;
};
static_assert(sizeof(FrozenWindowAffinity) == 2);

// Why the freeze floated a window onto a workspace that may lie on another display.
struct FloatCause {
  enum class Tag : std::uint32_t { RoutedOrClaimed = 0, Recalled = 1 };
  Tag tag = Tag::RoutedOrClaimed;
  std::optional<geometry::Rect> recalled_frame;  // Recalled only

  static FloatCause routed() { return {}; }
  static FloatCause recalled(const geometry::Rect& frame) { return {Tag::Recalled, frame}; }
  bool operator==(const FloatCause&) const = default;
};

struct FloatingPlacement {
  model::PhysicalWindowId window;
  geometry::Rect frame;  // as observed
  FloatCause cause;
  WorkspaceId workspace;
  bool operator==(const FloatingPlacement&) const = default;
};

struct FrozenAffinityPolicy {
  std::vector<FloatingPlacement> floats;
  std::unordered_map<model::PhysicalWindowId, FrozenWindowAffinity> affinities;
  std::unordered_set<WorkspaceId> visible;
  std::optional<WorkspaceId> hud_workspace;

  // None for a window without a frozen affinity.
  std::optional<FrozenWindowAffinity> affinity(const model::PhysicalWindowId& window) const {
    auto it = affinities.find(window);
    if (it == affinities.end()) return std::nullopt;
    return it->second;
  }
  bool operator==(const FrozenAffinityPolicy&) const = default;
};

// The on-screen window-server frames, read at most once per freeze and only when asked.
class OnscreenOnce {
 public:
  using Read = std::function<std::optional<live::FrameMap>()>;
  explicit OnscreenOnce(Read read) : read_(std::move(read)) {}
  const std::optional<live::FrameMap>& get() {
    if (!value_) value_ = read_();
    return *value_;
  }

 private:
  Read read_;
  std::optional<std::optional<live::FrameMap>> value_;
};

// What rules and resizability make of a window.
enum class FloatMode : std::uint8_t { None, Tile, Float, Pin, Ignore };

}  // namespace velloran::app::cycle::affinity

// `Owned(WorkspaceId(3))`, `Floating`.
template <>
struct fmt::formatter<velloran::app::cycle::affinity::FrozenWindowAffinity> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::app::cycle::affinity::FrozenWindowAffinity& v,
                                       fmt::format_context& ctx) const;
};
