#pragma once
// The runtime's whole pointer memory: position, hover, the press capture and click run,
// secondary presses, delays, autoscroll, touch, tooltips, file drags and drag-outs.
#include <veda/el/drag_out.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/input/canvas_input.hpp>
#include <veda/el/records.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/runtime/input/autoscroll.hpp>
#include <veda/runtime/input/drop.hpp>
#include <veda/runtime/input/help.hpp>
#include <veda/runtime/input/help_step.hpp>
#include <veda/runtime/input/hover.hpp>
#include <veda/runtime/input/hover_delay.hpp>
#include <veda/runtime/input/press_repeat.hpp>
#include <veda/runtime/input/press_run.hpp>
#include <veda/runtime/input/touch.hpp>

#include <array>
#include <cstdint>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veda::runtime::types {
struct Node;
}

namespace veda::runtime::input::capture {

using ::veda::input::canvas_input::PointerButton;

using DragHandler = el::Fn<void(States, el::handlers::Drag&, el::Tx&)>;
using HoverHandler = el::Fn<void(States, bool, el::Tx&)>;

// A held primary (or other-button) press: the pointer capture. Until it ends, moves and the
// release belong to its element wherever the pointer goes.
struct Held {
  std::optional<std::uint64_t> link;  // the link of the element's text under the press
  std::string path;
  std::optional<std::array<std::int32_t, 2>> screen;  // whole device pixels, when the origin is known
  std::array<float, 2> start_local{};
  std::array<float, 2> size{};
  std::array<float, 2> local{};
  std::uint32_t clicks = 0;
  std::array<float, 2> window{};
  bool drag_out_armed = false;
  float drag_out_distance = 0;  // radius in points the pointer must travel first
  float x = 0;
  float y = 0;
  double time = 0;
  DragHandler drag_handler;  // captured at the press; may be empty
  PointerButton button;
  std::uint8_t moved = 0;  // went more than 4 points from the press on either axis
  std::uint8_t double_ = 0;  // the second press of a double press
  std::uint8_t outside = 0;  // left the window while captured
  std::uint8_t pressed_on_down = 0;
  std::uint8_t from_touch = 0;
  std::uint8_t off_element = 0;  // 0 over the element, 1 off it, 2 cancelled by a scroll or fling
};

// None; released (kept while a later press may still make a double press); or held.
struct Press {
  struct None {};
  struct Released {
    std::string path;
    double time = 0;
    std::array<float, 2> window{};
  };
  using State = std::variant<None, Released, std::unique_ptr<Held>>;
  State v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  // The held record, or null.
  Held* held() const;
  // A held press gives up its record and takes `next`; any other press stays as it is.
  std::unique_ptr<Held> release(State next);
  // A held press gives up its record and becomes none.
  std::unique_ptr<Held> drop_held();
};

// A secondary press from down to release.
struct Secondary {
  bool on_link = false;
  std::uint64_t link = 0;
  std::string path;
  bool outside = false;  // the pointer left the window meanwhile
  bool operator==(const Secondary&) const = default;
};

// A drag-out waiting for the host to start the platform drag.
struct DragOutRequest {
  std::string path;
  drag_out::DragItem item;
  std::array<float, 4> rect{};  // the element's rectangle: x, y, width, height
  std::array<float, 4> clip{};  // the part of it left visible by clipping, same form
  std::array<float, 2> pointer{};  // where the press that became the drag went down
};

// Drag-outs that ended, from wherever their session reports, merged into the runtime at the
// host's next drain. A lock rather than an in-use check: a report that arrives during a merge
// (a nested run loop) waits instead of stopping the program.
struct DragInbox {
  std::mutex mutex;
  std::vector<action::FinishedDragOut> finished;
  void push(std::string key, drag_out::DragOutcome outcome) {
    std::lock_guard lock(mutex);
    finished.push_back({std::move(key), outcome});
  }
  std::vector<action::FinishedDragOut> take() {
    std::lock_guard lock(mutex);
    return std::exchange(finished, {});
  }
  bool empty() {
    std::lock_guard lock(mutex);
    return finished.empty();
  }
};

struct PointerState {
  std::optional<std::array<float, 2>> pointer;  // window points; none until the first event
  std::uint8_t press_unmoved = 0;
  std::uint8_t drag_out_ready = 0;
  std::optional<std::string> hovered;
  std::vector<std::string> within;   // the hover chain
  std::vector<hover::Flip> flips;    // scratch, empty between calls
  std::uint8_t hold = 0;             // 0 free, 1 held, 2 scrolled
  Press press;
  std::optional<Secondary> secondary;
  std::optional<std::pair<std::string, PointerButton>> tint;
  hover_delay::HoverDelays hover_delays;
  std::vector<std::pair<std::string, HoverHandler>> kept_hover_handlers;
  std::vector<std::pair<std::string, DragHandler>> kept_drag_handlers;
  press_run::PressRun press_run;
  press_repeat::PressRepeat press_repeat;
  float drag_value = 0;
  autoscroll::Autoscroll autoscroll;
  touch::Touch touch;
  help::HelpState help;
  std::optional<help::TipStyle> tip_style;  // the window's tooltip look; none: the plain one, without motion
  std::optional<help::Tip> tip_drawn;       // the tip the last paint drew
  std::optional<std::pair<help::Tip, double>> tip_fading;  // a hidden tip fading out, and since when
  std::optional<help::ShownTip> tip_shown;  // what the last paint showed, for assistive tools
  std::vector<help::HelpLabel> help_labels;  // filled only by a paint in help-labels mode
  double help_delay = 0.5;  // the runtime's default wait before a tip shows
  drop::FileDrag file_drag;
  std::optional<DragOutRequest> drag_out;
  // Filled by finished platform drags; shared with the host's end callback.
  std::shared_ptr<DragInbox> drag_outcomes = std::make_shared<DragInbox>();

  // Forgets the hover of a node that left the tree. True when its element was told it was
  // entered and has a hover-change handler, which is kept to hear the exit: the caller
  // queues that hover change.
  bool prune_hover(const types::Node& node);
  // One event of the tooltip machine with its effects applied to the tip records: a hidden tip
  // fades from where it was last drawn when `animate`, else it is dropped. Answers how long
  // until the state must be looked at again, if ever.
  std::optional<double> step_help(const help::Event& event, bool animate, double delay, double grace, double now);
  // The armed press repeat's path when it is due at `now`; it is disarmed then.
  std::optional<std::string> take_due_press_repeat(double now);
  // A new stage: the press, the secondary press, hover, kept handlers, delays, the file
  // drag's hover and the click run's path are forgotten.
  void clear_for_stage();
  // The captured element's path changed: the held press, and a repeat armed for it, follow.
  void rebind_press_path(std::string path);
  // One event of the autoscroll machine: whether it consumed it, and its effects.
  std::pair<bool, autoscroll::Effects> autoscroll_step(const autoscroll::Event& event);
  // The frame step's taken actions while the tree is rebuilt: file actions other than a lone
  // leave are kept back in the file drag until the rebuilt tree can take them; the rest run.
  std::vector<action::Queued> hold_files(std::vector<action::Queued> taken, bool rebuild);
  // Scrolling the node with id `scrolled` cancels a held press inside it, unless the pressed
  // element takes drags.
  void scroll_cancels_press(const std::vector<types::Node>& nodes, std::uint64_t scrolled);
};

}  // namespace veda::runtime::input::capture
