#pragma once
// The two bottom corners of a window that draws its own decorations, rounded by a pass that
// multiplies the finished frame by a one-pixel-soft mask.
#include <array>
#include <cstdint>
#include <memory>

#include <gpu/records.hpp>

namespace gpu {
class CommandEncoder;
class Device;
class Queue;
class RenderPipeline;
}  // namespace gpu

namespace veda::render::csd_corners {

// Floats per vertex: clip-space position, arc centre and radius (device pixels).
inline constexpr std::size_t VERTEX_FLOATS = 5;
inline constexpr std::size_t VERTICES = 12;

// The 12 vertices of the two corner squares of a width x height frame.
std::array<float, VERTICES * VERTEX_FLOATS> geometry(std::uint32_t width, std::uint32_t height, float radius);

class CsdCorners {
 public:
  // The "rounded corners" pipeline for `format` and its empty vertex buffer.
  CsdCorners(gpu::Device& device, gpu::TextureFormat format);
  // Writes the corner geometry unless the radius is 0 or below or nothing changed.
  void prepare(gpu::Queue& queue, std::uint32_t width, std::uint32_t height, float radius);
  // Masks the frame in `view`, keeping its contents; nothing before a prepare.
  void draw(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& view) const;

  bool prepared() const { return prepared_; }
  gpu::TextureFormat format() const { return format_; }

 private:
  std::shared_ptr<gpu::RenderPipeline> pipeline_;
  std::shared_ptr<gpu::Buffer> vertices_;
  bool prepared_ = false;
  float radius_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  gpu::TextureFormat format_;
};

}  // namespace veda::render::csd_corners

namespace veda::render {
using csd_corners::CsdCorners;
}
