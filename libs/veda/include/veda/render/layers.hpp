#pragma once
// The renderer's offscreen layers: the scopes of a frame's list, how each reaches the frame,
// the textures they draw into and the pools that keep those textures between frames.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <gpu/records.hpp>
#include <veda/render/instance.hpp>

namespace gpu {
class BindGroup;
class Buffer;
class RenderPipeline;
class Texture;
class TextureView;
}  // namespace gpu

namespace veda::render::layer_blur {
struct Pipeline;
struct Scratch;
}  // namespace veda::render::layer_blur

namespace veda::render::layers {

inline constexpr std::uint64_t SPARE_BUDGET = 33'554'432;   // 32 MiB
inline constexpr std::uint64_t CACHE_BUDGET = 67'108'864;   // 64 MiB
inline constexpr std::uint32_t MAX_CACHE_SIDE = 4096;
inline constexpr std::uint32_t ALIGN = 64;

// The two keys of a cached layer: its node and its content.
struct CacheId {
  std::uint64_t first = 0, second = 0;
  bool operator==(const CacheId&) const = default;
};

// Edges: min x, min y, max x, max y.
using Edges = std::array<float, 4>;

// One kind-8 record's scope, in the order the records open.
struct LayerScope {
  std::optional<std::uint32_t> parent;
  std::optional<CacheId> cache;
  bool turned = false;
  float angle = 0;
  std::array<float, 2> pivot{};
  Edges layer_rect{};
  Edges content{};  // what the scope's records reach; empty when min > max
  Edges target_rect{};
  Edges clip{};
  Edges inherited_clip{};
  std::array<std::uint32_t, 4> fade{};
  std::optional<Edges> turned_region;
  std::array<float, 4> hole{};  // none when hole[3] is 0
  std::uint32_t start = 0, end = 0;
  float opacity = 1;
  float blur = 0;
  float bleed = 0;
  bool additive = false;
  bool in_turned = false;
  // The texture covers only what its records reach, not the whole scope rectangle; `reach_known`
  // stays while every record's reach is known.
  bool tight = false;
  bool reach_known = true;
  std::uint8_t visibility = 2;  // 0 hidden, 1 covered by a kept texture, 2 drawn
};

enum class ModeKind : std::uint8_t { Skip = 0, Inline = 1, Render = 2, Cached = 3 };

struct LayerMode {
  ModeKind kind = ModeKind::Skip;
  float x = 0, y = 0, width = 0, height = 0;  // the texture's area in window pixels
  bool retain = false;
  CacheId keys;
  bool operator==(const LayerMode&) const = default;
};

// One offscreen texture and what draws with it.
struct Target {
  std::optional<CacheId> cache;
  std::shared_ptr<gpu::Texture> texture;  // "isolated group"
  std::shared_ptr<gpu::TextureView> view;
  // On a CPU adapter a texture once drawn into ends the batch of work of every pass that reads
  // it, frame after frame: a texture kept as it is gets read through this copy of it, made
  // once after it was last drawn.
  std::shared_ptr<gpu::Texture> sampled;  // "isolated group copy"
  bool sampled_current = false;
  std::shared_ptr<gpu::Buffer> projection;  // "layer projection"
  std::shared_ptr<gpu::BindGroup> group;    // drawing into the texture
  std::vector<std::shared_ptr<gpu::BindGroup>> page_groups;   // extra atlas pages
  std::vector<std::shared_ptr<gpu::BindGroup>> image_groups;  // image pages; null where none
  std::uint64_t image_generation = ~std::uint64_t{0};
  std::shared_ptr<gpu::BindGroup> composite;  // reading the texture
  std::shared_ptr<gpu::BindGroup> composite_sampled;  // reading the copy
  const gpu::Buffer* composite_projection = nullptr;  // the pass it composites into
  std::uint64_t composite_generation = ~std::uint64_t{0};
  std::shared_ptr<gpu::Buffer> instance;  // "instances": the one composite record
  // What was last written into `projection` and `instance`: the same again is not written.
  std::optional<std::array<float, 4>> written_projection;
  std::optional<instance::Instance> written_composite;
  std::unique_ptr<layer_blur::Scratch> scratch;
  std::uint64_t bind_generation = 0;
  std::uint64_t stamp = 0;
  std::array<float, 2> rendered{};  // the size its content was last rendered at
  // What the texture holds: the scope's records last drawn into it, the window area they were
  // drawn for, how the scopes inside it reached it, and what else their pixels depend on;
  // `held_key` is empty while unknown.
  std::vector<std::array<std::uint32_t, 32>> held_records;
  std::array<float, 4> held_area{};
  std::vector<LayerMode> held_modes;
  std::optional<std::array<std::uint64_t, 4>> held_key;

  Target();
  ~Target();
  Target(Target&&) noexcept;
  Target& operator=(Target&&) noexcept;
  std::uint32_t width() const;
  std::uint32_t height() const;
  // width × height × 8, and the same for the copy and the blur textures.
  std::uint64_t bytes() const;
};

// Where a scope's target comes from.
struct Source {
  enum class Kind : std::uint8_t { None, Slot, Retained, Spare, Fresh };
  Kind kind = Kind::None;
  std::uint32_t index = 0;
  std::uint32_t width = 0, height = 0;  // of a fresh texture
  bool operator==(const Source&) const = default;
};

struct Held {
  std::optional<CacheId> cache;
  std::uint32_t width = 0, height = 0;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> stamp;
};

// Slots (one per scope, as planned last frame), kept caches and free textures. Dropped and
// taken entries of the two pools stay null until the plan is applied, so indices hold.
struct Pools {
  std::vector<std::unique_ptr<Target>> slots;
  std::vector<std::unique_ptr<Target>> retained;
  std::vector<std::unique_ptr<Target>> spare;

  Held held(const Source& source, std::uint32_t scope) const;
  std::uint64_t bytes(const std::vector<std::unique_ptr<Target>>& pool) const;
  // Drops the least recently used until the pool costs at most `budget`.
  static void trim(std::vector<std::unique_ptr<Target>>& pool, std::uint64_t budget);
};

struct PlanStep {
  enum class Kind : std::uint8_t { TakeRetained = 0, TakeSpare = 1, Park = 2, Create = 4, Unblur = 5, Drop = 6 };
  Kind kind = Kind::Park;
  std::uint32_t scope = 0;
  std::uint32_t index = 0;  // the pool entry taken or dropped
  std::uint32_t pool = 0;   // of a drop: 0 retained, 1 spare
  std::uint32_t width = 0, height = 0;
  bool operator==(const PlanStep&) const = default;
};

// A pool entry the plan may still take, with what planning needs of it.
struct Candidate {
  std::uint32_t index = 0;
  std::optional<CacheId> cache;
  std::uint32_t width = 0, height = 0;
  std::uint64_t bytes = 0;
  std::uint64_t stamp = 0;
};

struct Planner {
  std::vector<LayerMode> modes;
  std::vector<Source> sources;
  std::vector<Candidate> retained;
  std::vector<Candidate> spare;
  std::vector<PlanStep> steps;
  std::uint32_t spare_next = 0;  // the pool index the next parked target gets

  // Parks the scope's slot target, if any, and keeps the spare candidates within budget.
  void park_slot(std::uint32_t scope, const Pools& pools);
  // Drops least recently used retained candidates while they cost more than budget − claimed.
  void trim(std::uint64_t claimed, std::uint64_t budget);
};

// The runtime's table of cached content: a cached layer's node key and its content key.
struct CacheTable {
  std::unordered_map<std::uint64_t, std::uint64_t> keys;
};

struct Stats {
  std::uint32_t live = 0;     // targets in the slots and the retained pool
  std::uint64_t bytes = 0;    // their cost
  std::uint32_t passes = 0;   // this frame's layer passes, blur passes included
  std::uint64_t created = 0;  // layer textures made so far
  bool operator==(const Stats&) const = default;
};

// The renderer's layer state from frame to frame.
struct Layers {
  std::vector<LayerScope> scopes;
  std::vector<std::uint32_t> open;
  Planner planner;
  Pools pools;
  std::uint64_t frame = 0;
  std::uint64_t created = 0;
  std::uint64_t cache_budget = CACHE_BUDGET;
  std::array<std::uint32_t, 2> viewport{};
  std::size_t last_scope_count = 0;
  bool usable = false;
  std::vector<std::pair<gpu::TextureFormat, std::shared_ptr<gpu::RenderPipeline>>> composites;
  std::unique_ptr<layer_blur::Pipeline> blur;

  Layers();
  ~Layers();
  // The modes of this frame, one per scope.
  const std::vector<LayerMode>& modes() const { return planner.modes; }
};

// Whether a scope's composite samples its texture scaled: a kept cache drawn at another size.
bool composite_scaled(const LayerMode& mode, const Target& target);

// The cache identity packed from a kind-8 record's lanes, when it is a cache marker.
std::optional<CacheId> cache_id(const std::array<float, 4>& radii, const std::array<float, 4>& uv, float param_w);

}  // namespace veda::render::layers
