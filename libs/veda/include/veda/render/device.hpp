#pragma once
// The framework's handle on one GPU device, and the choice of the adapter it is made on.
#include <veda/render/gpu.hpp>

#include <gpu/records.hpp>

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace gpu {
class Adapter;
class Device;
class Instance;
class Queue;
class Surface;
}  // namespace gpu

namespace veda_gpu::pick {
struct Pick;
}

namespace veda::render {

// Serialises every device creation of the process (main thread and warm-up thread).
extern std::mutex GPU_INIT;

class Gpu {
 public:
  std::shared_ptr<std::atomic<bool>> lost;  // set once the device is lost
  std::shared_ptr<gpu::Instance> instance;
  std::shared_ptr<gpu::Adapter> adapter;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;

  // The process's instance for all backends, made on first use.
  static std::shared_ptr<gpu::Instance> gpu_instance();
  // A device for a window (or headless without a surface) on the preferred adapter.
  static std::expected<Gpu, std::string> try_for(const std::shared_ptr<gpu::Instance>& instance,
                                                 gpu::Surface* surface, gpu::Features features,
                                                 bool translucent);
  // The device and queue of an adapter with the renderer's features and limits.
  static std::expected<std::pair<std::shared_ptr<gpu::Device>, std::shared_ptr<gpu::Queue>>,
                       std::string>
  device_on(gpu::Adapter& adapter, gpu::Features features);
  // The handle, with device-lost reporting and, when asked, uncaptured-error reporting.
  static Gpu made(std::shared_ptr<gpu::Instance> instance, std::shared_ptr<gpu::Adapter> adapter,
                  std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue,
                  bool report_errors);

  bool is_lost() const { return lost && lost->load(std::memory_order_acquire); }
};

// Optional features asked for whenever the adapter has them.
inline constexpr gpu::Features OPTIONAL_FEATURES =
    gpu::Feature::DualSourceBlending | gpu::Feature::TimestampQuery | gpu::Feature::Immediates;

namespace translucency {

// The alpha mode a translucent window's surface gets on that adapter, if any.
std::optional<gpu::CompositeAlphaMode> mode(const gpu::Surface& surface,
                                            const gpu::Adapter& adapter);
// The picked adapter, or a better one for a translucent surface.
std::shared_ptr<gpu::Adapter> prefer(gpu::Instance& instance, const gpu::Surface& surface,
                                     const veda_gpu::pick::Pick& pick);
// Whether an existing device can serve a window with these needs.
bool serves(const Gpu& gpu, const gpu::Surface& surface, gpu::Features features,
            bool translucent);
// Whether an existing device serves a translucent window as well as a new one could: it
// draws translucent there, or no adapter of its instance would.
bool serves_best(const Gpu& gpu, const gpu::Surface& surface, gpu::Features features);

}  // namespace translucency
}  // namespace veda::render
