// Window surfaces on X11: a swapchain of the window, acquired and presented under the queue lock.
#include <gpu/vulkan.hpp>

#include <vulkan/vulkan.h>

#include "core.hpp"

namespace gpu::vulkan {

std::expected<std::shared_ptr<Surface>, std::string> make_window_surface(std::shared_ptr<void>, VkInstance,
                                                                         const SurfaceTarget&) {
  return std::unexpected(std::string("window surfaces are not available"));
}

bool window_surface_supported(const Surface&, VkPhysicalDevice) { return false; }

}  // namespace gpu::vulkan
