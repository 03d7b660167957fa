// A surface without a window: each frame is a texture of the device; the last presented one
// stays readable. Both implementations use it.
#pragma once

#include <functional>
#include <vector>

#include "core.hpp"

namespace gpu::detail {

class OffscreenSurface : public Surface, public std::enable_shared_from_this<OffscreenSurface> {
 public:
  using Answers = std::function<std::optional<SurfaceStatus>()>;
  using Capabilities = std::function<SurfaceCapabilities(const AdapterInfo&)>;
  OffscreenSurface(Capabilities capabilities, Answers answers)
      : capabilities_(std::move(capabilities)), answers_(std::move(answers)) {}
  SurfaceCapabilities capabilities(const Adapter& adapter) const override {
    return capabilities_(adapter.info());
  }
  std::optional<SurfaceConfiguration> default_configuration(const Adapter& adapter,
                                                            std::uint32_t width,
                                                            std::uint32_t height) const override;
  void configure(Device& device, const SurfaceConfiguration& configuration) override;
  CurrentSurfaceTexture get_current_texture() override;
  std::shared_ptr<Texture> presented_texture() const override;
  void presented(std::shared_ptr<Texture> texture);

 private:
  LiveToken token_{ObjectKind::Surface};
  Capabilities capabilities_;
  Answers answers_;
  mutable std::mutex mutex_;
  std::shared_ptr<Device> device_;
  std::optional<SurfaceConfiguration> configuration_;
  std::shared_ptr<Texture> presented_;
  // Frames go round these, as a swap chain's images do; one held anywhere else is in use.
  static constexpr std::size_t IMAGES = 3;
  std::vector<std::shared_ptr<Texture>> images_;
  std::uint64_t generation_ = 0;  // configurations so far; images of an earlier one are dropped
};

// Checks a configuration against capabilities; the reason when it does not fit.
std::optional<std::string> configuration_problem(const SurfaceCapabilities& caps,
                                                 const SurfaceConfiguration& config,
                                                 const Limits& limits);

}  // namespace gpu::detail
