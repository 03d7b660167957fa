#pragma once
// What painting keeps between frames.
#include <veda/render/instance.hpp>
#include <veda/runtime/paint/build.hpp>
#include <veda/runtime/paint/cache_layer.hpp>
#include <veda/runtime/paint/content.hpp>
#include <veda/runtime/paint/keep.hpp>
#include <veda/runtime/paint/keep/slide.hpp>
#include <veda/runtime/paint/pixel_snap.hpp>
#include <veda/runtime/turn.hpp>
#include <veda/runtime/scroll/tables.hpp>
#include <veda/runtime/types.hpp>
#include <dovu_diradi/records.hpp>
#include <dovu_diradi/value.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rivi_rodu {
class TextSystem;
}
namespace rizo_zozod::pixels {
struct ImageAtlas;
}
namespace dovu_diradi::looping {
struct LoopTrack;
}
namespace dovu_diradi::store {
class AnimationStore;
}
namespace veda_media::native_surface {
class NativeSurface;
struct SurfaceDraw;
}

namespace veda::runtime::paint::state {

using NodeId = types::NodeId;
using NodeHash = scroll::NodeIdHash;
using Vec2 = dovu_diradi::value::Vec2;

// Where an anchored overlay's anchor was the last frame it resolved.
struct Placement {
  std::array<float, 4> anchor{};  // left, top, right, bottom
  float zoom = 1;
  bool operator==(const Placement&) const = default;
};

// One node as the last frame painted it. A window point p maps into the node's layout as
// (p - window_origin) / scale + layout_origin.
struct PaintRecord {
  Vec2 content_offset;  // where the children were drawn: the shifts and scroll offsets inside
  Vec2 window_origin;
  float scale = 1;
  Vec2 layout_origin;
  float opacity = 0;
  bool drawn = false;
  bool operator==(const PaintRecord&) const = default;
};

// What a native surface answers when paint asks for its next frame.
struct VideoPull {
  double due = 0;           // the instant the next frame is due, seconds of the frame clock
  std::int32_t status = -2;  // -2 nothing to pull, -1 no due instant
  std::uint64_t frame = 0;
  bool wants_frames = false;
  bool operator==(const VideoPull&) const = default;
};
using PullVideo = VideoPull (*)(const veda_media::native_surface::NativeSurface& surface, double now);

struct PaintState {
  // The layer paint order: every node index, empty when it equals tree order; and the nodes
  // raised because they are anchored to a raised node, ascending.
  std::vector<std::size_t> order;
  std::vector<std::size_t> anchor_raised;
  std::unordered_map<NodeId, cache_layer::NodeCache, NodeHash> caches;
  // The content hash the renderer holds a texture of, by node id; kept in step with it.
  std::unordered_map<std::uint64_t, std::uint64_t> cached_content;
  bool cache_layers = false;  // the tree has cached layers this frame
  cache_layer::Liveness liveness;
  std::optional<cache_layer::LayerRecord> recording;  // the cached layer being painted
  std::uint64_t elided = 0;  // instances elided layers stood in for this frame
  bool render_flag = false;  // hashed into cached content beside the colour encoding
  std::uint64_t frame = 0;
  // The instance list's generation: a paint keeps it only when its walk took the last
  // paint's list back whole and nothing was added after; whatever changes the list in place
  // outside a paint bumps it. `list_kept` names the paint (`frame`) that last kept it.
  std::uint64_t list_generation = 0;
  std::uint64_t list_kept = 0;
  const void* list_taken = nullptr;  // the buffer this paint's walk took back whole, if it did
  std::unordered_map<NodeId, Placement, NodeHash> placements;
  std::set<std::pair<std::string, std::string>> reported;  // (overlay path, anchor name)
  bool dark = true;  // the current appearance: the clear colour and the theme follow it
  // Set: text-flight glyph colours get the sRGB transfer function before premultiplying.
  std::uint8_t encode = 0;
  std::vector<PaintRecord> records;  // per node, of the last frame
  std::vector<PaintRecord> last_records;  // of the frame before, while a paint copies from it
  keep::PaintKeep keep;
  std::vector<float> shifts;         // per node: the vertical shift it was drawn at
  std::vector<dovu_diradi::value::Rect> drawn;  // per node: the box it was drawn in, points

  // Kept across frames by the paint build.
  pixel_snap::Glides glides;
  std::vector<turn::Turn> turns;  // the frame's turn stack; a node's turn index is 1-based
  build::FrameTables tables;
  // Recent scale changes by node: changed flag, last scale, time of the last change.
  struct ScaleChange {
    std::uint32_t changed = 0;
    float scale = 1;
    double at = 0;
    bool operator==(const ScaleChange&) const = default;
  };
  std::unordered_map<NodeId, ScaleChange, NodeHash> scale_changes;
  // Last frame's output, swapped in at frame start so that a steady frame allocates nothing.
  std::vector<render::instance::Instance> previous;
  std::vector<std::uint32_t> spring_ids;  // one per instance while GPU springs are in use
  std::vector<build::ScopeEntry> scopes;  // storage of the scope stack, empty between paints
  // This frame's nodes that clip their content below the sticky header they start with, and
  // the top clip and fade they had: the header itself is drawn under those.
  struct FadeEdge {
    std::size_t node = 0;
    float clip_top = 0;
    float fade = 0;
    float fade_edge = 0;
    bool operator==(const FadeEdge&) const = default;
  };
  std::vector<FadeEdge> fade_edges;
  std::vector<NodeId> painted_ids;        // every node's id in node-store order
  std::vector<std::size_t> positions;     // per node: its walk position while a node is raised
  bool gpu_springs = false;
  bool painted = false;
  bool loop_frames = false;        // a visible loop keeps frames coming
  bool scale_changed_lately = false;
  bool settle_scales = false;      // recent scale changes settle at once
  bool track_translucency = false;
  bool track_scroll_frames = false;  // sticky elements are placed against their scroll frames
  bool wake_set = false;           // the walk set a wake for a delayed loop start
  std::size_t backdrop_blurs = 0;  // pushed this frame
  std::uint64_t video_signature = 0;
  std::uint64_t frame_video_signature = 0;  // this frame's, folded while painting
  bool video_wants_frame = false;
  bool stale = false;  // a new video frame arrived: the window needs another frame
  bool native_materials = false;  // the platform composites system materials itself
  PullVideo pull_video = nullptr;  // none: nothing to pull
  std::size_t cached_layer_count = 0;
  std::optional<float> step_period;
  // The window ring of the frame: the focused node and whether its ring shows.
  std::optional<std::size_t> window_ring;
  bool show_window_ring = false;
  // While every ring shows: per node, set when an element inside draws its ring for it.
  std::vector<std::uint8_t> ring_owned;
  // What content painting keeps: band glyph cache, lazy bands, the input-method rectangle.
  content::ContentState content;
  // The slides of the last build, and the walk's position for recording them.
  std::vector<keep::slide::Slide> slides;
  keep::slide::Recorder slide_walk;

  // Paints a grid's visible rows, replaying each row whose key is unchanged; `glyphs` counts
  // the glyphs drawn.
  void paint_grid(const grid::GridPaint& g, rivi_rodu::TextSystem& text, rizo_zozod::pixels::ImageAtlas* images,
                  std::vector<render::instance::Instance>& list, std::uint64_t& glyphs);
  // Recomputes `order` and `anchor_raised`: siblings by their stacking key, then the landing
  // flights, raised nodes and nodes anchored inside them, each with its subtree. `records`
  // holds the paths of the runtime's path-keyed records.
  void update_layer_paint_order(const types::TreeState& tree,
                                std::span<const std::pair<NodeId, dovu_diradi::value::Rect>> landing,
                                std::span<const std::string> records);
  // Closes the cached layer whose opener is `record.opener`: drops it when empty, ends it as an
  // ordinary layer when too large, else seals its marker, dropping content the renderer holds.
  void close_cached_layer(std::vector<render::instance::Instance>& instances, std::vector<std::uint32_t>& spring_ids,
                          bool track_springs, const cache_layer::LayerRecord& record,
                          std::vector<veda_media::native_surface::SurfaceDraw>& surfaces, std::size_t surfaces_at_open, std::uint64_t& elided_count, std::uint64_t generation,
                          std::optional<std::uint64_t> own_key);
  // Writes the marker lanes at `marker` and appends the scope end.
  static void seal_cache_marker(std::vector<render::instance::Instance>& instances,
                                std::vector<std::uint32_t>& spring_ids, bool track_springs, std::size_t marker,
                                const std::array<float, 4>& rect, std::uint64_t node_id, std::uint64_t hash);

  // Slides. The walk reports each node it reaches; reaching one outside the open slide's
  // range closes that slide.
  void slide_node_opens(std::size_t node, std::size_t instances, float scale);
  std::optional<keep::slide::Pose> slide_pose(const keep::slide::Slide& slide, keep::slide::Offset driver) const;
  // Poses every slide for a loop frame that moves the motion clock from `from` to `to`; the
  // reason when one cannot be posed, else null.
  const char* slide_poses(std::span<const types::Node> nodes,
                          const std::unordered_map<NodeId, dovu_diradi::looping::LoopTrack, NodeHash>& loops,
                          const dovu_diradi::store::AnimationStore& store, bool reduced_motion,
                          std::span<const render::instance::Instance> previous, double from, double to,
                          std::vector<keep::slide::Pose>& poses);
  // Writes the poses into their slides' instances. Rewriting the list the walk filled leaves
  // paint keep nothing to copy from: its records describe the list as painted.
  void apply_slides(std::span<const keep::slide::Pose> poses, std::vector<render::instance::Instance>& instances,
                    std::vector<std::uint32_t>& touched);
  bool operator==(const PaintState&) const = default;
};

}  // namespace veda::runtime::paint::state
