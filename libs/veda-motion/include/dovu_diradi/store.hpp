#pragma once
// The animation store: every animated property of a scene as a track of 1 to 16 f32 lanes,
// held in parallel arrays with free lists so that steady motion allocates nothing. Lanes
// carry running layers and queued delayed starts; tracks run on the store clock or on a
// shared node clock of a time scale.
#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/layer.hpp>
#include <dovu_diradi/props.hpp>
#include <dovu_diradi/records.hpp>
#include <dovu_diradi/value.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dovu_diradi::store {

using props::NodeId;
using props::PropId;

// "None" in every u32 link.
inline constexpr std::uint32_t NO_LINK = 0xFFFFFFFF;

// The maps' hash: per 64-bit word, h = (rotl(h, 5) ^ w) * 0x517cc1b727220a95.
struct Fx {
  static std::uint64_t add(std::uint64_t h, std::uint64_t w) {
    return ((h << 5 | h >> 59) ^ w) * 0x517cc1b727220a95ULL;
  }
  std::size_t operator()(std::uint64_t node) const { return add(0, node); }
  std::size_t operator()(const std::pair<NodeId, PropId>& k) const { return add(add(0, k.first), k.second); }
};

struct Meta {
  NodeId node = 0;
  std::uint64_t token = 0;  // completion token of the latest committed animation
  double nominal_end = 0;
  std::uint32_t generation = 0;
  std::uint32_t version = 0;
  std::uint32_t next_of_node = NO_LINK;
  PropId prop = 0;
  std::uint8_t value_class = 0;
  bool alive = false;
};

// An extra layer chained on a lane.
struct Extra {
  layer::Layer layer;
  std::uint32_t next = NO_LINK;
};

// A queued start of a lane, ordered by due time.
struct Pending {
  curve::Curve curve{curve::Instant{}};
  double due = 0;
  float target = 0;
  float velocity = 0;  // NaN: keep the lane's velocity
  std::uint32_t next = NO_LINK;
  std::uint8_t mode = 0;  // resolved AnimMode
};

// A node clock: nodes of one time scale share it.
struct SubClock {
  double time = 0;
  float scale = 1;
  std::uint32_t refs = 0;
};

struct MotionEvent {
  enum class Kind : std::uint8_t { Settled, Completed };
  Kind kind = Kind::Settled;
  bool finished = false;  // Completed: ran to rest rather than being replaced
  PropId prop = 0;
  TrackId track;           // Settled
  std::uint64_t token = 0;  // Completed
  NodeId node = 0;
  bool operator==(const MotionEvent&) const = default;
};

// Lane restarts measured for the developer trace.
struct RetargetProbe {
  std::uint64_t count = 0;
  float max_jump = 0;
};

// A track the last tick handled, for the developer listing.
struct TouchedTrack {
  NodeId node = 0;
  PropId prop = 0;
  bool running = false;
};

class AnimationStore {
 public:
  AnimationStore();

  // --- tracks and lanes
  // The track of (node, prop), created resting on `initial` (its length is the lane count).
  std::uint32_t ensure(NodeId node, PropId prop, std::uint8_t value_class, std::span<const float> initial);
  // Puts the track at rest on `values` at once.
  void set_raw(std::uint32_t slot, std::span<const float> values);
  void check_lanes(std::uint32_t slot, std::size_t n) const;
  void free_track(std::uint32_t slot);
  void unlink_node(NodeId node, std::uint32_t slot);
  bool targets_of(std::uint32_t index, std::uint32_t generation, std::span<float> out) const;
  std::array<float, 4> lane_targets_4(std::uint32_t slot) const;
  std::vector<TouchedTrack> touched_tracks() const;
  std::span<const MotionEvent> events() const { return events_; }

  std::optional<std::uint32_t> find(NodeId node, PropId prop) const;
  TrackId id_of(std::uint32_t slot) const { return {slot, meta_[slot].generation}; }
  bool live(TrackId id) const;
  bool is_active(std::uint32_t slot) const { return active_slot_[slot] != NO_LINK; }
  std::size_t lane_count(std::uint32_t slot) const { return lane_count_[slot]; }
  std::span<const float> current(std::uint32_t slot) const;
  const Meta& meta(std::uint32_t slot) const { return meta_[slot]; }
  std::span<const TrackId> touched() const { return touched_; }
  std::span<const TrackId> started() const { return started_; }
  std::size_t active_count() const { return active_.size(); }
  // Rises with every track created: while it stands still, no (node, prop) gained a track.
  std::uint64_t tracks_made() const { return tracks_made_; }
  // The node's newest track (its chain continues through Meta::next_of_node), or NO_LINK.
  std::uint32_t first_track_of(NodeId node) const {
    if (node_head_.empty()) return NO_LINK;
    auto it = node_head_.find(node);
    return it == node_head_.end() ? NO_LINK : it->second;
  }

  // --- clocks
  double time() const { return time_; }
  // Advances the store clock and every node clock in use by its scale.
  void set_time(double seconds);
  float pixel_scale() const { return pixel_scale_; }
  void set_pixel_scale(float scale) { pixel_scale_ = scale; }
  bool reduced_motion() const { return reduced_motion_; }
  void set_reduced_motion(bool on) { reduced_motion_ = on; }
  std::optional<RetargetProbe>& probe() { return probe_; }

  double node_time(NodeId node) const;
  float node_time_scale(NodeId node) const;
  void set_node_time_scale(NodeId node, float scale);
  double track_time(std::uint32_t slot) const;
  void rebase(std::uint32_t slot, double dt);
  void delay(std::vector<TrackId>& ids, double seconds);
  std::optional<double> waiting_until() const;
  void translate(std::uint32_t slot, std::span<const float> deltas);

  // --- typed front (lanes through Animatable)
  std::pair<TrackId, bool> set_changed_lanes(NodeId node, PropId prop, std::uint8_t value_class,
                                             std::span<const float> lanes);
  std::pair<TrackId, bool> animate_changed_lanes(NodeId node, PropId prop, std::uint8_t value_class,
                                                 const curve::Anim& anim, std::span<const float> lanes);
  TrackId animate_with_velocity_lanes(NodeId node, PropId prop, std::uint8_t value_class,
                                      std::span<const float> lanes, std::span<const float> velocity,
                                      const curve::Anim& anim);
  // Which lanes of (node, prop) to read into out: 0 current, 1 final target, 2 velocity,
  // 3 exact velocity now. False when the property has no track.
  bool read_lanes(NodeId node, PropId prop, int which, std::span<float> out) const;

  template <class T>
  std::pair<TrackId, bool> set_changed(NodeId node, PropId prop, std::uint8_t value_class, const T& v) {
    std::array<float, value::MAX_LANES> l{};
    value::Animatable<T>::write_lanes(v, l);
    return set_changed_lanes(node, prop, value_class, std::span<const float>(l.data(), value::Animatable<T>::LANES));
  }
  template <class T>
  std::pair<TrackId, bool> animate_changed(NodeId node, PropId prop, std::uint8_t value_class,
                                           const curve::Anim& anim, const T& v) {
    std::array<float, value::MAX_LANES> l{};
    value::Animatable<T>::write_lanes(v, l);
    return animate_changed_lanes(node, prop, value_class, anim,
                                 std::span<const float>(l.data(), value::Animatable<T>::LANES));
  }
  template <class T>
  TrackId animate_with_velocity(NodeId node, PropId prop, std::uint8_t value_class, const T& v, const T& vel,
                                const curve::Anim& anim) {
    std::array<float, value::MAX_LANES> l{}, w{};
    value::Animatable<T>::write_lanes(v, l);
    value::Animatable<T>::write_lanes(vel, w);
    constexpr std::size_t n = value::Animatable<T>::LANES;
    return animate_with_velocity_lanes(node, prop, value_class, std::span<const float>(l.data(), n),
                                       std::span<const float>(w.data(), n), anim);
  }
  template <class T>
  std::optional<T> get(NodeId node, PropId prop) const { return read_as<T>(node, prop, 0); }
  template <class T>
  std::optional<T> target(NodeId node, PropId prop) const { return read_as<T>(node, prop, 1); }
  template <class T>
  std::optional<T> velocity(NodeId node, PropId prop) const { return read_as<T>(node, prop, 2); }
  template <class T>
  std::optional<T> sample_velocity(NodeId node, PropId prop) const { return read_as<T>(node, prop, 3); }

  bool is_animating(NodeId node, PropId prop) const;
  bool at_rest_on(std::uint32_t slot, std::span<const float> lanes) const;
  void remove_node(NodeId node);
  bool is_node_animating(NodeId node) const;

  // --- lane sampling and starts
  std::pair<float, float> sample_lane(std::uint32_t lane, double t) const;
  void start_lane(std::uint32_t lane, const curve::Curve& curve, std::uint8_t mode, bool carry, double now,
                  float target, float velocity, float eps, float veps);
  bool sample_exact(std::uint32_t index, std::uint32_t generation, std::span<float> values,
                    std::span<float> velocities) const;

  // --- animations and the tick
  // True when some lane was started or queued; the store may rewrite anim's curve.
  bool animate_raw(std::uint32_t slot, std::span<const float> targets, curve::Anim& anim,
                   std::optional<std::span<const float>> velocities = std::nullopt);
  void push_pending(std::uint32_t lane, const Pending& p);
  void apply_due(std::uint32_t slot, double now);
  void commit_scheduled(std::uint32_t slot, std::uint64_t token, double nominal_end);
  std::pair<double, double> recompute(std::uint32_t slot);
  void tick();
  bool running() const;

  // The rest thresholds of a value class: (value, velocity).
  std::pair<float, float> thresholds(std::uint8_t value_class) const;

 private:
  template <class T>
  std::optional<T> read_as(NodeId node, PropId prop, int which) const {
    std::array<float, value::MAX_LANES> l{};
    if (!read_lanes(node, prop, which, std::span<float>(l.data(), value::Animatable<T>::LANES))) return std::nullopt;
    return value::Animatable<T>::read_lanes(l);
  }
  float lane_target(std::uint32_t lane) const;
  void drop_extras(std::uint32_t lane);
  void drop_pending(std::uint32_t lane);
  void deactivate(std::uint32_t slot);
  void emit_completed(std::uint32_t slot, bool finished);
  std::uint32_t take_extra();
  double clock_time(std::uint32_t clock) const;
  float clock_scale(std::uint32_t clock) const;

  // per lane
  std::vector<float> base_, current_, velocity_;
  std::vector<layer::Layer> primary_;
  std::vector<std::uint32_t> extra_head_, pending_head_;
  std::vector<curve::Curve> lane_curve_;
  // per track
  std::vector<std::uint32_t> first_lane_;
  std::vector<std::uint8_t> lane_count_;
  std::vector<double> ends_at_, next_due_;
  std::vector<std::uint32_t> active_slot_;
  std::vector<Meta> meta_;
  std::vector<std::uint32_t> clock_of_;
  std::vector<std::uint8_t> idle_;
  // pools
  std::vector<Extra> extras_;
  std::vector<Pending> pendings_;
  std::uint32_t free_extra_ = NO_LINK;
  std::uint32_t free_pending_ = NO_LINK;
  std::array<std::vector<std::uint32_t>, value::MAX_LANES + 1> free_lanes_;
  std::vector<std::uint32_t> free_tracks_;
  std::vector<SubClock> clocks_;
  std::vector<std::uint32_t> free_clocks_;
  // maps
  std::unordered_map<std::pair<NodeId, PropId>, std::uint32_t, Fx> index_;
  std::unordered_map<NodeId, std::uint32_t, Fx> node_head_;
  std::unordered_map<NodeId, std::uint32_t, Fx> node_clock_;
  // lists
  std::vector<std::uint32_t> active_;
  std::vector<TrackId> touched_, changed_, committed_, started_;
  std::vector<MotionEvent> events_;
  std::uint64_t event_cursor_ = 0;
  std::uint64_t tracks_made_ = 1;
  // scalars
  double time_ = 0;
  float pixel_scale_ = 2.0f;
  bool reduced_motion_ = false;
  std::optional<RetargetProbe> probe_;
};

}  // namespace dovu_diradi::store
