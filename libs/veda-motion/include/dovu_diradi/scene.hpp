#pragma once
// The motion scene of one runtime: a tree of nodes keyed by NodeId with their resting
// geometry and looks, their presence, travel paths and layout animation, and the presented
// record painting reads each frame. Every animated value lives in the scene's store.
#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/records.hpp>
#include <dovu_diradi/spring.hpp>
#include <dovu_diradi/store.hpp>
#include <dovu_diradi/transition.hpp>
#include <dovu_diradi/value.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace dovu_diradi::trace {
class MotionTrace;
}

namespace dovu_diradi::scene {

using props::NodeId;
using props::PropId;
using value::Corners;
using value::Rect;
using value::Vec2;

// The built-in properties.
namespace prop {
inline constexpr PropId OPACITY = 0, FRAME = 1, OFFSET = 2, SCALE = 3, ROTATION = 4, BLUR = 5, RADIUS = 6,
                        FILL = 7, MASK = 8, SCROLL = 9, PRESENCE = 10, TRAVEL = 11;
}

// Presence: 0 entering, 1 present, 2 leaving, with the epoch when leaving.
struct Phase {
  enum class Kind : std::uint32_t { Entering = 0, Present = 1, Leaving = 2 };
  Kind kind = Kind::Present;
  std::uint32_t epoch = 0;
  bool operator==(const Phase&) const = default;
};

// Insets (left, top, right, bottom), then feather widths; all zero is no mask.
struct Mask {
  std::array<float, 4> insets{};
  std::array<float, 4> feathers{};
  bool is_none() const;
  bool operator==(const Mask&) const = default;
};

struct Presented {
  std::optional<NodeId> parent;
  Phase phase;
  NodeId id = 0;
  Rect rect;   // world rectangle, snapped to 1/64 device pixel
  Vec2 pivot;  // transform origin in world coordinates
  Corners corners;
  zevo_zovi::Color color;
  Mask mask;
  float opacity = 1;
  Vec2 translate;
  Vec2 scale{1, 1};
  float rotation = 0;
  float blur = 0;
  std::uint32_t bits = 0;
  float factor = 1;
  std::uint8_t engaged = 1;
  bool operator==(const Presented&) const = default;
};

// The record insert_delayed takes.
struct InsertSpec {
  std::optional<NodeId> parent;
  Rect frame;
  Corners corners;
  zevo_zovi::Color color;
  transition::Transition transition;
  float opacity = 1;
};

// How a layout change animates.
struct LayoutAnim {
  struct Edges {
    curve::Anim leading;
    curve::Anim trailing;
    bool operator==(const Edges&) const = default;
  };
  curve::Anim x;
  curve::Anim y;
  std::optional<Edges> edges;
  bool travel = false;

  // x's spring shortened to 0.78 of its duration; stops the program on an invalid spring.
  LayoutAnim width_leads() const;
  // Both axes springs of one timing.
  static LayoutAnim springs(spring::Spring s);
  bool instant() const;
  bool operator==(const LayoutAnim&) const = default;
};

// A motion event of the store's tick.
using MotionEvent = store::MotionEvent;

// A motion intent recorded for the trace: the node, its intent bits and the timing's rate.
struct Intent {
  NodeId node = 0;
  std::uint32_t bits = 0;
  float value = 0;
};

// One presence pose; the presented pose blends from -> to by the presence progress.
struct Pose {
  float opacity = 1;
  float scale = 1;
  Vec2 offset;
  Vec2 relative_offset;  // fractions of the node's size
  float blur = 0;
  float reveal = 0;
  float factor = 1;
  bool operator==(const Pose&) const = default;
};

// tag 0 present, 1 entering, 2 leaving.
struct PresenceState {
  std::uint32_t tag = 0;
  Pose from;
  Pose to;
};

struct PhaseInput {
  enum class Kind : std::uint8_t { Insert, Revive, AppearNow, Settle, Restart, Exit, Finished, Progress };
  Kind kind = Kind::Settle;
  bool animate = false;      // Insert
  float progress = 0;        // Revive and Exit: the presence progress; Progress: the track's value
  transition::Look look;     // clamped enter or exit look
  curve::Anim timing;        // with an insertion's start delay
};

struct PhaseEffect {
  enum class Code : std::uint8_t {
    SetPresence,
    SetPresenceUnlessRest,
    EnsurePresence,
    AnimatePresence,
    MarkDirty,
    SetAnchor,
    SetReveal,
    ScheduleRemoval,
    RemoveNow,
    Intent,
  };
  Code code = Code::MarkDirty;
  float value = 0;  // SetPresence, AnimatePresence target, Intent value
  curve::Anim timing;
  Vec2 anchor;
  transition::Slide slide;
  std::uint32_t bits = 0;
};

// At most six effects, held inline.
struct PhaseEffects {
  std::array<PhaseEffect, 6> items{};
  std::uint8_t count = 0;
  void push(const PhaseEffect& e);
  const PhaseEffect* begin() const { return items.data(); }
  const PhaseEffect* end() const { return items.data() + count; }
  std::size_t size() const { return count; }
};

namespace phase {
// The presence state machine: updates state and epoch, returns what the caller must do.
PhaseEffects step(PresenceState& state, std::uint32_t& epoch, const PhaseInput& input);
Pose lerp_fx(const Pose& a, const Pose& b, float t);
// A look clamped as presence inputs take it; exits always fade to 0.
transition::Look clamp_look(const transition::Look& look, bool exit);
Pose pose_of(const transition::Look& look);
// The timing of a presence spring: instant for the pair (1e-6, 0).
curve::Anim timing_of(spring::Spring spring, float delay);
// The rate of a timing recorded with intents.
float rate(const curve::Anim& timing);
}  // namespace phase

// Value and velocity of the four lanes left, top, right, bottom.
struct Dual {
  std::array<float, 4> value{};
  std::array<float, 4> velocity{};
};

// What frame returns.
struct FrameOut {
  std::vector<Presented> presented;  // in draw order
  std::vector<NodeId> removed;       // since the previous frame
  std::vector<MotionEvent> events;
  bool running = false;
};

class Scene {
 public:
  Scene();
  Scene(Scene&&) noexcept;
  Scene& operator=(Scene&&) noexcept;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  void set_pixel_scale(float scale);
  void set_time(double seconds);
  void set_reduced_motion(bool on);
  double time() const;

  bool contains(NodeId id) const;
  // Some node plays its exit.
  bool any_leaving() const;
  // Rises whenever what presented answers for some node may have changed.
  std::uint64_t presentation_version() const;
  // The presented record in place, or null; valid until the scene next changes.
  const Presented* presented_ref(NodeId id) const;
  std::optional<std::uint32_t> slot(NodeId id) const;
  // The same, trying `hint` first: a caller walking nodes in the order they entered finds
  // most of them one slot after the last.
  std::optional<std::uint32_t> slot_near(NodeId id, std::uint32_t hint) const;
  // presented_ref by slot_near; `hint` moves past the node's slot when the scene holds it.
  const Presented* presented_near(NodeId id, std::uint32_t& hint) const;
  // Whether phase(id) is Present, the slot found as slot_near finds it; `hint` moves past the
  // node's slot when the scene holds it.
  bool present_near(NodeId id, std::uint32_t& hint) const;
  std::optional<Phase> phase(NodeId id) const;
  std::optional<Presented> presented(NodeId id) const;
  std::optional<Rect> world(NodeId id) const;
  // No pending transition and the current frame equals the rectangle exactly.
  bool is_resting_at(NodeId id, Rect rect) const;
  // The same, finding the slot as slot_near does; `hint` moves past it when the scene holds it.
  bool is_resting_near(NodeId id, Rect rect, std::uint32_t& hint) const;
  // The current lanes of a property (up to 16), or none.
  std::optional<std::vector<float>> get(NodeId id, PropId prop) const;

  void set(NodeId id, PropId prop, std::span<const float> lanes);
  void animate(NodeId id, PropId prop, std::span<const float> target, const curve::Anim& timing);

  void insert_delayed(NodeId id, const InsertSpec& spec, bool animate, float delay);
  void set_transition(NodeId id, const transition::Transition& t);
  void set_ride_trailing(NodeId id, bool on);
  void set_frame_drawn(NodeId id, Rect frame, const LayoutAnim& anim, std::pair<Vec2, Vec2> jump);
  void land_frame(NodeId id, Rect frame);
  void land_waiting(NodeId id);
  void land_path(NodeId id);
  // Starts the exit of a node not already leaving.
  void remove(NodeId id);
  void reenter(NodeId id);
  // Removes the node and its subtree at once.
  void unmount(NodeId id);

  void present();
  FrameOut frame();
  // The same into a reused record, so that steady frames allocate nothing.
  void frame(FrameOut& out);

  void trace_name(NodeId id, std::optional<std::string> name);
  // The namespace as one text: class and host the same.
  void trace_namespace(NodeId id, std::string ns);
  void trace_namespace(NodeId id, std::optional<std::pair<std::string, std::string>> ns);
  // Turns motion tracing on (a trace) or off (none).
  void set_trace(std::unique_ptr<trace::MotionTrace> trace);
  trace::MotionTrace* trace();

  // --- typed properties; class is the store's value class
  void set(NodeId id, PropId prop, std::uint8_t value_class, float v);
  void set(NodeId id, PropId prop, std::uint8_t value_class, Vec2 v);
  void set(NodeId id, PropId prop, std::uint8_t value_class, Rect v);
  void set(NodeId id, PropId prop, std::uint8_t value_class, Corners v);
  void set(NodeId id, PropId prop, std::uint8_t value_class, zevo_zovi::Color v);
  void animate(NodeId id, PropId prop, std::uint8_t value_class, float v, const curve::Anim& timing);
  void animate(NodeId id, PropId prop, std::uint8_t value_class, float v, spring::Spring timing);
  void animate(NodeId id, PropId prop, std::uint8_t value_class, Vec2 v, const curve::Anim& timing);
  void animate(NodeId id, PropId prop, std::uint8_t value_class, Rect v, spring::Spring timing);
  void animate(NodeId id, PropId prop, std::uint8_t value_class, Corners v, spring::Spring timing);
  void animate(NodeId id, PropId prop, std::uint8_t value_class, zevo_zovi::Color v, const curve::Anim& timing);
  void animate(NodeId id, PropId prop, std::uint8_t value_class, zevo_zovi::Color v, spring::Spring timing);
  std::optional<Rect> get_rect(NodeId id, PropId prop) const;
  std::optional<Vec2> get_vec2(NodeId id, PropId prop) const;
  std::optional<zevo_zovi::Color> get_color(NodeId id, PropId prop) const;
  // The resting lanes of a built-in property (none for 9, 11 and 12 up).
  std::optional<std::array<float, 4>> base(std::uint32_t slot, PropId prop) const;
  bool at_base(std::uint32_t slot, PropId prop, std::span<const float> lanes) const;
  void ensure_prop(std::uint32_t slot, PropId prop, std::uint8_t value_class);
  void track_set(std::uint32_t slot, Rect frame);
  // The current lanes of a built-in property's cached track; stops the program above 11.
  std::optional<std::span<const float>> values(std::uint32_t slot, PropId prop) const;
  // Exact lanes and velocities of a track at its clock time.
  std::optional<std::pair<std::array<float, 16>, std::array<float, 16>>> sample(store::TrackId id) const;
  std::optional<Rect> rest(NodeId id) const;
  // rest by slot (from slot() or presented_near's hint); none for a slot that holds no node.
  std::optional<Rect> rest_at(std::uint32_t slot) const;
  // The node at the slot has no track at all, built-in or not; false when unsure.
  bool bare_at(std::uint32_t slot) const;
  // The presentation version (`presentation_version`) at which the node at the slot last had
  // its presented record written or was placed there; the largest value when none is held.
  std::uint64_t presented_at(std::uint32_t slot) const;
  // The nodes whose presented record may have changed after presentation version `since`
  // (written, entered, left), each with the version it raised, oldest first and repeated as
  // often as it changed; none when the scene no longer knows every one.
  std::optional<std::span<const std::pair<std::uint64_t, NodeId>>> changes_after(std::uint64_t since) const;
  // No later question asks about the changes up to version `upto`.
  void forget_changes(std::uint64_t upto);
  void intent(NodeId id, std::uint32_t bits, float value);
  void set_retarget_guard(bool raised);
  void rebuild_order();
  std::span<const std::uint32_t> order() const;

  // --- the same by slot (from slot()), for a caller that resolves each node once; a slot
  // that holds no node stops the program, except for phase_at, which answers none.
  std::optional<Phase> phase_at(std::uint32_t slot) const;
  void set_ride_trailing_at(std::uint32_t slot, bool on);
  void set_transition_at(std::uint32_t slot, const transition::Transition& t);
  void set_frame_drawn_at(std::uint32_t slot, Rect frame, const LayoutAnim& anim, std::pair<Vec2, Vec2> jump);
  void set_at(std::uint32_t slot, PropId prop, std::span<const float> lanes);
  void animate_at(std::uint32_t slot, PropId prop, std::span<const float> target, const curve::Anim& timing);
  std::optional<Rect> get_rect_at(std::uint32_t slot, PropId prop) const;
  // What a caller would set again on a node; see rests_as.
  struct Resting {
    Rect frame;
    Corners corners;
    float opacity = 1;
    bool ride_trailing = false;
    const transition::Transition& transition;
  };
  // The node is present, holds no track of any property and no travel path, nothing traces
  // the scene, and it rests on exactly these values: setting or animating them changes nothing.
  bool rests_as(std::uint32_t slot, const Resting& r) const;

  // --- presence
  void revive(std::uint32_t slot);
  void enter_now(NodeId id);
  void remove_now(std::uint32_t slot);
  void apply(std::uint32_t slot, const PhaseEffects& effects);

  // --- layout frames and travel
  void start_path(std::uint32_t slot, std::array<float, 4> from, std::array<float, 4> velocity,
                  const LayoutAnim& anim);
  void end_path(std::uint32_t slot);
  std::optional<std::array<float, 4>> path_lead(NodeId id) const;
  void launch(NodeId id, Rect from, const LayoutAnim& anim);
  void match_geometry_offset(NodeId old_id, NodeId new_id, const LayoutAnim& anim, Vec2 offset);
  void rebase_trailing(std::uint32_t slot, float dx);
  bool travelling(NodeId id) const;
  // False when no node travels; true may still name only paths that have just ended.
  bool any_travelling() const;
  Dual laid_dual(std::uint32_t slot) const;
  Dual world_dual(std::uint32_t slot) const;
  // Content origin (x, y) with velocities (vx, vy).
  std::array<float, 4> origin_dual(std::uint32_t slot) const;
  Dual exact_world(std::uint32_t slot) const;
  // (lanes compared, largest error in device pixels).
  std::pair<std::uint64_t, float> sampling_error() const;

  store::AnimationStore& store();
  const store::AnimationStore& store() const;

  // The scene's records, defined beside its sources.
  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace dovu_diradi::scene
