#pragma once
// The motion scene of one runtime: a tree of nodes keyed by NodeId with their resting
// geometry and looks, their presence, and the presented record painting reads each frame.
// This scene runs in instant mode: set and animate land at once, inserted nodes are present
// at progress 1 and removed ones go at the next frame.
#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/records.hpp>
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
  bool instant() const;
  bool operator==(const LayoutAnim&) const = default;
};

// A motion event of the store's tick; an instant scene has none.
struct MotionEvent {
  NodeId id = 0;
  PropId prop = 0;
  std::uint64_t token = 0;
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
  std::optional<std::uint32_t> slot(NodeId id) const;
  std::optional<Phase> phase(NodeId id) const;
  std::optional<Presented> presented(NodeId id) const;
  std::optional<Rect> world(NodeId id) const;
  // No pending transition and the current frame equals the rectangle exactly.
  bool is_resting_at(NodeId id, Rect rect) const;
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
  // Starts the exit of a node not already leaving; it goes at the next frame.
  void remove(NodeId id);
  void reenter(NodeId id);
  // Removes the node and its subtree at once.
  void unmount(NodeId id);

  void present();
  FrameOut frame();

  void trace_name(NodeId id, std::optional<std::string> name);
  void trace_namespace(NodeId id, std::string ns);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace dovu_diradi::scene
