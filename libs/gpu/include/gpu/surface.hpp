// Surfaces: where frames are presented.
#pragma once

#include <memory>
#include <optional>

#include <gpu/records.hpp>

namespace gpu {

class Adapter;
class Device;
class Texture;

// One acquired frame; present it from any thread, or drop it to give it back.
class SurfaceTexture {
 public:
  virtual ~SurfaceTexture() = default;
  virtual std::shared_ptr<Texture> texture() const = 0;
  virtual void present() = 0;
};

struct CurrentSurfaceTexture {
  SurfaceStatus status = SurfaceStatus::Lost;
  std::shared_ptr<SurfaceTexture> texture;  // set for Success and Suboptimal
};

class Surface {
 public:
  virtual ~Surface() = default;
  virtual SurfaceCapabilities capabilities(const Adapter& adapter) const = 0;
  // The default configuration for that adapter and size; none when the adapter cannot present.
  virtual std::optional<SurfaceConfiguration> default_configuration(const Adapter& adapter,
                                                                    std::uint32_t width,
                                                                    std::uint32_t height) const = 0;
  // Errors go to the device's scopes or its uncaptured handler.
  virtual void configure(Device& device, const SurfaceConfiguration& configuration) = 0;
  virtual CurrentSurfaceTexture get_current_texture() = 0;
  // An off-screen surface's last presented image (copy-source); null for a window.
  virtual std::shared_ptr<Texture> presented_texture() const = 0;
};

}  // namespace gpu
