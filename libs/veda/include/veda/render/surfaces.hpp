#pragma once
// What the renderer asks of the native-surface renderer (video and other surfaces drawn
// between instances); the media side implements it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include <gpu/encoder.hpp>
#include <veda_media/native_surface.hpp>

namespace veda_staging {
class Staging;
}
namespace zevo_zovi::live {
class Wake;
}

namespace veda::render::surfaces {

class SurfaceRenderer {
 public:
  virtual ~SurfaceRenderer() = default;
  virtual void set_srgb_blend(bool on) = 0;
  virtual void set_staging(veda_staging::Staging* staging) = 0;
  virtual void add_format(gpu::Device& device, gpu::TextureFormat format) = 0;
  virtual void add_plus_lighter(gpu::Device& device, gpu::TextureFormat format) = 0;
  // Per frame: the surfaces painting drew, in paint order.
  virtual void prepare(gpu::Device& device, gpu::Queue& queue,
                       std::span<const veda_media::SurfaceDraw> draws, std::uint32_t width,
                       std::uint32_t height) = 0;
  // The instance positions of the surfaces prepared to draw (those with a frame and a box),
  // in order; draw calls index this list.
  virtual std::span<const std::uint32_t> positions() const = 0;
  virtual void draw_main(gpu::RenderPass& pass, std::uint32_t surface, gpu::TextureFormat format) = 0;
  virtual void draw_isolated(gpu::RenderPass& pass, std::uint32_t surface,
                             gpu::TextureFormat format, bool additive) = 0;
  virtual std::optional<gpu::PassTimestampWrites> timestamp_writes() = 0;
  // Where a surface is drawn this frame: the area (x, y, width, height, window pixels) of the
  // texture it goes into, a layer's or the frame's.
  virtual void place(std::uint32_t /*surface*/, std::array<float, 4> /*area*/) {}
  virtual void submit(gpu::Queue& queue, std::shared_ptr<gpu::CommandEncoder> encoder) = 0;
};

// A surface renderer being built in the background.
class Build {
 public:
  virtual ~Build() = default;
  // The finished renderer once the build is done, else none (it keeps going).
  virtual std::unique_ptr<SurfaceRenderer> finish() = 0;
};

// How surface renderers are made: in the background, or at once.
struct Factory {
  std::function<std::unique_ptr<Build>(gpu::Device&, gpu::TextureFormat,
                                       std::shared_ptr<zevo_zovi::live::Wake>)>
      build;
  std::function<std::unique_ptr<SurfaceRenderer>(gpu::Device&, gpu::TextureFormat)> make;
};

// The media library's surface renderer, in the background or at once.
Factory media();

}  // namespace veda::render::surfaces
