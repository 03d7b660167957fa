#pragma once
// One line of the arrangement journal and the records inside it. A line is a compact
// JSON object: "t" first, then "kind", then the kind's own fields.
#include <velloran/geometry.hpp>
#include <velloran/workspace/id.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velloran::journal {

using geometry::Rect;
using workspace::WorkspaceId;

// Declaration order is the sort order wherever a kind keys an ordered map.
enum class HalvornKind : std::uint8_t {
  Leaked,
  Stranded,
  ParkedVisible,
  Unadopted,
  Misplaced,
  ConstrainedOverlap,
  Missing,
  ParkingExempt,
};
inline constexpr std::size_t HALVORN_KIND_COUNT = 8;

enum class HalvornState : std::uint8_t { Begin, End };

enum class WindowRole : std::uint8_t { Tiled, Floating, Unowned, Ignored };

enum class PlacementSource : std::uint8_t { Active, Recall, Rule };

// The journal names: "leaked", "begin", "tiled", "active"...
std::string_view name(HalvornKind v);
std::string_view name(HalvornState v);
std::string_view name(WindowRole v);
std::string_view name(PlacementSource v);
// How a log line shows a placement source: "Active", "Recall", "Rule".
std::string_view log_name(PlacementSource v);

struct ArrangedWindow {
  std::uint32_t window = 0;
  std::int32_t pid = 0;
  std::string bundle_id;              // "" when unknown
  std::optional<Rect> frame;          // absent when the window server does not list it
  std::optional<WorkspaceId> owner;   // absent when no workspace owns it
  WindowRole role = WindowRole::Tiled;
  bool parked = false;

  bool operator==(const ArrangedWindow&) const = default;
};

struct Arrangement {
  std::vector<Rect> displays;         // visible frames, in display-output order
  std::vector<WorkspaceId> active;    // shown workspace of each display, same order
  std::vector<ArrangedWindow> windows;  // ascending window number

  bool operator==(const Arrangement&) const = default;
};

struct WindowChange {
  std::uint32_t window = 0;
  std::optional<ArrangedWindow> before;  // absent when the window appeared
  std::optional<ArrangedWindow> after;   // absent when the window vanished

  bool operator==(const WindowChange&) const = default;
};

struct Halvorn {
  HalvornKind kind = HalvornKind::Leaked;
  std::uint32_t window = 0;
  std::string bundle_id;
  std::optional<WorkspaceId> workspace;
  std::optional<Rect> frame;
  std::optional<Rect> expected;

  bool operator==(const Halvorn&) const = default;
};

// The event kinds, in their fixed order; a kind may be read back by its position.
enum class JournalKind : std::uint8_t {
  Start,
  Snapshot,
  Diff,
  Halvorn,
  Recall,
  RecallExpired,
  Remembered,
  Restore,
  WrongPlacement,
  MarkedWrong,
  Stop,
};
inline constexpr std::size_t JOURNAL_KIND_COUNT = 11;

std::string_view name(JournalKind v);

namespace event {

struct Start {
  std::string version;
  std::uint32_t pid = 0;
  bool restored_state = false;
  std::uint64_t slots = 0;
  std::uint64_t parked = 0;
  std::uint64_t remembered_apps = 0;
  bool operator==(const Start&) const = default;
};

struct Snapshot {
  Arrangement arrangement;
  bool operator==(const Snapshot&) const = default;
};

struct Diff {
  std::optional<std::vector<WorkspaceId>> active;  // present only when it changed
  std::optional<std::vector<Rect>> displays;       // present only when it changed
  std::vector<WindowChange> changes;               // ascending window number
  bool operator==(const Diff&) const = default;
};

struct Halvorn {
  HalvornState state = HalvornState::Begin;
  journal::Halvorn halvorn;
  std::optional<std::uint64_t> duration_ms;
  bool operator==(const Halvorn&) const = default;
};

struct Recall {
  std::string bundle_id;
  std::uint32_t window = 0;
  WorkspaceId workspace;
  bool floating = false;
  bool operator==(const Recall&) const = default;
};

struct RecallExpired {
  std::string bundle_id;
  std::uint64_t unclaimed = 0;
  bool operator==(const RecallExpired&) const = default;
};

struct Remembered {
  std::string bundle_id;
  std::uint64_t windows = 0;
  bool operator==(const Remembered&) const = default;
};

struct Restore {
  std::string reason;
  std::uint64_t requested = 0;
  std::uint64_t failed = 0;
  bool operator==(const Restore&) const = default;
};

struct WrongPlacement {
  std::string bundle_id;
  std::uint32_t window = 0;
  PlacementSource source = PlacementSource::Active;
  WorkspaceId placed;
  WorkspaceId moved_to;
  std::uint64_t after_ms = 0;
  bool operator==(const WrongPlacement&) const = default;
};

struct MarkedWrong {
  bool operator==(const MarkedWrong&) const = default;
};

struct Stop {
  bool operator==(const Stop&) const = default;
};

}  // namespace event

// Alternatives in JournalKind order, so index() is the kind's position.
using JournalEvent = std::variant<event::Start, event::Snapshot, event::Diff, event::Halvorn, event::Recall,
                                  event::RecallExpired, event::Remembered, event::Restore, event::WrongPlacement,
                                  event::MarkedWrong, event::Stop>;

inline JournalKind kind_of(const JournalEvent& e) { return static_cast<JournalKind>(e.index()); }

struct JournalLine {
  std::uint64_t t = 0;  // wall-clock ms since 1970 when the line was produced
  JournalEvent event;

  JournalKind kind() const { return kind_of(event); }
  bool operator==(const JournalLine&) const = default;
};

// The compact JSON text of a line, without the line feed. Bytes of a string that are
// not UTF-8 are written as U+FFFD, so every line stays readable text.
std::string encode(const JournalLine& line);
// Appends the encoded line to `out`.
void encode_into(const JournalLine& line, std::string& out);

}  // namespace velloran::journal
