#pragma once
// Straight alpha for surfaces whose compositor wants it: the frame is drawn into an intermediate
// premultiplied texture, then written to the surface with colour divided by alpha.
#include <cstdint>
#include <memory>

#include <gpu/records.hpp>

namespace gpu {
class CommandEncoder;
class Device;
class RenderPipeline;
}  // namespace gpu

namespace veda::render::alpha_surface {

// The intermediate texture "premultiplied composition", its view and the "alpha source" group.
struct Target {
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::TextureView> view;
  std::shared_ptr<gpu::BindGroup> group;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
};

class AlphaSurface {
 public:
  // Layout, the "straight alpha" pipeline and the intermediate target of a surface.
  AlphaSurface(gpu::Device& device, gpu::TextureFormat format, std::uint32_t width, std::uint32_t height);
  // The intermediate target of a surface, each side at least 1.
  static Target target(gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout,
                       gpu::TextureFormat format, std::uint32_t width, std::uint32_t height);
  // Rebuilds the target when the size (each side at least 1) changed.
  void resize(gpu::Device& device, std::uint32_t width, std::uint32_t height);
  // Writes the intermediate target to `surface_view` as straight alpha.
  void draw(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& surface_view) const;

  // Where the renderer draws the frame.
  const std::shared_ptr<gpu::TextureView>& view() const { return target_.view; }
  const Target& current() const { return target_; }
  gpu::TextureFormat format() const { return format_; }

 private:
  std::shared_ptr<gpu::BindGroupLayout> layout_;
  std::shared_ptr<gpu::RenderPipeline> pipeline_;
  Target target_;
  gpu::TextureFormat format_;
};

}  // namespace veda::render::alpha_surface

namespace veda::render {
using alpha_surface::AlphaSurface;
}
