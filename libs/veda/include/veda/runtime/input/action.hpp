#pragma once
// Input actions: every handler call that host input or a frame report asks for, queued in
// order and run by the next frame step, so that handlers never run inside a host event.
#include <base/clock.hpp>
#include <dudo_veru/ime.hpp>
#include <dudo_veru/keys.hpp>
#include <veda/el/clipboard/content.hpp>
#include <veda/el/drag_out.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/file_dialog.hpp>
#include <veda/el/input/canvas_input.hpp>
#include <veda/el/input/physical_input.hpp>
#include <veda/runtime/input/drop.hpp>
#include <veda/runtime/input/physical.hpp>
#include <veda/runtime/selection/text_selection.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veda::runtime::input::action {

using ::veda::input::canvas_input::PointerButton;

// Paths are element key paths as they were when the action was queued; the element is looked
// up again when the action runs.

struct WindowFocus {
  bool focused = false;
};
// The logical key that came with a raw observation, and its character without modifiers.
struct LogicalKey {
  dudo_veru::keys::KeyEvent event;
  std::optional<char32_t> base;
};
struct Physical {
  std::optional<physical::Unhandled> fallback;
  std::optional<LogicalKey> key;
  ::veda::input::PhysicalInput input;
};
struct Focus {
  std::optional<std::string> target;
};
struct HoverFocus {
  std::optional<std::string> target;
};
struct Dismiss {
  std::string path;
};
struct PointerMove {
  std::string path;
  std::array<float, 2> local{};  // element-local x, y
  std::array<float, 2> window{};
};
struct Hover {
  std::string path;
};
struct HoverChange {
  std::string path;
  bool hovered = false;
};
struct SelectionChange {
  std::string path;
  std::shared_ptr<const selection::selectable::text_selection::TextSelection> selection;  // null: none
  std::uint8_t had_selection = 0;  // the listener had heard a selection before
  std::uint8_t dragging = 0;       // the selection is still being dragged
};
struct AtBottom {
  std::string path;
  bool at_bottom = false;
};
// The same report for an element that watches a named descendant scroller.
struct AtBottomWithin {
  std::string path;
  bool at_bottom = false;
};
struct VisibleRows {
  std::string path;
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};
// A changed element rectangle, reported every frame.
struct LayoutTx {
  std::string path;
  std::array<float, 4> rect{};
};
// The same report when the window's screen origin changed.
struct Layout {
  std::string path;
  std::array<float, 4> rect{};
};
struct DrawnLayoutTx {
  std::string path;
  std::array<float, 4> rect{};
  bool flag = false;  // read by the frame step, not passed to the handler
};
struct Visible {
  std::string path;
  bool visible = false;
};
struct Press {
  std::string path;
  PointerButton button;
  bool from_touch = false;
};
struct DoublePress {
  std::string path;
};
struct MiddlePress {
  std::string path;
};
struct Link {
  std::string path;
  std::uint64_t link = 0;
  std::uint32_t button = 0;
};
struct LinkSecondary {
  std::string path;
  std::uint64_t link = 0;
  std::array<float, 2> window{};
};
struct SecondaryPress {
  std::string path;
  std::array<float, 4> point{};  // x, y in the element's frame; window x, y
};
struct Drag {
  std::string path;
  ::veda::el::handlers::Drag drag;
  PointerButton button;
};
// A press-repeat tick while the pointer is held still.
struct DragRepeat {
  std::string path;
  ::veda::el::handlers::Drag drag;
  PointerButton button;
};
struct DragStart {
  std::string path;
};
struct DragEnd {
  std::string path;
  drag_out::DragOutcome outcome = drag_out::DragOutcome::Cancelled;
};
struct Files {
  drop::FileEvent event;
};
struct Key {
  dudo_veru::keys::KeyEvent key;
  bool repeat = false;    // made by the framework rather than the host
  bool to_stage = false;  // meant for the story playground's stage
};
struct KeyUp {
  dudo_veru::keys::KeyEvent key;
};
struct Wheel {
  std::vector<std::string> paths;  // innermost first; may be empty
  ::veda::input::canvas_input::WheelEvent event;
  std::uint32_t gesture = 0;
  bool phased = false;
};
struct Gesture {
  std::vector<std::string> paths;
  std::uint32_t kind = 0;  // 0 magnify, 1 rotate, 2 smart magnify
  float amount = 0;
  std::array<float, 2> position{};
  ::veda::input::canvas_input::GesturePhase phase = ::veda::input::canvas_input::GesturePhase::Moved;
  bool flag = false;
};
struct Ime {
  dudo_veru::ime::Ime ime;
};
struct ImeCommit {};
// Where a paste goes: an element, or (no path) the window itself.
struct PasteTarget {
  std::optional<std::string> path;
  bool operator==(const PasteTarget&) const = default;
};
struct Paste {
  clipboard::ClipboardContent content;
  std::optional<PasteTarget> target;  // none: wherever keyboard focus is when it runs
};
struct ClipboardRead {
  clipboard::ClipboardContent content;
  std::uint64_t request = 0;
};
struct FileDialog {
  file_dialog::FileDialogResult answer;
  std::uint64_t id = 0;
};
struct InputDrag {
  std::string path;
  float x = 0;  // window position
  float y = 0;
};
struct FieldMenu {
  std::string path;
  std::array<float, 2> position{};             // where the menu opens
  std::optional<std::array<float, 2>> click;  // the pointer in the field, after a secondary release
};
struct Blur {};
// An accessibility act: the kind byte picks the operands that count.
struct A11yAct {
  std::uint8_t kind = 0;  // 0 focus, 1 step, 2 replace selection, 3 replace all, 4 select range,
                          // 5 scroll into view, 6 scroll by steps, 7 and above scroll to offset
  std::optional<std::uint64_t> link;            // 0
  std::int32_t count = 0;                       // 1
  std::string text;                             // 2, 3
  std::array<std::uint64_t, 2> range{};         // 4: two display positions
  std::array<std::int32_t, 2> steps{};          // 6: horizontal, vertical
  bool page = false;                            // 6
  std::array<float, 2> offset{};                // 7 and above: x, y
  bool operator==(const A11yAct&) const = default;
};
struct A11y {
  std::string path;
  A11yAct act;
};

// One of 40 variants; tag() is the variant's number, by which the queue's rules name it.
struct Action {
  std::variant<WindowFocus, Physical, Focus, HoverFocus, Dismiss, PointerMove, Hover, HoverChange,
               SelectionChange, AtBottom, AtBottomWithin, VisibleRows, LayoutTx, Layout, DrawnLayoutTx, Visible,
               Press, DoublePress, MiddlePress, Link, LinkSecondary, SecondaryPress, Drag, DragRepeat, DragStart,
               DragEnd, Files, Key, KeyUp, Wheel, Gesture, Ime, ImeCommit, Paste, ClipboardRead, FileDialog,
               InputDrag, FieldMenu, Blur, A11y>
      v;

  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  // The element path the action names; null for the variants without one (the optional
  // targets of Focus and HoverFocus count when present).
  const std::string* path() const;
};

inline constexpr std::size_t ACTION_VARIANTS = 40;
static_assert(std::variant_size_v<decltype(Action::v)> == ACTION_VARIANTS);

// Whether a queued action counts as user input: always, except the reports (window focus,
// selection, at-bottom to visibility, input-method commit, clipboard read) and a focus-loss
// observation, which count only when queued during a host event.
bool counts_as_input(const Action& action, bool during_host_event);

// One queued action with its stamps.
struct Queued {
  Action action;
  std::optional<base::Instant> arrival;  // the host event's arrival; none outside host events
  bool counts_as_input = false;

  // Stamps from the current input time (veda::input::time::CURRENT).
  static Queued stamped(Action action);
};

// The runtime's first-in-first-out queue of actions; emptied by every frame step.
class ActionQueue {
 public:
  void push(Action action);
  // Appends each in order, each stamped at its own append.
  void extend(std::vector<Action> actions);
  // Puts items, which keep their own stamps, in front of what is queued, both in order.
  void prepend(std::vector<Queued> items);
  // Keeps the items for which keep(item) is true, in order.
  template <class Pred>
  void retain(Pred keep) {
    std::erase_if(items_, [&](const Queued& q) { return !keep(q); });
  }
  // Takes everything, leaving the queue empty.
  std::vector<Queued> take();

  const std::vector<Queued>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<Queued> items_;
};

// Splits a taken queue into its Files items and the others, both in their order.
std::pair<std::vector<Queued>, std::vector<Queued>> partition_files(std::vector<Queued> items);

// A drag-out that finished on the platform: the element key and how it ended.
struct FinishedDragOut {
  std::string key;
  drag_out::DragOutcome outcome = drag_out::DragOutcome::Cancelled;
  bool operator==(const FinishedDragOut&) const = default;
};

// Merges finished drag-outs into a taken queue as DragEnd actions, each before the next
// DragStart that follows open drags, the rest at the end; updates the count of drags in flight.
std::vector<Queued> order_drag_ends(std::vector<Queued> items, std::vector<FinishedDragOut> finished,
                                    std::size_t& in_flight);

}  // namespace veda::runtime::input::action
