#pragma once
// The native surface of a window or panel: a Metal layer, the device and format it was
// configured with, and the surface textures it hands out.
#include <veda_gpu/metal/device.hpp>

#include <gpu/surface.hpp>

namespace veda_gpu::metal {

// What travels with an acquired surface texture to its present or discard.
struct MetalOutput {
  std::shared_ptr<mtl::Drawable> drawable;  // none: nothing was acquired
  bool transaction = false;
  std::shared_ptr<Shared> shared;  // none: never configured
};

class MetalSurface final : public gpu::Surface {
 public:
  explicit MetalSurface(std::shared_ptr<mtl::Layer> layer) : layer_(std::move(layer)) {}
  const std::shared_ptr<mtl::Layer>& layer() const { return layer_; }

  gpu::SurfaceCapabilities capabilities(const gpu::Adapter& adapter) const override;
  std::optional<gpu::SurfaceConfiguration> default_configuration(const gpu::Adapter& adapter,
                                                                 std::uint32_t width,
                                                                 std::uint32_t height) const override;
  void configure(gpu::Device& device, const gpu::SurfaceConfiguration& configuration) override;
  gpu::CurrentSurfaceTexture get_current_texture() override;
  std::shared_ptr<gpu::Texture> presented_texture() const override { return nullptr; }

 private:
  struct Configured {
    std::shared_ptr<Shared> shared;
    gpu::TextureFormat format = gpu::TextureFormat::Bgra8Unorm;
  };
  std::shared_ptr<mtl::Layer> layer_;
  mutable std::mutex mutex_;
  std::optional<Configured> configured_;
};

// One acquired frame; dropping it unpresented discards it, committing its held work.
class MetalSurfaceTexture final : public gpu::SurfaceTexture {
 public:
  MetalSurfaceTexture(std::shared_ptr<gpu::Texture> texture, MetalOutput output)
      : texture_(std::move(texture)), output_(std::move(output)) {}
  ~MetalSurfaceTexture() override;
  std::shared_ptr<gpu::Texture> texture() const override { return texture_; }
  void present() override;
  const MetalOutput& output() const { return output_; }

 private:
  std::shared_ptr<gpu::Texture> texture_;
  MetalOutput output_;
  bool done_ = false;
};

namespace surface {
// The native surface for a target; anything but a layer stops the program.
std::shared_ptr<MetalSurface> create(const gpu::SurfaceTarget& target);
}  // namespace surface

}  // namespace veda_gpu::metal
