#pragma once
// The whole retained state of one framework surface (a window or an overlay panel), on the
// main thread. It knows nothing of the app's state type: drivers bring the app in.
#include <veda/runtime/clipboard/write.hpp>
#include <veda/render/instance.hpp>
#include <veda/runtime/commit/apply.hpp>
#include <veda/runtime/commit/state.hpp>
#include <veda/runtime/event_log.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/input/canvas_input.hpp>
#include <veda/runtime/input/app_ime.hpp>
#include <veda/runtime/input/capture.hpp>
#include <veda/runtime/input/chain.hpp>
#include <veda/runtime/input/popup.hpp>
#include <veda/runtime/input/titlebar.hpp>
#include <veda/runtime/input/focus_machine.hpp>
#include <veda/runtime/input/hit.hpp>
#include <veda/runtime/input/key_releases.hpp>
#include <veda/runtime/input/modal_focus.hpp>
#include <veda/runtime/input/modifier_keys.hpp>
#include <veda/runtime/latch.hpp>
#include <veda/runtime/layout_read.hpp>
#include <veda/runtime/motion/timer_wake.hpp>
#include <veda/runtime/motion/tracks.hpp>
#include <veda/runtime/paint/state.hpp>
#include <veda/runtime/scroll/tables.hpp>
#include <veda/runtime/selection/caret.hpp>
#include <veda/runtime/selection/links.hpp>
#include <veda/runtime/types.hpp>
#include <veda/runtime/virtual_list/row_reorder.hpp>
#include <veda/runtime/window_requests.hpp>
#include <dovu_diradi/scene.hpp>
#include <base/clock.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace rivi_rodu {
class TextSystem;
}
namespace rizo_zozod::pixels {
struct ImageAtlas;
}
namespace veda_media::native_surface {
struct SurfaceDraw;
}
namespace veda::system_material {
struct MaterialDraw;
}
namespace veda::input::cursor {
struct Cursor;
}
namespace veda::runtime::input::paging {
struct PageStep;
}
namespace veda::runtime::input::help {
struct Tip;
}
namespace veda::runtime::driver {
class ViewDriver;
class AppDriver;
class PlaygroundDriver;
}
namespace veda::runtime::commit {
struct Measurement;
}
namespace veda::states {
struct States;
}
namespace veda::runtime::selection::selectable::virtual_selection::pins {
struct OffscreenText;
}
namespace veda::runtime::commit::memo_reuse {
struct ReuseSpan;
}
namespace veda::el::tx {
class Tx;
struct SelectRequest;
}
namespace veda::el {
using tx::Tx;
}
namespace veda::runtime::elements {
struct ElementInfo;
}
namespace veda::a11y::tree {
struct A11yTree;
}
namespace veda::el::input {
struct InputSpec;
}
namespace veda::el {
struct PasteFn;
}
namespace dudo_veru {
class TextEdit;
}
namespace veda::tooling::interaction {
struct Finished;
}

namespace veda::runtime {

namespace event_log {
inline constexpr std::size_t LIMIT = 512;
// Appends an entry; a full log first drops its oldest half.
void push(std::vector<std::string>& log, std::string entry);
}  // namespace event_log

// Owners of the text system and the image atlas that leave their headers to the sources.
struct TextSystemDrop {
  void operator()(rivi_rodu::TextSystem* text) const;
};
struct ImageAtlasDrop {
  void operator()(rizo_zozod::pixels::ImageAtlas* images) const;
};
using TextBox = std::unique_ptr<rivi_rodu::TextSystem, TextSystemDrop>;
using ImageBox = std::unique_ptr<rizo_zozod::pixels::ImageAtlas, ImageAtlasDrop>;
// The tree is the accessibility bridge's, a room above: it hands over its own delete.
struct A11yTreeDrop {
  void (*drop)(a11y::tree::A11yTree*) = nullptr;
  void operator()(a11y::tree::A11yTree* tree) const {
    if (drop) drop(tree);
  }
};

// What the window announces to assistive tools: the last message, how it is read, how many
// have been posted and when the last one came (runtime clock).
struct A11yAnnouncement {
  std::string message;
  bool assertive = false;
  std::uint32_t counter = 0;
  double posted_at = -1e300;
};

// The two keyboard options of a window or overlay spec and the modifier keys last seen.
struct KeyboardOptions {
  bool modifiers_as_keys = false;
  bool tab_reaches_all = false;
  std::uint8_t held_modifiers = 0;  // bit 0 shift, 1 command, 2 option, 3 control
};

class RuntimeCore {
 public:
  RuntimeCore(bool dark, TextBox text, float width, float height, float scale);
  RuntimeCore(RuntimeCore&&) noexcept;
  RuntimeCore& operator=(RuntimeCore&&) = delete;
  RuntimeCore(const RuntimeCore&) = delete;
  RuntimeCore& operator=(const RuntimeCore&) = delete;
  ~RuntimeCore();

  // The spec's options, applied by the host to a fresh core.
  void configure_core(bool modifiers_as_keys, bool tab_reaches_all, bool dark_appearance, std::uint8_t smoothing,
                      std::uint64_t host_handle);
  // A closure any thread may call once to wake the runtime for changed live values; later
  // calls do nothing.
  std::function<void()> live_notifier() const;
  // The height in host points the content needs at the current width, in whole device pixels.
  float content_height(driver::ViewDriver& driver);
  // The wall clock now: seconds since `started`, or the manual clock.
  double now_clock() const;
  bool set_viewport(float width, float height, float scale);
  bool step_viewport(float width, float height, float scale);
  bool change_viewport(float width, float height, float scale);
  // The host's content sizing follows the content (both flags set, no user resize).
  bool content_sizing_active() const;
  // The measure step of a commit: an incremental path when its gate is open and it serves,
  // else one full build.
  commit::Measured measure_commit(driver::AppDriver& driver, const el::Tx& tx);
  // One full build of the view.
  commit::Measured measure_pass(driver::AppDriver& driver, const el::Tx& tx, bool reuse_paths);
  // A measurement over this runtime's values and stores.
  commit::Measurement measurement(driver::ViewDriver& driver, bool reuse_paths);
  // The host values memo entries are keyed on: the chrome the host last synced (all zero
  // where the platform draws no native title bar).
  memo::Host memo_host() const;

  // --- commit orchestration ---
  // Measures, settles and applies a new tree; `commit.why` is set by the caller.
  void commit_tree(driver::AppDriver& driver, const el::Tx& tx);
  // A commit for virtual-list windows between frames, with the reason "virtual".
  void commit_virtual_scroll(driver::AppDriver& driver, const el::Tx& tx);
  // Lays out a view off-frame against throw-away stores so that its text layouts are cached.
  void prepare_text_with(driver::ViewDriver& driver, float width, float height);
  // Sets a scene value at once, or animates it unless it already heads for the target.
  void snap_or_animate(NodeId id, dovu_diradi::scene::PropId prop, std::uint8_t lane, bool snap,
                       const std::optional<dovu_diradi::curve::Anim>& anim, float target, float from, float duration,
                       float bounce);
  // Each virtual list's focused row follows the focused element after a commit.
  void sync_virtual_focus_rows();

  // --- apply ---
  // Installs a measured tree as the retained one: the last stage of a commit.
  void apply(driver::AppDriver& driver, commit::Measured measured, const el::Tx& tx);
  // The reduced-motion flag of the last applied measure, as the scene was given it.
  bool reduced_motion = false;
  // Whether some node ran on a time scale other than 1 after the last apply.
  bool time_scales_active = false;
  commit::apply::ApplySets apply_sets;

  // --- exits and pruning ---
  // Rewrites the tree summary and the fade summary, cuts the per-node tables down to what the
  // tree and the scene still need, and rebuilds the modal scope index; answers whether some
  // node declares a loop.
  bool prune_detached_tables(bool prune_paths);
  // Keeps a path's id while it is mounted or something keyed by it lives on.
  void prune_path_ids();

  // --- unseen presence and drew-nothing ---
  // Per node of the tree: drew nothing in the last frame. Empty while painting has not drawn
  // the current tree or its records do not match it.
  std::vector<std::uint8_t> drew_nothing() const;
  void drew_nothing(std::vector<std::uint8_t>& out) const;
  // Per new node: unseen before and after the commit; empty when none can be. The tree still
  // holds the old nodes, its index already describes the new ones.
  void unseen_before_and_after(const std::vector<types::Node>& old_nodes,
                               const std::vector<types::Node>& new_nodes, std::span<const std::uint8_t> drew,
                               std::span<const commit::memo_reuse::ReuseSpan> spans,
                               std::vector<std::size_t>& old_index, std::vector<std::uint8_t>& out) const;

  // --- layout reads ---
  // The rectangle a read of `name` sees in `nodes`; through `keys` when given, else a scan.
  // A name no element carries may name a text mark: `marks` are those of the build of
  // `nodes`, none meaning the committed tree's.
  std::optional<layout_read::Rect> layout_of(const std::vector<Node>& nodes, std::string_view name,
                                             const KeyIndex* keys,
                                             const std::vector<commit::TextMark>* marks = nullptr) const;
  // A node's rectangle: laid-out origin and size, in window coordinates with the scroll
  // offsets of its containers, moved to where an anchored ancestor is shown.
  layout_read::Rect placed(const std::vector<Node>& nodes, std::size_t index, bool window) const;
  // Whether some read moved. `reads` none: the stored reads. `nodes` null: the committed tree,
  // else a measured tree with the selection ranges of its build.
  bool layout_moved(std::optional<std::vector<layout_read::LayoutRead>> reads, const std::vector<Node>* nodes,
                    const std::vector<layout_read::SelectionRange>* ranges, bool final,
                    const std::vector<commit::TextMark>* marks = nullptr);
  // The commit's settling step: while a read moved, the measured tree is discarded and
  // measured again by `measure_again`, at most twice.
  commit::Measured settle_layout_reads(commit::Measured measured,
                                       const std::function<commit::Measured()>& measure_again);
  // Re-reads every seen name from the committed tree.
  void refresh_layout_seen();
  // Queues rectangle reports of the watched nodes (window or screen); true when one was queued.
  bool report_rects(bool settled, bool screen);
  // Stores the window's screen origin; true when a screen-rectangle report was queued.
  bool set_window_origin(float x, float y);
  // Whether the node's rectangle is still springing toward its layout.
  bool rect_springing(std::size_t index) const;
  // Whether some scroll container is in motion.
  bool scrolling() const;
  // Whether the mounted list must move its window of rows for its area's current offset.
  bool wants_window(std::string_view path, el::virtual_list::VirtualList& list);
  // Whether some virtual list wants a new window.
  bool virtual_window_changed();
  // Queues a visible-rows report for each list whose visible range changed.
  bool report_visible_rows();
  // One frame of the fill machine; true while it wants further frames.
  bool step_fill();
  // Appends the window-coordinate boxes of [start, end) of a text node's shown text.
  void text_boxes(const std::vector<Node>& nodes, std::size_t index, std::uint64_t start, std::uint64_t end,
                  std::vector<layout_read::Rect>& out) const;
  // The boxes of every range of the current selection.
  std::vector<layout_read::Rect> selection_boxes() const;
  layout_read::RectReports rect_reports;
  layout_read::SettleState layout_settle;
  // The current selection by element path, as the selection machine leaves it.
  std::vector<layout_read::SelectionRange> selected_ranges;

  // --- relayout ---

  // --- frame clocks and wakes ---
  // The host's loop turn: a resting window records the time and keeps its delays pending.
  void resting_wake_frame(bool resting);
  // A window event: pending delays count from the recorded resting time.
  void cancel_timer_frame();
  // Whether a frame is due for a window with no other work; runs the poll hook.
  bool poll_alone(driver::AppDriver& driver);
  // The same for a hidden or covered window.
  bool poll_hidden(driver::AppDriver& driver);
  // The first kind of pending work that keeps the window stepping, or none when settled.
  std::optional<std::string_view> waiting_work() const;
  // The frame step's motion-wake catch-up: while idle the motion clock jumps so that it
  // reaches the wake's motion time at its wall deadline; with time scale 0 it stays put.
  void catch_up_motion_wake(double advance, double interval);

  // --- live latches ---
  // Installs the host's waker and resubscribes every source to the new wake.
  void set_live_waker(std::function<void()> waker);
  // Whether the window is visible; a hidden window latches nothing.
  void set_live_visible(driver::AppDriver& driver, bool visible);

  // --- element queries ---
  // The first live node the name refers to; a scope key restricts it to a keyed ancestor.
  std::optional<std::size_t> live_named(std::optional<std::string_view> scope, std::string_view name) const;
  // The centre of the named element, link or text mark, in window points.
  std::optional<std::array<float, 2>> find(std::string_view name) const;
  // What every element currently shows; secure text is never listed.
  std::vector<elements::ElementInfo> elements() const;

  // --- frame split and step ---
  // One host frame: a single step on a real clock; on a manual clock one step per piece of
  // the interval cut at wake deadlines, input queued before the frame going to the last piece.
  // Answers whether another frame is wanted.
  bool frame_split(driver::AppDriver& driver, double advance, double interval);
  // One step covering `span` seconds of wall time: clocks, timed input, poll, actions,
  // commit when needed, live latches and the motion step.
  bool frame_step(driver::AppDriver& driver, double span, double advance, double interval);
  // A covered or hidden window: steps only when there is work, never paints; answers whether
  // a commit was applied.
  bool covered_wake(driver::AppDriver& driver);
  // A rebuild is requested, or the pending transaction carries scroll or select work.
  bool needs_commit() const;
  // needs_commit, a requested relayout or a queued action.
  bool stale() const;
  // --- input: dispatch ---
  // Runs one queued action in a transaction of its own, merged into `effects`; answers
  // whether the app's state may have changed.
  bool run_action(driver::AppDriver& driver, input::action::Queued& item, el::Tx& effects);
  // The switch over the action kinds that run_action times.
  bool dispatch_action(driver::AppDriver& driver, input::action::Action& action, el::Tx& effects);
  // Every focus change passes here: focus moves to the target path, or is cleared. True when
  // a text-input model changed.
  bool set_focus_entry(driver::AppDriver& driver, std::optional<std::string> target, bool ring,
                       bool keep_activation, bool sync_composing);
  // Local changes made by any-state handlers, which ask for no rebuild.
  std::size_t local_changes = 0;
  // Some paragraphs are still estimated; presses and non-typing keys lay them out first.
  bool estimated_text = false;
  std::size_t text_fills = 0;
  // Shapes the estimated paragraphs near the bands painting recorded, within the budget in
  // seconds (negative: no limit); `full` keeps texts shaped whole to their band's margin.
  // Answers whether more shaping is wanted.
  bool fill_text_within(double budget, bool full);

  // --- input: hit testing over the last paint's lists ---
  // Live: known, shown, not leaving and inside the open modal.
  bool hit_live(std::size_t index) const;
  // Whether a live node takes pointer presses.
  bool pointer_target(std::size_t index) const;
  float hit_scale() const;
  const input::hit::TurnHit* turn_of(std::size_t index) const;
  template <class Accept>
  std::optional<std::size_t> walk_hits(const std::vector<input::hit::Hit>& hits, float x, float y,
                                       Accept accept) const;
  std::optional<std::size_t> top_target(float x, float y) const;
  std::optional<std::size_t> primary_target(float x, float y) const;
  std::optional<std::size_t> top_hit(float x, float y) const;
  std::optional<std::size_t> chain_start(float x, float y) const;
  bool node_contains(std::size_t index, float x, float y) const;
  // The box test of a hit record, through the node's turn when it has one.
  bool hit_contains_turned(NodeId id, const std::array<float, 4>& box, float x, float y) const;
  // The window bounds of a turned node's box, clipped by its turn; other boxes unchanged.
  std::array<float, 4> hit_screen_rect(NodeId id, const std::array<float, 4>& box) const;
  // Text that a drag can select: no input spec, marked selectable and not excluded.
  bool is_selectable(std::size_t index) const;
  // The link of the node's text under the point.
  std::optional<std::size_t> link_at(std::size_t index, float x, float y) const;
  // A named text mark: its first node and the union of its boxes in layout points.
  std::optional<std::pair<std::size_t, std::array<float, 4>>> highlight_target(std::string_view name) const;
  // The same over `nodes` with the marks of their build; `committed` when they are the
  // committed tree, whose exiting subtrees are passed over.
  std::optional<std::pair<std::size_t, std::array<float, 4>>> highlight_target_with(
      const std::vector<Node>& nodes, const std::vector<commit::TextMark>* marks, std::string_view name,
      bool committed) const;
  // Each link's boxes in window points (link index, left, top, right, bottom) for the node's
  // text placed in `box` (left, top, right, bottom) at `zoom`; `link_boxes` at the node's zoom.
  std::vector<std::pair<std::uint64_t, std::array<float, 4>>> link_boxes_in(std::size_t index,
                                                                            const std::array<float, 4>& box,
                                                                            float zoom) const;
  std::vector<std::pair<std::uint64_t, std::array<float, 4>>> link_boxes(std::size_t index,
                                                                         const std::array<float, 4>& box) const;
  // Which of the node's links is hovered, pressed and focused.
  selection::links::LinkStates link_states(std::size_t index) const;
  // The looks of the node's links in a state, for painting; focus rings only while shown.
  selection::links::LinkFx link_fx(std::size_t index, bool ring_shown) const;
  // Runs the text's link handler with the link's target; false without one or the link.
  bool press_link(driver::AppDriver& driver, std::string_view path, std::uint64_t index, el::Tx& tx);
  bool secondary_press_link(driver::AppDriver& driver, std::string_view path, std::uint64_t index, el::Tx& tx,
                            double x, double y);
  // A primary release after a press on a link: over the same link it queues the link's press.
  void link_up(std::string_view path, std::uint64_t index, input::capture::PointerButton button, float x, float y);
  // Return or Space on the focused element presses its focused link.
  bool link_key(driver::AppDriver& driver, std::size_t index, el::Tx& tx);
  // The caret of the node's input while it has focus, in window points: x, y, width 1.5 and
  // height; none without a caret.
  std::optional<std::array<float, 4>> caret_rect(std::size_t index) const;
  // Whether the shown caret, or the element showing it, changed since the last call.
  bool caret_moved();
  // Scrolls the areas around the focused input so its caret shows; part of the request pass.
  void follow_caret_in_view(driver::AppDriver* driver);
  std::pair<std::array<float, 4>, std::array<float, 2>> unturned_box_and_point(std::size_t index, float x,
                                                                               float y) const;
  el::handlers::PointerEvent pointer_event(std::size_t index, float x, float y) const;
  // The mounted node with the path, not leaving, whose chain is in the scene.
  std::optional<std::size_t> node_index(std::string_view path) const;
  // The first node with the path that is not leaving.
  std::optional<std::size_t> live_index(std::string_view path) const;

  // --- text selection ---
  // Steps the selection phase with one event and carries out its effects.
  void select_step(selection::selectable::phase::Event event);
  void carry_select(selection::selectable::phase::Effects effects);
  // A pointer move while the primary button is down, in window points.
  void selection_drag(float x, float y);
  // The byte index of the node's shown text under a window point.
  std::optional<std::uint64_t> text_index_at(std::size_t index, float x, float y) const;
  std::pair<std::uint64_t, std::uint64_t> unit_in(std::size_t index, std::uint64_t at,
                                                  selection::selectable::phase::SelectUnit unit) const;
  // The node's shown text; empty without one.
  std::string_view content_of(std::size_t index) const;
  // Whether the node is a selectable text of the group whose root is `group` (none: no group).
  bool member(std::size_t index, std::optional<std::size_t> group) const;
  // The first node with the path that is not leaving, not hidden and mounted.
  std::optional<std::size_t> live(std::string_view path) const;
  // The nearest ancestor marked as a selection-group root.
  std::optional<std::size_t> group_of(std::size_t index) const;
  // The group's member texts in tree order.
  std::vector<std::size_t> group_texts(std::size_t group) const;
  // Resolved ends of the stored selection: the anchor, and the focus given the anchor.
  selection::selectable::virtual_selection::SelectionEnd selection_holder_end() const;
  selection::selectable::virtual_selection::SelectionEnd focus_holder_end(
      const selection::selectable::virtual_selection::SelectionEnd& anchor) const;
  selection::selectable::virtual_selection::SelectionEnd resolve_end(
      std::string_view path, const std::optional<selection::selectable::virtual_selection::VirtualEnd>& end) const;
  std::array<std::uint64_t, 3> tree_order(const selection::selectable::virtual_selection::SelectionEnd& end) const;
  bool has_nonempty_selection() const;
  // Selects from the start of `from`'s text to the end of `to`'s.
  void select_span_ends(const selection::selectable::virtual_selection::SelectionEnd& from,
                        const selection::selectable::virtual_selection::SelectionEnd& to);
  // --- selection across virtual-list rows that are not mounted ---
  bool virtual_list_allowed(std::string_view list) const;
  std::optional<selection::selectable::virtual_selection::VirtualEnd> virtual_end_of(
      const selection::selectable::virtual_selection::SelectionEnd& end, std::uint64_t index) const;
  std::string_view end_content(const selection::selectable::virtual_selection::SelectionEnd& end) const;
  std::string end_path(const selection::selectable::virtual_selection::SelectionEnd& end) const;
  std::optional<std::string> end_group_path(const selection::selectable::virtual_selection::SelectionEnd& end) const;
  const selection::selectable::virtual_selection::pins::OffscreenText* offscreen_text(std::string_view list,
                                                                                      std::size_t text) const;
  bool selection_spans_unmounted() const;
  std::uint64_t between_hash_ends(const selection::selectable::virtual_selection::SelectionEnd& a,
                                  const selection::selectable::virtual_selection::SelectionEnd& b) const;
  std::optional<selection::selectable::virtual_selection::CrossRow> is_cross_row_virtual(
      const selection::selectable::virtual_selection::SelectionEnd& a,
      const selection::selectable::virtual_selection::SelectionEnd& b) const;
  // A fingerprint of a mounted row's selectable texts in the group; none when the row is not
  // mounted.
  std::optional<std::uint64_t> mounted_row_hash(std::string_view list, std::string_view row,
                                                std::string_view group) const;
  // After every phase step: the stored virtual ends follow their rows, pins follow the ends.
  void sync_selection_pins();
  // The texts one unmounted row would show, built from the list's builder or prepared rows.
  void build_unmounted_row(
      const ::veda::states::States* states, std::string_view list, std::size_t row,
      std::vector<selection::selectable::virtual_selection::pins::OffscreenText>& out,
      std::vector<std::pair<std::string, el::Fn<std::optional<std::string>(
                                             const selection::selectable::text_selection::TextSelection&)>>>*
          handlers = nullptr) const;
  void pin_offscreen_row(const ::veda::states::States* states, std::string_view list, std::size_t row);
  void select_unmounted_request(const ::veda::states::States* states, const el::tx::SelectRequest& request);
  std::optional<std::pair<selection::selectable::virtual_selection::SelectionEnd,
                          selection::selectable::virtual_selection::SelectionEnd>>
  virtual_span_under(const ::veda::states::States* states, std::size_t node);
  std::optional<selection::selectable::text_selection::TextSelection> collect_virtual_selection(
      const ::veda::states::States* states, bool relative, std::size_t base) const;
  std::optional<std::string> copy_virtual_text(const ::veda::states::States* states) const;
  // Per selected element: (node, start, end) in tree order; empty without a selection.
  std::vector<std::array<std::size_t, 3>> selection_ranges() const;
  std::vector<layout_read::SelectionRange> selection_by_path() const;
  bool selection_backward() const;
  // The anchor element's own part of the selection: (path, start, end).
  std::optional<std::tuple<std::string, std::uint64_t, std::uint64_t>> text_selection() const;
  std::optional<std::size_t> selection_holder() const;
  // The states build rows that are not mounted; without them such rows add nothing.
  std::optional<selection::selectable::text_selection::TextSelection> selection_value(
      const ::veda::states::States* states = nullptr) const;
  selection::selectable::SharedSelection selection_snapshot(const ::veda::states::States* states = nullptr);
  // The selection-change reports due to listeners; run every frame.
  std::vector<input::action::Action> selection_changes(const ::veda::states::States* states = nullptr);
  selection::selectable::text_selection::SelectedText selected_piece(std::size_t index, std::uint64_t start,
                                                                      std::uint64_t end, bool relative,
                                                                      std::size_t base) const;
  std::string joined(const std::vector<std::array<std::size_t, 3>>& ranges) const;
  // Whether b lies after a on the same line.
  bool beside(std::size_t a, std::size_t b) const;
  std::optional<std::array<float, 4>> shown_box(std::size_t index) const;
  // The select-all key over selectable text; true when handled.
  bool select_all_key(const ::veda::states::States* states = nullptr);
  // The selection as plain text and as HTML, for the copy command.
  std::optional<std::string> copy_text(const ::veda::states::States* states = nullptr) const;
  std::optional<std::string> copy_html() const;
  // A handler's select request: a range, everything under a target, or nothing.
  void apply_select_request(const el::tx::SelectRequest& request, const ::veda::states::States* states = nullptr);
  // After a commit: ends move to their elements in the new tree, or the selection goes.
  void rebind_selection();
  // Whether every mounted row that the selection crossed still has the content it had.
  bool rows_unchanged() const;

  // --- input: focus eligibility and order ---
  // Full keyboard access: controls with a press handler take focus.
  bool controls_take_focus = false;
  // Every element that can take focus, and everything inside one, shows its ring.
  bool all_rings = false;
  // Eligible by the node's own settings, without the visibility or modal tests.
  bool can_take_focus(std::size_t index) const;
  // Eligible and reachable now: shown, inside the open modal, not leaving, with a size.
  bool can_focus(std::size_t index) const;
  // The focus group the node belongs to; a focusable element between them shields it.
  std::optional<std::size_t> focus_group(std::size_t index) const;
  bool tab_stop_in(std::size_t index) const;
  // Tab stops in Tab order, each focus group reduced to one stop. Rebuilt on every call.
  std::vector<std::size_t> tab_order() const;
  // (landmark, its first Tab stop) for every landmark that holds one, in tree order.
  std::vector<std::pair<std::size_t, std::size_t>> cycle_landmark(const std::vector<std::size_t>& order) const;
  // The node shows its ring: it, or the focusable element enclosing it, holds focus while
  // focus indicators show; with all rings on, whenever it or an ancestor can take focus.
  bool focus_ring_visible(std::size_t index) const;
  // The focused element when the theme's default ring goes around it.
  std::optional<std::size_t> default_ring_owner() const;
  // Set whenever focus moves between elements or the window's key status changes; the
  // window's input-method sync takes it.
  bool ime_reset_requested = false;
  // Whether a control with a press handler counts as focusable by role.
  bool control_focusable(std::size_t index) const;

  // --- input: modal focus ---
  input::modal_focus::ModalFocus modal_layers;
  // Steps the layers and carries out the effect; true when a text-input model changed.
  bool modal_step(driver::AppDriver& driver, input::modal_focus::ModalEvent event);
  // After a commit's apply: closed layers give focus back, a new topmost modal takes it.
  // `before` is the focus the commit started from.
  bool drive_modal_layers(driver::AppDriver& driver, const std::optional<std::string>& before);

  // --- input: keys ---
  // A host key press: tooltips go, Escape may end a drag, the rest is queued.
  void queue_key(dudo_veru::keys::KeyEvent event, bool to_stage);
  // A framework-made repeat of a held key (the script player's): queued with the repeat flag.
  void repeat_key(dudo_veru::keys::KeyEvent event);
  // Routes one queued key press in a fixed order; true when something consumed it.
  bool route_key(driver::AppDriver& driver, const dudo_veru::keys::KeyEvent& event, bool repeat, el::Tx& tx);
  // The story playground's share of a key: its shortcut, its typing, its navigation and
  // its filter field.
  bool route_playground_key(driver::AppDriver& driver, driver::PlaygroundDriver& playground,
                            const dudo_veru::keys::KeyEvent& event, bool repeat, el::Tx& tx);
  // --- the story playground's hooks ---
  // Tells the playground which region (list, stage, side column) has the keyboard now.
  void give_region(driver::AppDriver& driver, std::uint8_t region);
  // Reports the focused element and the region it lies in, when the playground has not seen it.
  void sync_region(driver::AppDriver& driver);
  void sync_side_focus(driver::AppDriver& driver);
  // Focus leaves for the story list.
  void to_list(driver::AppDriver& driver);
  // The side column's focusable elements, in tree order.
  std::vector<std::size_t> side_stops() const;
  // Runs the stage's due steps and queues the keys its stories pressed.
  bool poll_playground(driver::AppDriver& driver, el::Tx& tx, double now);
  // A key a story pressed: routed with the stage holding the keyboard, which the list gets back.
  bool route_stage_key(driver::AppDriver& driver, const dudo_veru::keys::KeyEvent& event, bool repeat, el::Tx& tx);
  // The position of the entry whose key equals `key`.
  static std::optional<std::size_t> playground_nav(std::span<const std::string> keys, std::string_view key);
  // The x of a primary press that the playground has not heard of yet.
  std::optional<float> playground_press;
  // Set while a key that a story pressed is routed.
  bool key_by_story = false;
  // The context-menu key opens the menu of the focused element or its nearest ancestor.
  bool context_menu_key(driver::AppDriver& driver, std::size_t focused, el::Tx& tx);
  // Tab traversal and focus-group navigation; true when the key was consumed.
  bool focus_key(driver::AppDriver& driver, const dudo_veru::keys::KeyEvent& event, bool repeat, el::Tx& tx);
  // F6: the next (shift: previous) landmark's remembered element or first stop.
  bool landmark_key(driver::AppDriver& driver, bool back, el::Tx& tx);
  // Presses the visible default button, the later of two; true when one qualifies.
  bool press_default_button(driver::AppDriver& driver, bool repeat, el::Tx& tx);
  // Return belongs to this node rather than to the default button.
  bool takes_return(std::size_t index) const;
  // The focused element's key for handlers.
  std::optional<std::string> focused_key() const;
  // Full keyboard access as the system reports it.
  bool full_keyboard_access = false;
  // Which desktop's editing keys text fields and selectable text take.
  dudo_veru::keys::Bindings text_keys = dudo_veru::keys::Bindings::MacOS;

  // --- input: key releases and modifier keys ---
  input::key_releases::KeyReleases key_releases;
  input::modifier_keys::ModifierKeys modifier_keys;
  // The focused text input is composing with the input method.
  bool composing() const;
  // A host key release; true when a release action was queued.
  bool key_up(driver::AppDriver& driver, dudo_veru::keys::KeyEvent event);
  // Every routed press but a modifier key's records the focus its release goes back to.
  void note_key_down(driver::AppDriver& driver, bool repeat);
  // Offers a release to the press target's chain, then the focus's; true when consumed.
  bool route_key_up(driver::AppDriver& driver, const dudo_veru::keys::KeyEvent& event, el::Tx& tx);
  // A modifier key event: the app's key handler, then, for a release, the release route.
  bool route_modifier(driver::AppDriver& driver, const dudo_veru::keys::KeyEvent& event, el::Tx& tx);
  // The same with the live model of a field that keeps its editor in app state, and the
  // app's own composition when no field has the keyboard.
  bool composing(driver::AppDriver& driver) const;

  // --- input: raw key observations ---
  dudo_veru::keys::Mods current_mods;                  // the modifier state last observed
  dudo_veru::keys::Mods reported_mods;                 // the last one the app's handler heard
  bool shift_held = false;                             // read by pointer handling
  bool ime_active = false;            // a delivered input-method event counted as composing
  std::size_t immediate_inputs = 0;   // observations delivered at once that something handled
  bool host_mark = false;             // set by the host fallback's mark form
  // A window key event whose physical key is known: the raw observation first, then the key.
  bool physical_then(driver::AppDriver& driver, ::veda::input::PhysicalInput input,
                     std::optional<dudo_veru::keys::KeyEvent> key, std::optional<char32_t> base,
                     std::optional<input::physical::Unhandled> fallback);
  // An observation without a logical key (modifier changes, focus loss, the Fn key).
  bool physical_input(::veda::input::PhysicalInput input);
  // The scripted form of physical_then.
  bool physical_key_input(driver::AppDriver& driver, ::veda::input::PhysicalInput input,
                          dudo_veru::keys::KeyEvent key, std::optional<char32_t> base);
  // Delivered at once when nothing waits before it, else queued.
  bool physical_observation(driver::AppDriver& driver, ::veda::input::PhysicalInput input);
  // A physical-input action at frame time; true when anything consumed it.
  bool dispatch_physical(driver::AppDriver& driver, const ::veda::input::PhysicalInput& input,
                         std::optional<input::physical::Unhandled> fallback,
                         const std::optional<input::action::LogicalKey>& key, el::Tx& tx);
  // The focused element's raw-key handler; true when it consumed the observation.
  bool offer_physical(driver::AppDriver& driver, const ::veda::input::PhysicalInput& input, el::Tx& tx);

  // --- input: the input method ---
  input::app_ime::AppComposition app_composition;
  bool option_as_alt = false;  // the window's Option keys should act as Alt
  // The app's own input-method hook; false when it has none.
  bool app_ime_event(driver::AppDriver& driver, const dudo_veru::ime::Ime& event, el::Tx& tx);

  // --- input: the focused field ---
  // The input spec behind the focused path: the live node's, else the retained one.
  const el::input::InputSpec* focused_input() const;
  // The focused element's text layout: its cached one, or for a field its editor's text laid
  // out afresh; none without one.
  std::optional<rivi_rodu::paragraphs::TextLayout> focused_layout() const;
  // Where a paste goes now: the focused path when its field's editor is reachable.
  std::optional<std::string> paste_target() const;
  bool accepts_paste() const;
  // 1 images and files, 2 rich content, 0 plain text only.
  std::uint8_t paste_forms(const std::optional<std::string>& path) const;
  const el::PasteFn* app_paste_handler() const;
  // A scripted paste: untrusted content for wherever focus is when it runs.
  void paste_content(clipboard::ClipboardContent content);
  // What one edit of the focused field asks afterwards.
  struct EditResult {
    std::optional<dudo_veru::Wiped> copy;
    std::optional<dudo_veru::Wiped> copy_html;  // with `copy`: the copy is rich
    bool submit = false;
    bool refocus = false;
    bool changed = false;  // the edit did something (the caller's result)
    static EditResult did(bool changed) {
      EditResult r;
      r.changed = changed;
      return r;
    }
  };
  using FocusedEdit = std::function<EditResult(States, dudo_veru::TextEdit&, el::Tx&)>;
  // Runs one edit on the focused field, once: settings in, copy, on_changed, submit and
  // refocus out. False when no focused field is editable.
  bool with_focused_state_dyn(driver::AppDriver& driver, FocusedEdit edit, el::Tx& tx);
  // An edit that may run only once: a second run stops the program ("focused edit runs once").
  static FocusedEdit run_once(FocusedEdit edit);
  bool text_edited = false;  // some edit reached a focused field since the host last looked
  // A press on the node focuses this input: (found, the input's node).
  std::pair<bool, std::optional<std::size_t>> textbox_input(std::size_t index) const;

  // --- input: keyboard paging of scroll areas ---
  // Moves the area's vertical offset by the step, clamped; false when it has no scroll state.
  bool page_to_dyn(std::size_t index, const input::paging::PageStep& step);
  // Arrows and the space bar on a focused scroll area; true when it scrolled.
  bool scroller_key(std::size_t index, const dudo_veru::keys::KeyEvent& event);
  // A scroll area keys may page: live, inside the open modal and with more than half a point
  // to scroll.
  bool pageable(std::size_t index) const;
  // The space bar scrolls the node rather than pressing it.
  bool scrolls_on_space(std::size_t index) const;
  // Page Up and Page Down in a focus group: the member one viewport away from `current`.
  std::size_t page_item(const std::vector<std::size_t>& members, std::size_t current, bool down) const;
  // Home, End, Page Up and Page Down: the area they page, when any.
  std::optional<std::size_t> paging_target(std::optional<std::size_t> focused) const;

  // --- input: pointer ---
  // Any button going down; the primary one goes to press_down.
  void button_down(::veda::input::canvas_input::PointerButton button, float x, float y);
  void press_down(bool from_touch, float x, float y);
  // With a driver, a press armed for a drag-out that moved far enough asks its element for
  // the item and leaves the request for the host.
  void move_pointer(float x, float y, bool moved, driver::AppDriver* driver = nullptr);
  // Asks the held press's element for its drag-out item; with one, the request waits for the
  // host and the press ends. False when the element offers nothing.
  bool raise_drag_out(driver::AppDriver& driver);
  void button_up(::veda::input::canvas_input::PointerButton button, float x, float y);
  void release_capture(float x, float y);
  // A release the window learns of only after it happened outside.
  void pointer_release_lost(float x, float y);
  // Ends a held drag as cancelled; true when there was one.
  bool cancel_drag_at(std::optional<std::array<float, 2>> point);
  // Before a commit installs `fresh`: the path a held press moves to when its element took a
  // new path, none when it keeps its own.
  std::optional<std::string> press_rebind_path(std::span<const Node> fresh) const;
  // After the install: a held drag takes its element's current handler, or ends when the
  // element can no longer take it.
  void recheck_press_handler();
  void cancel_pointer();
  void pointer_leave();
  // For overlays that watch the pointer: true when anything shown may have changed.
  bool observe_pointer(float x, float y);
  // Arms the press repeat of the held element after `delay` seconds.
  void arm_press_repeat(std::string_view path, double delay);
  // The repeat came due: the held element gets a DragRepeat move where the pointer rests.
  void queue_press_repeat(const input::capture::Held& held);

  // --- input: hover ---
  // Recomputes the hover target and the hover chain; answers the hold decision.
  bool refresh_hover(float x, float y);
  void refresh_hover_within();
  // Recomputes every node's hover and press targets; mode 0 or 1 is the hold decision, 2
  // decides here. True when a target changed.
  bool update_interaction(std::uint8_t mode);
  // Whether the element with the path is live and enabled, and its index.
  std::pair<bool, std::optional<std::size_t>> hover_live(std::string_view path) const;
  // The hover chain the pointer makes now, with the indices entering it; none when nothing
  // in the window tracks hover.
  std::optional<std::pair<std::vector<std::string>, std::vector<std::size_t>>> within_next() const;
  // Layout is moving somewhere (flights, content slides, growth, scroll motion, layout
  // tracks), or is carrying this node or one of its ancestors.
  bool layout_moving() const;
  bool layout_carries(std::size_t index) const;
  // Whether the hover stays where it is because layout is carrying what would change.
  bool decide_hold(std::optional<std::size_t> target,
                   const std::optional<std::pair<std::vector<std::string>, std::vector<std::size_t>>>& next,
                   const std::vector<input::hover::Flip>* flips = nullptr) const;
  // The hover decision of one node: none for a node with no hover look or inside an exiting
  // subtree. `alone` is `hovered_alone()`: the elements at and above it show no hover.
  // `shared` is `shared_hovered()`.
  std::optional<input::hover::Flip> hover_flip(std::size_t index, const std::optional<std::string>& press_path,
                                               std::optional<std::size_t> alone = std::nullopt,
                                               const std::vector<std::string>& shared = {}) const;
  // The innermost element marked to be hovered alone under the pointer.
  std::optional<std::size_t> hovered_alone() const;
  // The share names lit now: of elements under the pointer, or holding focus with the ring.
  std::vector<std::string> shared_hovered() const;
  // The key path of the press in progress: the held primary press, else the secondary one.
  std::optional<std::string> press_path() const;
  // Installs the new chain: exits, then entries, then the delays settle.
  void apply_within(std::vector<std::string> next, bool held);
  // Steps one element's delay, queueing its hover change and adding its wake.
  void step_hover_delay(std::string_view key, const input::hover_delay::Event& event);
  // Hover delays that came due by `now` queue their hover changes.
  void fire_hover_delays(double now);
  // A primary press cancels pending enters.
  void press_hover_delays();
  // The pending delays end at once: shown elements hear their exit.
  void end_hover_delays();
  // The tooltip goes away at once.
  void dismiss_help();
  // Lays out and draws a tooltip bubble into `list`; its rectangle (x, y, width, height) in
  // window points as placed before growth.
  std::array<float, 4> draw_tooltip(std::vector<render::instance::Instance>& list, const input::help::Tip& tip);
  // The topmost help region under a window point: its kind (0 the element, 1 an inline item)
  // and item, the node, and whether nothing painted above it covers the point there.
  struct HelpAt {
    std::uint64_t kind = 0;
    std::uint64_t item = 0;
    std::size_t node = 0;
    bool visible = false;
  };
  std::optional<HelpAt> help_under(float x, float y) const;
  // Painting's tooltip step: the pointer's help event, the machine's step, then the shown tip
  // drawn into `instances`. `hold` is the frame's hover hold decision.
  void paint_help(std::uint8_t hold);
  // The cursor the window should show now: the autoscroll badge, else the captured or
  // hovered element's, with the built-in rules for text and links.
  ::veda::input::cursor::Cursor cursor() const;
  bool snap = false;  // the frame's commits and motion land at once
  // Finished drag-outs reported by the drag-out host, taken by the next frame step.
  std::vector<input::action::FinishedDragOut> finished_drag_outs;
  std::size_t drag_outs_in_flight = 0;
  bool pointer_follow_up = false;  // the last step put deferred actions back
  bool a11y_active = false;        // the accessibility bridge watches this surface
  // The accessibility tree, from the first activation by an assistive tool on.
  std::unique_ptr<a11y::tree::A11yTree, A11yTreeDrop> a11y_tree;
  A11yAnnouncement a11y_announcement;
  // Actions the routing left unhandled because it has no route for them, by tag.
  std::vector<std::uint8_t> unrouted;

  // --- transactions ---
  // A fresh transaction at the frame's clock.
  el::Tx transaction(driver::AppDriver& driver);
  // A fresh transaction at the current time, for an app update.
  el::Tx begin_update(driver::AppDriver& driver);
  // Closes an app update: answers whether it needs a frame, and its window request number
  // when asked for and the pick reads left it in place (else 0).
  std::pair<bool, std::uint64_t> finish_update(driver::AppDriver& driver, el::Tx tx, bool changed,
                                               bool want_request);
  // Takes the transaction's drop-focus and focus requests into the latched request.
  void latch_focus(el::Tx& tx);
  // A focus request waiting for the next commit to resolve it against the tree.
  struct LatchedFocus {
    enum class Kind : std::uint8_t { None, Blur, Path };
    Kind kind = Kind::None;
    std::string key;  // Path: the element's key
    std::uint8_t request = 0;
    bool flag = false;
    bool operator==(const LatchedFocus&) const = default;
  };
  LatchedFocus latched_focus;
  // A retried request that found no element in an earlier commit.
  std::optional<LatchedFocus> deferred_focus;
  // The focus applied by the last commit was a request's own target.
  bool focus_moved_this_update = false;
  // Snapshots of text fields that left the tree while they held focus, claimed it or were
  // composing (a virtual-list row scrolled out), by key path. Focus after a commit reads
  // them so such a field keeps focus until it remounts; the commit drops one once it
  // remounts or neither holds nor claims focus.
  std::map<std::string, zevo_zovi::Boxed<el::input::InputSpec>, std::less<>> detached_inputs;
  // Which element holds focus in the measured tree `next`, before it replaces the tree:
  // requests, focus returns, fields that claim focus, else the current focus or its nearest
  // replacement. True when a text-input model changed, so the commit measures again.
  bool sync_requested_focus(driver::AppDriver& driver, std::vector<Node>& next);
  // A replacement for the lost node (an old-tree index) among the new nodes.
  std::optional<std::size_t> focus_fallback(std::size_t lost, const std::vector<Node>& next) const;
  std::optional<std::size_t> fallback_in_new(std::string_view lost, const std::vector<Node>& next) const;

  // --- motion step ---
  // The last phase of a frame step: advances motion by dt × time scale, frames the scene,
  // retires finished exits, paints, queues the watcher reports and decides about the next
  // frame. True when another frame is wanted at once; `motion.loop_reasons` says why.
  bool step_motion(driver::AppDriver& app, bool snap, double dt);
  // Paints one frame: the tree in painter's order into `instances`, then the `painter` step;
  // true when the painter wants another frame.
  bool build(driver::AppDriver& app);
  // Paints what node `index` shows besides its box into `instances`: its text with its
  // decorations, editing overlays and caret, and its shape, image or icon.
  void paint_content(std::size_t index, const paint::content::ContentFrame& frame,
                     const std::vector<paint::content::NodeRange>& selections,
                     const std::vector<paint::content::NodeRange>& marks, std::uint64_t& glyph_count);
  // The clip of a text laid out truncated or fading when truncated: the clip, the content
  // box (both x0, y0, x1, y1) and whether the text overflows. `frame_box` is the drawn box
  // then the layout box; none for other texts.
  struct TextClip {
    std::array<float, 4> clip{};
    std::array<float, 4> box{};
    bool overflow = false;
    bool operator==(const TextClip&) const = default;
  };
  std::optional<TextClip> text_clip(std::size_t index, const std::array<float, 8>& frame_box,
                                    const std::array<float, 4>& outer_clip, float zoom) const;
  // Whether node `index` lies in an exiting subtree: the exit mask while it is current, else
  // the scene phases up the parent chain. An index outside the tree stops the program.
  bool subtree_exiting(std::size_t index) const;
  // The stamp of the node list as it stands: equal stamps, the same ids, parents and epochs.
  types::TreeStamp tree_stamp() const {
    return {commit.commits, tree.generation, tree.nodes.data(), tree.nodes.size()};
  }
  // The handlers the node list holds, and its scroll areas: taken afresh only when it changed.
  const types::TreeFacts& handler_facts();
  const types::TreeFacts& scroller_facts();
  // Rebuilds the exit mask for the current tree and stamps it with the tree generation.
  void rebuild_exit_mask();
  // --- loop frames ---
  // A frame `dt` seconds after the last one in which only loops move: rewrites the instances
  // the last paint recorded for them and answers their ascending indices, or answers why an
  // ordinary frame is needed.
  paint::keep::cycle::LoopStep loop_step(double dt);
  // Each recorded cycle at the motion clock, into its instance; appends the indices.
  void sample_cycles(std::vector<std::uint32_t>& out);
  // Every animated icon drawn last paint has its atlas slots; true for none.
  bool icon_slots_ready();
  // Each animated icon's current frame into its slots, rewriting the instances whose quad
  // moved; appends their indices.
  void sample_icon_slots(std::vector<std::uint32_t>& out);
  // The check of a loop frame against the ordinary frame built for the same instant: how many
  // instances differ and by how much at most; none without a pending check.
  std::optional<std::pair<std::size_t, double>> loop_checked();
  // The colour the window surface is cleared to: the root's fill, opaque.
  std::array<float, 4> clear_color() const;
  bool transparent = false;  // the surface is transparent: it clears to nothing
  // Scroll-request filters; each keeps the entries its rule keeps.
  void fold_opens(std::vector<scroll::requests::Keep>& keeps, std::string_view container, std::size_t fold) const;
  void end_takes_over(std::vector<scroll::requests::Keep>& keeps) const;
  void end_clamps(std::vector<scroll::requests::Keep>& keeps) const;
  void finish_keeps(std::vector<scroll::requests::Keep>& keeps) const;
  // Keeps: before a commit's layout, where each named element and each anchored area's
  // first visible element sits in its viewport; after it, offsets that bring back kept
  // elements of rows that are no longer mounted, mounting them.
  void capture_keeps(std::vector<std::string> names);
  void apply_keeps(driver::AppDriver& driver);
  std::vector<std::string> anchor_keeps() const;
  // The element an anchored area holds still: its first visible one, searched down into an
  // element that straddles the viewport's top.
  std::optional<std::size_t> anchor_row(std::size_t area) const;
  // How far stuck headers reach down from the top of the area's viewport; none when the
  // target is itself part of a stuck header in view.
  std::optional<float> stuck_cover(std::string_view area, std::string_view target) const;
  // Fills the per-node sticky lists of the installed tree: each sticky node's shift at the
  // current offsets, and each node's record as a containing block. Layout fills them at every
  // install; readers refresh them when offsets may have moved since.
  void fill_sticky_lists();
  // The same after a commit, rewriting only the records of the nodes its changed list names;
  // false, nothing written, when the list or the lists' stamp cannot vouch for the rest.
  bool fill_sticky_lists_by_list();
  // Where sticky node `node` may be drawn on one axis: its parent's record, on the vertical
  // axis narrowed by the clipping ancestors up to the scroll area (a kept element's stuck
  // header is bounded only below its clipping block's content bottom).
  scroll::StickySpan sticky_frame_of(std::size_t node, bool horizontal) const;
  // The fade (width code, edge) on side `edge` (left, top, right, bottom) that `node`
  // inherits from the scroll areas between it and `ancestor`; with `sticky`, a side the
  // ancestor does not fade answers no fade.
  std::pair<float, float> sticky_fade(std::size_t node, std::size_t ancestor, std::size_t edge, bool sticky) const;
  // Row `row` of a growth-stack list as the reorder animation sees it: moving, held beside a
  // moving neighbour, or none; only keyed rows of the window that were on screen.
  std::optional<virtual_list::row_reorder::LiveRow> live_row(const std::vector<Node>& nodes, std::size_t row,
                                                             const virtual_list::row_reorder::Reorder& jumps,
                                                             bool reordering, bool neighbour_moving,
                                                             el::virtual_list::VirtualList& list,
                                                             std::pair<std::size_t, std::size_t> window) const;
  // The jump the reorder of its list recorded for row `index` of `nodes` (the first `count`
  // are live); 0 without a parent list, a record or a jump.
  float reorder_jump(std::span<const Node> nodes, std::size_t count, std::size_t index) const;
  // The node indices of two joined rows, when both are mounted.
  std::optional<std::pair<std::size_t, std::size_t>> place_joined_rows(NodeId first, NodeId second) const;
  void finish_reveals(std::vector<scroll::requests::Reveal>& reveals) const;
  // The after-paint step the host or the fixture installs: it takes the frame's instances;
  // answers whether it wants another frame.
  std::function<bool(RuntimeCore&, driver::AppDriver&)> painter;
  // The painter's own next deadline, a motion time; read once per step.
  std::optional<double> painter_deadline;
  // Earliest known future deadline (wall time, motion time); the motion step only lowers it,
  // the frame step takes it.
  std::optional<std::pair<double, double>> next_wake;
  bool wake_pending = false;
  std::uint64_t frame_counter = 0;
  double last_scaled_interval = 0;
  // Drawn watchers: the painted and the layout rectangle last reported, [x, y, w, h].
  std::unordered_map<NodeId, std::pair<std::array<float, 4>, std::array<float, 4>>, scroll::NodeIdHash>
      reported_drawn;
  std::unordered_map<NodeId, bool, scroll::NodeIdHash> reported_visible;
  // The host's visible area (vertical offset, height) when it differs from the viewport.
  std::optional<std::array<float, 2>> visible_area;
  // Ends that scroll areas ride, as element paths.
  std::vector<std::string> riding_ends;
  // Ids the scene presented this step, for the painter.
  std::vector<NodeId> presented_nodes;
  bool unseen_exits = false;

  // --- pick reads and focus ---
  // Answers the transaction's pick reads in order and takes them out of it; reads that the
  // answers raise wait in the frame's pending transaction.
  void run_pick_reads(driver::AppDriver& app, States states, el::Tx& tx);
  // The topmost element painted last frame under the point, inside the first node `within`
  // selects; elements painted at opacity 0 count only with `include_hidden`.
  std::optional<el::tx::Picked> element_at_within(std::optional<std::string_view> within, bool include_hidden,
                                                  std::array<float, 2> point) const;
  // Carries out every request of the transaction but its pick reads, each left empty.
  void latch_after_picks(driver::AppDriver& app, States states, el::Tx& tx);
  // The host's window gained (true) or lost key status.
  void window_focus(driver::AppDriver& app, bool gained);
  // The drag-out a handler raised, in host points, for the host to start; none is left.
  std::optional<input::capture::DragOutRequest> take_drag_out();
  // Follows changed font families or newly arrived faces; true when text is laid out anew.
  bool follow_font_families();
  // Whether the app root's backdrop is dark; none without one or when it is mostly clear.
  std::optional<bool> backdrop_dark() const;
  // The tracks the animations touched this frame, sorted, each once.
  std::vector<latch::TouchedTrack> touched_tracks() const;
  latch::Latched latched;
  std::uint8_t key_status = 0;  // 0 not key, 1 key, 2 in transition: no change is made
  bool focus_lost = false;      // the loss was handled; cleared when key status returns
  bool active_appearance = true;  // selections take the key window's colours
  bool overlay = false;         // an overlay panel's runtime
  bool no_backdrop = false;
  bool pointer_inactive = false;  // the pointer belongs to a window that is not key

  // --- growth, loops and colours ---
  // The commit's half of a growth stack at node `stack` of the new tree: every row gets a
  // growth track showing its height, new rows grow in from nothing, rows that left keep
  // collapsing, a width change holds new heights back a moment, reorders measure their jumps.
  void apply_growth_stack(std::size_t stack, const std::vector<Node>& fresh, const el::Tx& tx,
                          const commit::apply::ApplyFlags& flags, const commit::apply::ApplySets& sets);
  // Advances every growth stack by `dt` seconds of motion time; true while one still moves.
  bool step_growth(float dt);
  // The animated scroll step: takes the scroll time the motion state owes; true while some
  // scroll area still moves. `early` marks the step before input handling.
  bool step_scroll_by(float dt, bool early);
  // --- scrolling ---
  // How far a vertical scroll area's present children reach below its viewport, and its top.
  std::pair<double, float> scroll_overflow(std::size_t area) const;
  // The horizontal overflow of an area's content; negative when it fits.
  double scroll_overflow_x(std::size_t area) const;
  // Carries out touch-scroll effects: 2 when no Hold or Advance applied, 0 after a Hold or
  // an Advance that came to rest, 1 while an advanced area still moves.
  std::uint8_t apply_touch(scroll::touch::Effects effects);
  // The area's growth-stack child; its content child (the stack, else the lowest child).
  std::optional<std::size_t> scroll_stack(std::size_t area) const;
  std::optional<std::size_t> scroll_content(std::size_t area) const;
  // How far the content is drawn below its layout, less the area's own lag.
  std::optional<double> stuck_lag(std::size_t area, std::size_t content, double drawn_bottom) const;
  // The offset that shows the end of a stuck area as drawn now.
  std::optional<double> stuck_offset(std::size_t area, double drawn_bottom) const;
  // Tells each scroll-offset watcher about its area's position when it changed.
  void step_scroll_watches(bool instant);
  // A phased wheel gesture reports its beginning.
  void wheel_began();
  // Scrolls for one wheel event no handler consumed; delta is dx, dy, pointer x, pointer y.
  void wheel_scroll_for(std::uint32_t generation, std::array<float, 4> delta, bool notched, input::chain::Chain chain);
  // Starts an inertial scroll: horizontal here, vertical through `fling`.
  void fling_xy(input::chain::Chain chain, std::array<float, 2> pointer, float vx, float vy);

  // --- input: wheel routing ---
  // One wheel event from the host or a script: it goes to wheel handlers as a queued action,
  // or scrolls at once; one gesture keeps one owner through its momentum.
  void wheel_event(const ::veda::input::canvas_input::WheelEvent& event);
  // Runs the on_wheel handler of the element with the path: 1 consumed, 0 not, 2 no handler.
  std::uint8_t call_wheel(States states, std::string_view path, const ::veda::input::canvas_input::WheelEvent& event,
                          el::Tx& tx);
  // A control-wheel over an element that magnifies becomes a magnify; true when it did.
  bool pinch_wheel(float x, float y, float dy);
  // Scrolls the vertical container wheel_run finds by dy at once.
  void wheel_from(input::chain::Chain chain, float x, float y, float dy);
  // The vertical container that takes dy, and whether it was reused from the last scroll.
  std::optional<std::pair<NodeId, bool>> wheel_run(double now, float x, float y, float dy, input::chain::Chain chain);
  // The innermost container along the chain that overflows on the axis (0 vertical, 1 horizontal).
  std::optional<NodeId> scroll_at_axis_from(float x, float y, std::uint8_t axis, input::chain::Chain chain) const;
  // The node an element's wheel redirect names, searched from the element outward.
  std::optional<std::size_t> wheel_scroll_viewport(std::size_t node, std::string_view name) const;
  // Not leaving, not hidden and inside the open modal.
  bool takes_wheel(std::size_t index) const;
  // The dispatch of a queued wheel action.
  bool run_wheel(States states, const input::action::Wheel& wheel, el::Tx& tx);

  // --- input: gestures, fling and touch ---
  void magnify_event(const ::veda::input::canvas_input::MagnifyEvent& event);
  void rotate_event(const ::veda::input::canvas_input::RotateEvent& event);
  void smart_magnify(float x, float y);
  // The dispatch of a queued gesture action; true when a handler consumed it.
  bool run_gesture(States states, const input::action::Gesture& gesture, el::Tx& tx);
  // A vertical fling of the container under the point, velocity in points per second.
  void fling(float x, float y, float velocity);
  // One touch sample; time in seconds on the host's touch clock.
  void touch(std::uint64_t id, input::touch::TouchPhase phase, float x, float y, double time);
  // The frame step's touch work: a pending touch held past its deadline becomes a long press.
  void touch_due();
  // Ends a tracked touch as cancelled, without pointer work.
  void end_touch();

  // --- input: pointer autoscroll ---
  // Carries out the machine's effects: wakes, and scrolls clamped to each target's range.
  void carry_autoscroll(input::autoscroll::Effects effects);
  // The frame step's tick.
  void autoscroll_due();

  // --- input: secondary press and the title bar ---
  std::optional<std::string> secondary_target(float x, float y) const;
  void tint_down(::veda::input::canvas_input::PointerButton button, float x, float y);
  void secondary_down(float x, float y);
  void secondary_up(float x, float y);
  bool queue_field_menu(std::string_view path, float x, float y);
  // A title-bar element that a press moves the window by: no press, drag or drag-out handler
  // and no text input.
  bool titlebar_element(std::size_t index) const;
  input::titlebar::Titlebar titlebar;

  // --- input: pop-up menus and the text-field menu ---
  input::popup::Popups popups;
  // The next menu for the presenter, a failure, or nothing pending.
  input::popup::Take take_popup();
  input::popup::Resolved resolve_popup(driver::AppDriver& driver, std::optional<std::string> picked);
  // Answers every pending menu with none; at most 64 passes.
  void cancel_popups(driver::AppDriver& driver);
  // Builds and queues a text field's context menu; false when the field has no editable text.
  bool field_menu(driver::AppDriver& driver, std::string_view path, std::optional<std::array<float, 2>> click,
                  el::Tx& tx, float x, float y);

  // What a field menu's pick does to its field, before the request's own callback runs.
  void field_menu_pick(driver::AppDriver& driver, const input::field_menu::FieldMenu& menu, std::string_view id,
                       el::Tx& tx);

  // --- input: file dialogs ---
  // The pending request for the presenter, now open.
  std::optional<window_requests::FileDialogSlot> take_file_dialog();
  // Answers the pending request with an error.
  void refuse_file_dialog(std::string_view message);
  bool run_file_dialog(States states, std::uint64_t id, const file_dialog::FileDialogResult& result, el::Tx& tx);
  // Answers everything as cancelled; at most 64 passes.
  void cancel_file_dialogs(driver::AppDriver& driver);

  // --- input: external file drags ---
  std::optional<input::drop::Target> drop_target(const std::vector<std::filesystem::path>& paths,
                                                 input::drop::Position position) const;
  std::optional<std::pair<std::string, bool>> drop_aim(const std::vector<std::filesystem::path>& paths,
                                                       input::drop::Position position) const;
  std::optional<std::array<float, 4>> drop_point(std::string_view path, input::drop::Position position) const;
  void drag_files(std::vector<std::filesystem::path> paths, input::drop::Position position);
  // True when an action was queued: the host then asks for a frame.
  bool drag_files_to(input::drop::Position position);
  void drop_files(std::vector<std::filesystem::path> paths, input::drop::Position position);
  void drag_files_leave();
  bool hover_files(driver::AppDriver& driver, const std::vector<std::filesystem::path>& paths,
                   input::drop::Position position, el::Tx& tx);
  bool set_drop_hover(driver::AppDriver& driver, std::optional<std::pair<std::string, bool>> aim,
                      input::drop::Position position, el::Tx& tx);
  // The dispatch of a queued file action.
  bool run_files(driver::AppDriver& driver, input::action::Files& files, el::Tx& tx);

  // --- input: accessibility acts ---
  bool run_a11y(driver::AppDriver& driver, const input::action::A11y& act, el::Tx& tx);

  // Serves the transaction's reveals, end, page and scroll requests against the current
  // layout, taking them out of it.
  // Rows a reveal needs are mounted through `driver` when one is given.
  void finish_scroll_requests(el::Tx& tx, bool follow_caret, driver::AppDriver* driver = nullptr);
  // Scrolls one element into view, vertically and then horizontally, mounting rows and trying
  // again (at most 9 attempts) while the target's list wants another window.
  void reveal_row(driver::AppDriver* driver, const scroll::reveal::ScrollReveal& reveal, bool forced_instant);
  // One vertical attempt of a reveal; the first holds the reveal in the scroll requests.
  scroll::reveal::Outcome reveal_row_once(driver::AppDriver* driver, const std::optional<std::string>& scope,
                                          std::string_view target, std::uint8_t align, bool first, bool quiet);
  // The held reveal's target is mounted, not leaving, inside its scope and in its area.
  bool reveal_mounted(const scroll::requests::Reveal& reveal) const;
  // A vertical offset that shows a named element: its area and the offset.
  std::optional<std::pair<std::size_t, double>> anchor_offset(std::string_view target, std::uint8_t align,
                                                              float margin) const;
  // The offset that shows a virtual-list row named by its key, mounted or not.
  std::optional<std::pair<std::size_t, double>> row_offset(std::string_view name, float margin) const;
  // A colour property of a node: its animated value while the scene animates it, else its
  // resting value, else `fallback`.
  zevo_zovi::Color color(NodeId node, dovu_diradi::scene::PropId prop, zevo_zovi::Color fallback) const;

  // --- event log ---

  // While tracing is on, the event's text joins `event_log` and any open motion trace.
  void trace_event_dyn(const event_log::Displayable& event);
  // Sends a finished interaction marked for reporting as a slow one, then empties the rebuilt
  // list and rolls the tracker.
  void interaction_finished(tooling::interaction::Finished finished);
  // The interaction tracker, made on first use; only while telemetry is on.
  tooling::interaction::Tracker& telemetry();
  // The instant telemetry measures by: the runtime's wall clock.
  base::Instant telemetry_now() const;

  // Plain values.
  float scale = 1;
  bool dark = true;
  std::array<float, 2> viewport{};
  double motion_clock = 0;
  double clock = 0;
  float time_scale = 1;
  std::optional<base::Instant> started;
  bool commit_between_actions = false;
  bool animating = false;
  bool changed = false;        // app state changed since the last commit
  bool frame_requested = false;  // viewport, growth or relayout asked for a frame
  std::uint64_t scroll_bar_host = 0;  // this runtime's id with the scroll-bar settings host
  std::uint64_t host_handle = 0;
  KeyboardOptions keyboard_options;
  std::uint8_t font_smoothing = 0;  // the mode the text system was given last
  // Sources of the wall clock when `started` is set; the host's own clock by default.
  const base::Clock* wall = nullptr;

  // Owned components, declared in reverse of the order they are released in: C++ releases
  // the last member first.
  std::vector<std::string> event_log;
  std::optional<clipboard::ClipboardWrite> clipboard;
  window_requests::HostState host;
  selection::caret::TextInputState text_input;
  TextBox text;
  ImageBox images;
  std::vector<veda_media::native_surface::SurfaceDraw> surfaces;
  std::vector<system_material::MaterialDraw> materials;  // at most four a frame, in paint order
  input::focus_machine::KeyboardState keyboard;
  input::capture::PointerState pointer;
  commit::CommitState commit;
  motion::timer_wake::FrameState frame;
  dovu_diradi::scene::Scene scene;
  scroll::ScrollTables scroll;
  motion::tracks::MotionState motion;
  paint::state::PaintState paint;
  input::hit::HitState hit;
  std::vector<render::instance::Instance> instances;
  types::TreeState tree;
  types::TreeFacts tree_facts;
};

}  // namespace veda::runtime
