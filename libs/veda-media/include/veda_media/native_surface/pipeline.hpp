#pragma once
// Draws the frames of native surfaces inside the framework's GPU frames: imports each
// surface's newest frame, fills one uniform block per drawn surface, draws it with one strip
// at its place in the instance order, and reports submission and GPU completion back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include <gpu/records.hpp>
#include <veda_media/native_surface.hpp>

namespace gpu {
class CommandEncoder;
class Device;
class Queue;
class RenderPass;
}  // namespace gpu
namespace veda_staging {
class Staging;
}

namespace veda_media::native_surface::pipeline {

inline constexpr std::size_t BLOCK_BYTES = 144;
inline constexpr std::size_t TIMING_SLOTS = 8;
inline constexpr std::size_t BIND_GROUP_CACHE = 8;

// The "video" block of one drawn surface, as the shader reads it.
struct Block {
  std::array<float, 4> viewport{}, node{}, image{}, radii{}, clip{};
  std::array<std::uint32_t, 4> fade{};
  std::array<float, 4> color{}, sampling{}, orient{};
};
static_assert(sizeof(Block) == BLOCK_BYTES);

// The block of a draw of `frame` into a target of that size.
Block block_for(const SurfaceDraw& draw, const Frame& frame, bool mirrored, std::uint32_t target_width,
                std::uint32_t target_height, bool unconverted);

// What the renderer has done, for tests and statistics.
struct Counts {
  std::uint64_t imports = 0;      // frames imported (uploaded or wrapped)
  std::uint64_t bind_groups = 0;  // bind groups made
  std::size_t prepared = 0;       // entries filled this frame
  std::size_t cached = 0;         // import-cache entries
  std::size_t free_slots = 0;     // timing slots not in use (0 without timestamps)
};

class SurfaceRenderer;

// A renderer whose pipeline is being built on "veda-video-pipeline".
class PendingBuild {
 public:
  struct Inner;
  explicit PendingBuild(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  const std::shared_ptr<Inner>& inner() const { return inner_; }

 private:
  std::shared_ptr<Inner> inner_;
};

class SurfaceRenderer {
 public:
  // Builds everything on the calling thread.
  static std::unique_ptr<SurfaceRenderer> make(gpu::Device& device, gpu::TextureFormat format);
  static PendingBuild build(gpu::Device& device, gpu::TextureFormat format, std::function<void()> waker);
  // The renderer once its pipeline has arrived, else null (ask again on a later frame).
  static std::unique_ptr<SurfaceRenderer> finish(gpu::Device& device, PendingBuild& pending);
  ~SurfaceRenderer();
  SurfaceRenderer(const SurfaceRenderer&) = delete;
  SurfaceRenderer& operator=(const SurfaceRenderer&) = delete;

  void set_staging(const veda_staging::Staging* staging);
  // Colours reach a target that is not sRGB without conversion to linear light.
  void set_unconverted(bool on);
  void add_format(gpu::Device& device, gpu::TextureFormat format);
  void add_plus_lighter(gpu::Device& device, gpu::TextureFormat format);
  void prepare(gpu::Device& device, gpu::Queue& queue, std::span<const SurfaceDraw> draws,
               std::uint32_t target_width, std::uint32_t target_height);
  // The instance positions of the prepared entries, in order.
  std::span<const std::uint32_t> positions() const;
  // Draws entry `index` into a layer texture covering that area (x, y, width, height).
  void target(gpu::Queue& queue, std::uint32_t index, std::array<float, 4> area);
  std::optional<gpu::PassTimestampWrites> timestamp_writes();
  void draw_main(gpu::RenderPass& pass, std::uint32_t index, gpu::TextureFormat format);
  void draw_isolated(gpu::RenderPass& pass, std::uint32_t index, gpu::TextureFormat format, bool plus_lighter);
  void submit(gpu::Queue& queue, std::shared_ptr<gpu::CommandEncoder> encoder);

  Counts counts() const;
  // The block last written for entry `index`.
  Block block(std::uint32_t index) const;

  struct Inner;

 private:
  explicit SurfaceRenderer(std::unique_ptr<Inner> inner);
  std::unique_ptr<Inner> inner_;
};

}  // namespace veda_media::native_surface::pipeline
