// The stock implementation on Vulkan 1.3 (Mesa's lavapipe where there is no GPU).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <gpu/instance.hpp>

namespace gpu::vulkan {

struct InstanceOptions {
  // Asks for VK_LAYER_KHRONOS_validation with synchronization validation; what it reports
  // is kept for take_validation_messages.
  bool validation = false;
};

std::expected<std::shared_ptr<Instance>, std::string> create_instance(const InstanceOptions& options = {});

// What the validation layer reported since the last call (empty without validation).
std::vector<std::string> take_validation_messages(Instance& instance);

// Fences, semaphores and command buffers made so far for window surfaces' acquires and
// presents (each surface makes its few once per device and uses them for every frame).
std::uint64_t surface_sync_objects_made();

}  // namespace gpu::vulkan
