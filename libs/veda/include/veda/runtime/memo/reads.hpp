#pragma once
// What the build of a memoised subtree depended on, and the values those reads are checked
// against while a view builds.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda::memo::reads {

using Rect = std::array<float, 4>;  // x, y, width, height

// The app's test of whether two rectangles (old, new) count as the same: a shared closure,
// or a plain function with its data. Equal when it is the same closure object or the same
// function with the same data.
struct Same {
  std::shared_ptr<const std::function<bool(const Rect&, const Rect&)>> closure;
  bool (*function)(const void* data, const Rect&, const Rect&) = nullptr;
  const void* data = nullptr;

  bool accepts(const Rect& old_rect, const Rect& new_rect) const;
  bool operator==(const Same& other) const;
};

// One layout read a build made: the name asked for, the optional test, an opaque tag.
struct LayoutRead {
  std::optional<Same> same;
  std::string name;
  std::uint64_t tag = 0;

  // Whether the rectangle moved from old to now: beyond 0.5 pt in some component, or by the
  // app's own test; appearing or vanishing is a move, two absent rectangles never are.
  bool moved(const std::optional<Rect>& old, const std::optional<Rect>& now) const;
};

// The rectangles the view saw: by read name (none when the element was not found), and the
// selection boxes.
struct LayoutRects {
  std::unordered_map<std::string, std::optional<Rect>> rects;
  std::shared_ptr<const std::vector<Rect>> selection;
};

// The reserved read name of the selection boxes.
inline constexpr std::string_view SELECTION_READ{"\x01selection", 10};

// Appends a read unless an equal one (same name and the same test, or both without) is there.
void note_read_at(std::vector<LayoutRead>& reads, std::string name, std::optional<Same> same, std::uint64_t tag);

// What reads are checked against: the focused element's path and value, and the rectangles.
struct Seen {
  std::optional<std::pair<std::string, Rect>> focus;
  LayoutRects rects;
};

struct Read {
  enum class Kind : std::uint8_t { Focus, Layout, LayoutSame, Selection, State };
  Kind kind = Kind::State;
  std::string name;             // the key (Focus) or the read name (Layout, LayoutSame)
  std::optional<Rect> value;    // the focus value or the rectangle
  std::optional<Same> same;     // LayoutSame
  std::vector<Rect> boxes;      // Selection
  std::uint32_t id = 0;         // State
  std::uint64_t version = 0;    // State

  static Read focus(std::string key, std::optional<Rect> value);
  static Read layout(std::string name, std::optional<Rect> rect);
  static Read layout_same(std::string name, Same same, std::optional<Rect> rect);
  static Read selection(std::vector<Rect> boxes);
  static Read state(std::uint32_t id, std::uint64_t version);

  bool holds(const Seen& seen) const;
  bool operator==(const Read& other) const;
};

// Opens a read list in the top scope; false when no scope is open.
bool begin_recording();
// Closes the innermost read list and returns it, tracked-value reads thinned; empty without one.
std::vector<Read> end_recording();
// One State read per tracked value, the newest, after the other reads; ids ascending.
void dedup_states(std::vector<Read>& reads);

struct Reads {
  // Whether every read holds against the top scope's seen values (true without a scope).
  static bool hold(const std::vector<Read>& reads);
  // Makes a reused subtree's reads count for the open scope.
  static void replay(const std::vector<Read>& reads);
};

}  // namespace veda::memo::reads
