#pragma once
// One window's renderer: the uber pipelines of its formats and features, its shader variants,
// and the frame: uploads, per-instance tables, the main pass and submission.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gpu/encoder.hpp>
#include <veda/render/batch.hpp>
#include <veda/render/breaker.hpp>
#include <veda/render/instance.hpp>
#include <veda_staging/buffer.hpp>
#include <veda_staging/staging.hpp>
#include <veda/render/pass.hpp>
#include <veda/render/surfaces.hpp>
#include <veda/render/upload.hpp>
#include <veda/render/variant.hpp>
#include <veda_gpu/springs.hpp>

namespace rivi_rodu::atlas {
class Atlas;
}
namespace zevo_zovi::live {
class Wake;
}
namespace veda::render::layer_blur {
struct Pipeline;
}
namespace veda::render::backdrop_blur {
class BackdropBlur;
}
namespace veda::render::layers {
struct Layers;
struct Stats;
struct Target;
struct CacheTable;
}  // namespace veda::render::layers

namespace veda::render {

// Which instances may have changed since the previous frame, for the list with that identity.
struct ChangeHint {
  std::uint64_t identity = 0;
  std::optional<std::vector<std::uint32_t>> indices;  // ascending
};

// Where an opaque box with circular corners covers every pixel whole: its box inset past its
// edge, with corners of `radius`, within `clip` (min x, min y, max x, max y).
struct RoundCover {
  std::array<float, 4> box{};
  float radius = 0;
  std::array<float, 4> clip{};
};

// Consecutive instances that draw with one group-0 bind group.
struct BindRun {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  bool page = false;       // an extra atlas page (index + 1), else an image page
  std::uint32_t index = 0;
  bool operator==(const BindRun&) const = default;
};

// A renderer draws its first frames with the uber pipeline alone: a second's worth at 60 Hz
// before any pinned pipeline is compiled for it (one another renderer made is used at once).
inline constexpr std::uint32_t PIN_AFTER_FRAMES = 60;
// ... or fewer, once its frames' records have covered this many pixels: a window that redraws
// rarely but whole shades more with the uber pipeline in a few frames than compiling the pinned
// ones costs (about 60 frames of a small panel).
inline constexpr std::uint64_t PIN_AFTER_PIXELS = 16'000'000;

// Consecutive instances of one kind that a pinned pipeline draws (-1: none, the uber pipeline).
struct PinRun {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  std::int8_t pin = -1;  // a `shaders::pinned` program
  bool operator==(const PinRun&) const = default;
};

struct SiteRecord {
  std::uint32_t index = 0;
  instance::Instance copy;
};

using EffectCallback = std::function<void(pass::EffectPhase, const pass::EffectSite&,
                                          gpu::CommandEncoder*, gpu::RenderPass*)>;

// The subpixel variant: 0 not started, 1 compiling, 2 ready, 3 refused.
enum class Lcd : std::uint8_t { NotStarted = 0, Compiling = 1, Ready = 2, Refused = 3 };

// Where the subpixel compile gets its text and its thread; an empty member takes the program's
// own (variant::dual_wgsl, a detached thread). Tests stand in for either.
struct LcdStart {
  // The two-output text; none when it cannot be derived.
  std::function<std::optional<std::string>()> text;
  // Runs `job` on a new thread named `name`, or throws std::system_error. A job dropped
  // without running closes its channel empty.
  std::function<void(const char* name, std::function<void()> job)> spawn;
};

// What a renderer drawing with GPU springs moves: the spring nodes, and each instance's node.
struct Springs {
  std::span<const veda_gpu::springs::SpringNode> nodes;
  std::span<const std::uint32_t> ids;
};

class Renderer {
 public:
  // create_warm without GPU springs, under its other name too.
  static std::unique_ptr<Renderer> new_classic(std::shared_ptr<gpu::Device> device,
                                               gpu::TextureFormat format);
  // With springs, every frame it prepares must hold as many instances as they have ids, and
  // each draws moved and faded by its node at the spring clock. `Ubers::WhenNeeded` builds no
  // uber pipeline until a record or composite without a pinned one draws: for a renderer whose
  // pinned programs are built for what it will draw.
  enum class Ubers : std::uint8_t { AtOnce, WhenNeeded };
  static std::unique_ptr<Renderer> create_warm(std::shared_ptr<gpu::Device> device,
                                               gpu::TextureFormat format,
                                               std::optional<Springs> springs = std::nullopt,
                                               Ubers ubers = Ubers::AtOnce);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // ---- pipelines ----
  void set_format(gpu::Device& device, gpu::TextureFormat format);
  void add_format(gpu::Device& device, gpu::TextureFormat format);
  // 0 layer targets, 1 plus-lighter composites, 2 layer blur.
  void build_feature(gpu::Device& device, std::uint32_t feature);
  void drop_feature(std::uint32_t feature);
  std::shared_ptr<gpu::BindGroup> bind_group(gpu::Device& device,
                                             const std::shared_ptr<gpu::BindGroupLayout>& layout,
                                             const std::shared_ptr<gpu::Buffer>& uniform,
                                             const std::shared_ptr<gpu::Texture>& outlines,
                                             const std::shared_ptr<gpu::Texture>& atlas,
                                             const std::shared_ptr<gpu::Texture>& image,
                                             const std::shared_ptr<gpu::Buffer>& projection);
  void rebind_all(gpu::Device& device);
  // Forgets the pipelines pinned to one kind: they are made (or taken from those the device
  // keeps) for the target format and the current shader when a run first needs them.
  void start_pinned();
  // Makes every pinned pipeline now, on the calling thread.
  void build_pinned();
  // For a renderer made before its window: builds now the pipeline that draws into layer
  // textures (with `layers`) and starts the pinned programs `pins` (`shaders::pinned`) for the
  // target format and `layer_pins` for that one (none given: `pins`), whatever the frame
  // counts say, so a window that draws them from its first showing compiles none of them on
  // its way to the screen. With `now` they are built on the calling thread before it returns.
  void warm(bool layers, std::span<const std::size_t> pins, std::span<const std::size_t> layer_pins = {},
            bool now = false);
  // Steps a feature's breaker and carries out what it asks: build, drop, report.
  void run_breaker(gpu::Device& device, std::size_t index, const breaker::Event& event);
  breaker::State breaker_state(std::size_t index) const { return breakers_.state(index); }

  // ---- the frame ----
  // Brings the image textures in step with the runtime's image pages.
  void upload_images(std::span<rizo_zozod::pixels::ImagePage> pages);
  void set_hint(ChangeHint hint) { hint_ = std::move(hint); }
  void set_stops(std::array<float, 2> stops) { stops_ = stops; }
  // The time the GPU springs are sampled at, in seconds on the clock their tracks started on.
  void set_spring_clock(double seconds) { spring_clock_ = veda_gpu::springs::clock(seconds); }
  // The spring bindings; null without GPU springs.
  const veda_gpu::springs::Bindings* springs() const { return springs_ ? &*springs_ : nullptr; }
  void set_wake(std::shared_ptr<zevo_zovi::live::Wake> wake);
  void set_lcd_start(LcdStart start) { lcd_start_ = std::move(start); }
  // Where pinned pipelines compile: `spawn(job)` runs the job on another thread or at once.
  // Empty: the program's one shader thread, the uber pipeline drawing until a job is done.
  void set_pin_spawn(std::function<void(std::function<void()>)> spawn) { pin_spawn_ = std::move(spawn); }
  // Pinned pipelines are first asked for once this many frames were prepared (or fewer that
  // covered `PIN_AFTER_PIXELS`): a window that draws a few small frames never repays their
  // compiles.
  void set_pin_after(std::uint32_t frames) { pin_after_ = frames; }
  std::uint32_t pin_after() const { return pin_after_; }
  // Whether records that share no pixel are drawn grouped by pipeline rather than in list
  // order (the same bytes either way); on unless turned off to compare.
  void set_reorder(bool on) { reorder_ = on; }
  // What the draws since the renderer was made have bound and drawn, for the frame's cost.
  struct DrawStats {
    std::uint64_t pipelines = 0;  // set_pipeline calls for instance quads
    std::uint64_t groups = 0;     // set_bind_group calls for instance quads
    std::uint64_t draws = 0;      // draw calls for instance quads
  };
  const DrawStats& draw_stats() const { return draw_stats_; }
  void set_surface_factory(surfaces::Factory factory) { surface_factory_ = std::move(factory); }
  void build_surfaces(gpu::Device& device, std::uint32_t count,
                      std::shared_ptr<zevo_zovi::live::Wake> wake);
  // The frame's native surfaces, in paint order.
  void prepare_surfaces(gpu::Device& device, gpu::Queue& queue,
                        std::span<const veda_media::SurfaceDraw> draws, std::uint32_t width,
                        std::uint32_t height);
  void prepare_with_precision(gpu::Device& device, gpu::Queue& queue,
                              rivi_rodu::atlas::Atlas& atlas,
                              std::span<const instance::Instance> instances, std::uint32_t width,
                              std::uint32_t height, bool precision);
  void draw_load(const std::shared_ptr<gpu::CommandEncoder>& encoder,
                 const std::shared_ptr<gpu::TextureView>& target, gpu::LoadOp load,
                 gpu::Color clear, std::optional<gpu::PassTimestampWrites> timestamps);
  void draw_range(gpu::RenderPass& pass, gpu::TextureFormat format, std::uint32_t start,
                  std::uint32_t end);
  // Draws the prepared frame into the renderer's kept image of the window and copies that to
  // `target` (same size and format, a copy destination). When the kept image holds the frame
  // before, only the rectangles that changed records cover are cleared and drawn again.
  void draw_kept(const std::shared_ptr<gpu::CommandEncoder>& encoder, const std::shared_ptr<gpu::Texture>& target,
                 gpu::Color clear);
  // draw_kept without the copy out, for a caller that reads the kept image itself.
  void draw_kept_image(const std::shared_ptr<gpu::CommandEncoder>& encoder, std::uint32_t width, std::uint32_t height,
                       gpu::TextureFormat format, gpu::Color clear);
  // The kept image draw_kept draws into; none before the first.
  const std::shared_ptr<gpu::Texture>& kept_texture() const { return kept_.texture; }
  // Whether draw_kept of the prepared frame into a target of this size and format would clear
  // and draw nothing: the kept image already holds the frame, so a target that shows it needs
  // no new image.
  bool kept_unchanged(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format, gpu::Color clear) const;
  // What the last draw_kept drew: the whole image, or the rectangles; how many instances.
  struct Repaint {
    bool whole = true;
    std::vector<pass::Scissor> rects;
    std::uint32_t instances = 0;
    std::uint32_t layers = 0;  // layer textures drawn again (the others kept what they held)
  };
  const Repaint& last_repaint() const { return repaint_; }
  // How many shadows of the last prepared frame draw without the middle their fill covers.
  std::size_t covered_shadows() const;
  // How many large bordered or continuous boxes of the last prepared frame draw their middle
  // with the plain box text; on unless turned off to compare.
  std::size_t plain_middles() const { return covered_.size() - covered_shadows(); }
  void set_plain_middles(bool on) { plain_middles_ = on; }
  // Box middles drawn so far with the plain box text.
  std::uint64_t plain_middles_drawn() const { return plain_middles_drawn_; }
  // Whether a group's composite under a rounded clip draws its middle, clear of the corners,
  // with the plain composite text (the same bytes either way); on unless turned off to compare.
  void set_split_composites(bool on) { split_ = on; }
  // Group composites drawn so far with their middle apart.
  std::uint64_t split_composites() const { return split_composites_; }
  // The kept image no longer holds the last frame: the next draw_kept draws the whole.
  void forget_kept() { kept_.valid = false; }
  // ---- layers ----
  // Plans the frame's layer scopes onto offscreen targets.
  void prepare_layers(gpu::Device& device, gpu::Queue& queue, std::span<const instance::Instance> instances,
                      std::uint32_t count, std::uint32_t width, std::uint32_t height);
  // Renders every planned layer into its texture, innermost first; whether any was. With
  // `keep_held`, a texture that holds its scope's records as they are now is left as it is.
  bool encode_layers_timed(const std::shared_ptr<gpu::CommandEncoder>& encoder,
                           std::optional<gpu::PassTimestampWrites> timestamps, const EffectCallback& callback,
                           bool keep_held = false);
  // Draws start..end: plain runs, and each scope as its composite, in place, or not at all.
  // `enclosing` is the scope whose texture the pass draws into (NO_LAYER outside layers).
  void draw_layer_range(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t start,
                        std::uint32_t end, bool in_layer, std::uint32_t enclosing,
                        const EffectCallback& callback);
  void add_layer_format(gpu::Device& device, gpu::TextureFormat format);
  void position_layer_surfaces();
  void refresh_layer_bindings(gpu::Device& device);
  // A window at rest: kept caches and spare textures go (their keys leave `caches`); `deep`
  // drops every uncached slot target too. The pipelines of features and pinned kinds the last
  // frame did not draw with go as well, and are built again when a frame next asks for them.
  void give_back(bool deep, layers::CacheTable& caches);
  // The uber pipelines no frame drew with since the last rest go (a rest does this too): for a
  // hidden overlay, which keeps its renderer and pinned pipelines for the next showing. True
  // when any went.
  bool let_go_unused_ubers();
  // Fills `caches` with the kept caches' keys.
  void cache_keys(layers::CacheTable& caches) const;
  layers::Stats layer_stats() const;
  const layers::Layers& layer_state() const { return *layers_; }
  void set_cache_budget(std::uint64_t bytes);
  static constexpr std::uint32_t NO_LAYER = ~std::uint32_t{0};
  void draw_plain(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t start,
                  std::uint32_t end, bool in_layer, std::uint32_t layer, bool end_inclusive,
                  const EffectCallback& callback);
  void draw_with_effects(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t start,
                         std::uint32_t end, bool in_layer, std::uint32_t layer,
                         const EffectCallback& callback);
  void draw_instances(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t start,
                      std::uint32_t end, bool in_layer, std::uint32_t layer);
  void submit(gpu::Queue& queue, std::shared_ptr<gpu::CommandEncoder> encoder);
  void submit_uploads();

  // ---- what the frame left ----
  gpu::TextureFormat target_format() const { return format_; }
  bool srgb_blend() const { return srgb_blend_; }
  std::vector<gpu::TextureFormat> added_formats() const;
  // The uber pipeline of the target format (or `format`); none while a rest has let it go.
  const std::shared_ptr<gpu::RenderPipeline>& main_pipeline() const { return main_; }
  std::shared_ptr<gpu::RenderPipeline> pipeline_for(gpu::TextureFormat format) const;
  // Uber pipelines built again after a rest let them go.
  std::uint32_t ubers_rebuilt() const { return ubers_rebuilt_; }
  bool has_plus_lighter() const { return plus_lighter_[0] != nullptr; }
  bool has_layer_blur() const { return layer_blur_; }
  const variant::Uber& outline_variant() const { return outline_; }
  Lcd lcd() const { return lcd_; }
  bool subpixel_frame() const { return subpixel_frame_; }
  std::uint64_t device_key() const { return device_key_; }
  std::uint64_t bind_generation() const { return bind_generation_; }
  std::uint32_t draw_count() const { return draw_count_; }
  bool structure_unchanged() const { return structure_unchanged_; }
  const std::vector<BindRun>& bind_runs() const { return runs_; }
  const std::vector<PinRun>& pin_runs() const { return pin_runs_; }
  // The pipeline pinned to program `pin` for the target format (or `format`), when one was made.
  std::shared_ptr<gpu::RenderPipeline> pinned_pipeline(std::size_t pin) const;
  std::shared_ptr<gpu::RenderPipeline> pinned_pipeline(gpu::TextureFormat format, std::size_t pin) const;
  const std::vector<SiteRecord>& effect_sites() const { return sites_; }
  bool needs_backdrop() const { return needs_backdrop_; }
  const layer_blur::Pipeline* layer_blur_pipeline() const;
  const backdrop_blur::BackdropBlur* backdrop_blur() const { return backdrop_blur_.get(); }
  // Keeps one backdrop copy of `format` at the window's size.
  void ensure_backdrop(gpu::Device& device, gpu::TextureFormat format, std::uint32_t width, std::uint32_t height);
  std::uint64_t instance_capacity() const;
  const std::shared_ptr<gpu::Texture>& atlas_texture() const { return atlas_; }
  const std::shared_ptr<gpu::Texture>& outline_texture() const { return uploads_.outlines; }
  // Extra atlas page i + 1.
  std::shared_ptr<gpu::Texture> page_texture(std::size_t i) const {
    return i < uploads_.pages.size() ? uploads_.pages[i].texture : nullptr;
  }
  bool fills_pending() { return uploads_.fills_pending(); }
  // The GPU-side staging counters, for the loss path.
  std::uint64_t staging_lost() const;

 private:
  Renderer() = default;
  std::shared_ptr<gpu::RenderPipeline> make_uber(gpu::Device& device, gpu::TextureFormat format,
                                                 variant::Blend blend,
                                                 const std::string& entry) const;
  std::shared_ptr<gpu::RenderPipeline> uber_unless_needed_later(gpu::Device& device, gpu::TextureFormat format,
                                                                const std::string& entry) const;
  void follow_ups(gpu::Device& device, gpu::TextureFormat format);
  void build_outline_variant(gpu::Device& device, gpu::TextureFormat format);
  void install_outline_variant(gpu::Device& device, rivi_rodu::atlas::Atlas& atlas);
  void step_subpixel(gpu::Device& device, rivi_rodu::atlas::Atlas& atlas);
  // Starts the subpixel compile; the reason when it cannot start.
  std::optional<std::string> start_lcd();
  void size_page0(gpu::Device& device, rivi_rodu::atlas::Atlas& atlas);
  void upload_instances(gpu::Device& device, std::span<const instance::Instance> instances);
  void flush_span(std::span<const instance::Instance> instances, std::uint32_t start,
                  std::uint32_t end, bool& changed);
  void rebuild_tables(std::span<const instance::Instance> instances);
  void damage(const instance::Instance& record);
  void damage_box(std::array<std::int64_t, 4> box);
  void damage_count_change(std::span<const instance::Instance> instances);
  bool repaints_layers() const;
  // Whether the kept image holds the last frame for a target like this one, so that only the
  // damage needs drawing; and the damage inside the frame.
  bool repaints_kept(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format, gpu::Color clear) const;
  std::vector<pass::Scissor> damage_in_frame() const;
  void draw_run(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t start, std::uint32_t end,
                bool in_layer, std::uint32_t layer);
  void draw_span(pass::ActivePass& pass, gpu::TextureFormat format, const gpu::RenderPipeline* bound,
                 std::uint32_t start, std::uint32_t end, bool in_layer, std::uint32_t layer);
  void find_covered_shadows(std::span<const instance::Instance> instances);
  // The list as drawn: records whose quads stay clear of their clip's rounded corners lose the
  // clip radii word (a copy in `trimmed_`), so they can take their kind's plain pipeline.
  std::span<const instance::Instance> trim_clip_corners(std::span<const instance::Instance> instances);
  bool draw_damage(const std::shared_ptr<gpu::CommandEncoder>& encoder, gpu::Color clear);
  bool zero_damage(const std::shared_ptr<gpu::CommandEncoder>& encoder, const std::vector<pass::Scissor>& rects);
  void write_globals(std::uint32_t width, std::uint32_t height, bool precision);
  std::shared_ptr<gpu::BindGroup> group_for(const BindRun& run) const;
  std::shared_ptr<gpu::BindGroup> group_for(const BindRun& run, std::uint32_t layer) const;
  void make_target_groups(gpu::Device& device, layers::Target& target);
  void draw_composite(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t scope, bool in_layer,
                      std::uint32_t enclosing);
  void prepare_backdrops(gpu::Device& device, std::uint32_t width, std::uint32_t height);
  void draw_backdrop(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t index, bool in_layer,
                     std::uint32_t layer);
  void split_for_backdrop(pass::ActivePass& pass, const pass::EffectSite& site,
                          const EffectCallback& callback);

  struct Formatted {
    gpu::TextureFormat format;
    std::shared_ptr<gpu::RenderPipeline> pipeline;
  };
  struct LcdChannel;
  class ImageBinder;
  class FeatureHooks;

  std::shared_ptr<gpu::Device> device_;
  // A software rasterizer (lavapipe): some steps cost less done another way there.
  bool cpu_adapter_ = false;
  std::shared_ptr<gpu::Queue> queue_;
  gpu::TextureFormat format_ = gpu::TextureFormat::Bgra8Unorm;
  std::shared_ptr<gpu::RenderPipeline> main_;
  std::vector<Formatted> added_;
  bool ubers_when_needed_ = false;
  std::array<std::shared_ptr<gpu::RenderPipeline>, 2> plus_lighter_{};
  bool layer_blur_ = false;
  std::shared_ptr<gpu::ShaderModule> module_;
  std::shared_ptr<gpu::BindGroupLayout> group_layout_;
  std::shared_ptr<gpu::PipelineLayout> pipeline_layout_;
  std::string vertex_entry_ = "vs";
  // Which shader the module and layouts are: "classic", or "outlines" once glyph outlines draw.
  std::string family_ = "classic";
  bool srgb_blend_ = false;
  variant::Uber outline_;
  Lcd lcd_ = Lcd::NotStarted;
  std::shared_ptr<LcdChannel> lcd_channel_;
  std::shared_ptr<gpu::RenderPipeline> lcd_pipeline_;
  LcdStart lcd_start_;
  bool subpixel_frame_ = false;
  bool pinned_installed_ = false;
  bool warming_ = false;  // pins asked by `warm`: no frame drew with them
  std::uint32_t frames_prepared_ = 0;
  std::uint32_t pin_after_ = PIN_AFTER_FRAMES;
  std::uint64_t pixels_prepared_ = 0;
  std::uint64_t device_key_ = 0;
  std::uint64_t bind_generation_ = 0;

  std::uint64_t uniform_alignment_ = 256;
  std::shared_ptr<gpu::Buffer> uniform_;
  std::shared_ptr<gpu::Texture> image_placeholder_;
  std::shared_ptr<gpu::Texture> atlas_;
  std::shared_ptr<gpu::BindGroup> base_group_;
  upload::Uploads uploads_;
  std::optional<veda_staging::buffer::GrowBuffer> instances_;
  std::optional<veda_staging::Staging> staging_;
  std::uint64_t lost_seen_ = 0;
  Breakers breakers_;

  std::optional<ChangeHint> hint_;
  std::vector<instance::Instance> shadow_;
  std::vector<instance::Instance> trimmed_;
  bool shadow_valid_ = false;
  std::uint64_t shadow_identity_ = 0;
  std::uint32_t draw_count_ = 0;
  bool structure_unchanged_ = false;
  std::vector<BindRun> runs_;
  std::vector<PinRun> pin_runs_;
  // Shadows and large boxes whose middle an opaque box drawn after them covers: the window
  // pixels (min x, min y, max x, max y) their quads leave out. A large bordered or continuous
  // box none covers draws its middle, where it is its fill alone, with the plain box text
  // (`plain`) and only the bands round it with the whole one.
  struct CoveredShadow {
    std::uint32_t index = 0;
    std::array<float, 4> area{};
    bool plain = false;
    std::size_t whole_pin = 0;  // of a plain middle: the box's own pinned text
    // Of a fill with circular corners: where it covers whole; none for other corners.
    std::optional<RoundCover> round;
  };
  std::vector<CoveredShadow> covered_;
  bool reorder_ = true;
  DrawStats draw_stats_;
  // The list again in drawing order: within each stretch between breaks, records that share no
  // pixel are grouped by pipeline and bind group, so that a run of many kinds draws in few calls.
  struct Ordered {
    std::optional<veda_staging::buffer::GrowBuffer> buffer;
    std::vector<std::uint32_t> order;   // position -> list index
    std::vector<std::uint32_t> placed;  // list index -> position
    std::vector<std::uint8_t> breaks;   // a record never moves across a position marked here
    std::vector<std::uint32_t> windows;  // where each planned window starts, and the list's end
    // What a record draws with: its pin and its bind run's group.
    struct Key {
      std::int8_t pin = -1;
      bool page = false;
      std::uint32_t index = 0;
      bool operator==(const Key&) const = default;
    };
    std::vector<Key> keys;  // by list index
    struct Span {
      std::uint32_t first = 0, end = 0;
      Key key;
    };
    std::vector<Span> spans;  // positions of one key
    std::vector<std::uint32_t> covered;  // the covered shadows it was planned with
    std::vector<std::pair<std::uint32_t, std::uint32_t>> patches;  // list spans written since
    std::vector<std::uint32_t> moved;  // records whose quad changed since
    bool tables = false;               // the pin and bind runs were built again since
    std::vector<instance::Instance> scratch;
    std::vector<batch::Quad> quads;
    std::vector<std::uint8_t> window_keys;
    std::vector<std::uint32_t> plan;
    std::shared_ptr<batch::Planner> planner;
    bool valid = false;
    bool stale = true;  // planned again whole: the buffer, a scope, effect or covered shadow changed
  } ordered_;
  void plan_order(gpu::Device& device);
  // Plans the window [from, to) of the list into the ordered one; false past 64 keys.
  bool plan_window(std::uint32_t from, std::uint32_t to);
  // Draws [start, end) from the ordered list; false when the range is not one it can.
  bool draw_ordered(pass::ActivePass& active, gpu::TextureFormat format, std::uint32_t start, std::uint32_t end,
                    bool in_layer, std::uint32_t layer, const std::shared_ptr<gpu::RenderPipeline>& pipeline);
  struct PinJobs;  // what the shader thread hands back
  static constexpr std::size_t PIN_SLOTS = 11;  // shaders::PINNED_COUNT
  struct Pinned {
    gpu::TextureFormat format;
    std::array<std::shared_ptr<gpu::RenderPipeline>, PIN_SLOTS> pipelines{};
    std::array<bool, PIN_SLOTS> tried{};
    std::array<bool, PIN_SLOTS> drawn{};  // asked for since the last whole frame began
    std::array<bool, PIN_SLOTS> let_go{};  // given up at a rest once
    std::array<bool, PIN_SLOTS> kept{};    // asked for again after that: kept from then on
    std::shared_ptr<PinJobs> jobs;
  };
  std::vector<Pinned> pinned_;  // per format drawn into
  std::function<void(std::function<void()>)> pin_spawn_;
  void cancel_pin_jobs();
  void keep_pins_of(gpu::TextureFormat format, std::uint32_t start, std::uint32_t end, std::size_t scopes);
  // The pipeline a run of `pin` draws with: its pinned one when ready, else `fallback`.
  const std::shared_ptr<gpu::RenderPipeline>& pinned_or(gpu::TextureFormat format, std::int8_t pin,
                                                        const std::shared_ptr<gpu::RenderPipeline>& fallback);
  // The pinned pipeline when it is ready; `now` compiles it on this thread.
  const std::shared_ptr<gpu::RenderPipeline>& pinned_for(gpu::TextureFormat format, std::size_t pin,
                                                         bool now = false);
  // The window's last frame, for repaints of what changed.
  struct Kept {
    std::shared_ptr<gpu::Texture> texture;
    std::shared_ptr<gpu::TextureView> view;
    bool valid = false;  // holds the last frame drawn
    gpu::Color clear{};
    // Zeros a repaint copies over its rectangles on a CPU adapter, outside the pass.
    std::shared_ptr<gpu::Buffer> zeros;
  } kept_;
  // Pixel rectangles (min x, min y, max x, max y) the changes of the prepared frame cover;
  // `damage_all_` when some change may reach anywhere.
  std::vector<std::array<std::int64_t, 4>> damage_;
  bool damage_all_ = true;
  std::uint64_t damage_generation_ = 0;
  bool damage_subpixel_ = false;
  bool damage_known_ = false;  // this upload's damage came from the list's changed middle
  // How the kept frame drew each layer scope: its mode, the texture's area for one of its own,
  // where its opening and closing records lay in the list, and the pixels it drew (none known
  // when `reached` is false).
  struct KeptMode {
    std::uint8_t kind = 0;
    std::array<float, 4> area{};
    std::uint32_t start = 0, end = 0;
    bool reached = false;
    std::array<std::int64_t, 4> reach{};
    bool operator==(const KeptMode&) const = default;
  };
  std::vector<KeptMode> kept_modes_;
  // Scope records (opening or closing) that changed, came or went since the kept frame, by
  // their index in the kept list (`before`) or in this one: what they cover is known once the
  // frame's layers are planned.
  struct ScopeDamage {
    std::uint32_t index = 0;
    bool before = false;
    bool now = false;
  };
  std::vector<ScopeDamage> scope_damage_;
  // Records came or went once since the kept frame: list indices before `head` stay, those
  // from `end` on moved by `delta`, those between are new.
  struct Shift {
    std::uint32_t head = 0, end = 0;
    std::int64_t delta = 0;
  };
  std::optional<Shift> shift_;
  void damage_scopes();
  // The kept frame's mode of scope k, found by where its opening record lay in the kept list:
  // none for a scope that came since, or when the kept frame has no such mode (then `missing`).
  const KeptMode* kept_mode_of(std::size_t k, bool* missing = nullptr) const;
  // The pixels scope k of the prepared frame draws, when known.
  std::optional<std::array<std::int64_t, 4>> scope_reach(std::size_t k) const;
  // While a repaint draws: only the instances that reach this box (min x, min y, max x, max y).
  std::optional<std::array<std::int64_t, 4>> cull_;
  Repaint repaint_;
  std::vector<SiteRecord> sites_;
  bool has_layers_ = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> scopes_;  // opening and closing index
  bool needs_backdrop_ = false;
  std::array<bool, breaker::COUNT> wanted_{};  // the features the last prepared frame asked for
  // Returns whether a pipeline went.
  bool let_go_unused_features();
  // Formats whose uber pipeline a run or composite drew with since the last rest, and whose
  // runs or composites drew with pinned pipelines alone; those built again after a rest let
  // them go, kept from then on.
  std::vector<gpu::TextureFormat> uber_drawn_;
  std::vector<gpu::TextureFormat> pinned_drawn_;
  std::vector<gpu::TextureFormat> uber_kept_;
  std::uint32_t ubers_rebuilt_ = 0;
  static void note_format(std::vector<gpu::TextureFormat>& formats, gpu::TextureFormat format);
  // The uber pipeline of `format`, built again when a rest let it go.
  const std::shared_ptr<gpu::RenderPipeline>& uber_for(gpu::TextureFormat format);
  // Whether a record in [start, end) draws with the uber pipeline: its kind has no pinned
  // pipeline, or that one is not ready.
  bool falls_back(gpu::TextureFormat format, std::uint32_t start, std::uint32_t end);
  std::vector<std::pair<gpu::TextureFormat, std::shared_ptr<gpu::Texture>>> backdrops_;
  std::array<float, 2> stops_{};
  std::optional<veda_gpu::springs::Bindings> springs_;
  std::array<float, 2> spring_clock_{};
  struct GlobalsCache {
    bool written = false;
    std::uint32_t width = 0, height = 0;
    bool srgb = false, precision = false;
    std::array<float, 2> stops{};
    std::array<float, 2> clock{};
  } globals_;

  surfaces::Factory surface_factory_;
  std::unique_ptr<surfaces::SurfaceRenderer> surface_renderer_;
  std::unique_ptr<surfaces::Build> surface_build_;
  std::vector<std::uint32_t> surface_positions_;
  std::shared_ptr<zevo_zovi::live::Wake> wake_;
  std::unique_ptr<layers::Layers> layers_;
  std::unique_ptr<backdrop_blur::BackdropBlur> backdrop_blur_;
  std::uint32_t layer_passes_ = 0;
  std::uint64_t layer_passes_drawn_ = 0;  // layer textures drawn, for the repaint's count
  std::uint64_t split_composites_ = 0;
  bool split_ = true;
  bool plain_middles_ = true;
  std::uint64_t plain_middles_drawn_ = 0;
  // Moves on when pixels may have changed under records that did not (image pages written,
  // uploads lost): a layer texture drawn before holds nothing then.
  std::uint64_t content_generation_ = 0;
  bool had_scopes_ = false;
};

}  // namespace veda::render
