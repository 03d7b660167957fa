#pragma once
// The Vulkan device the pixel tests draw on off screen (lavapipe on a machine without a GPU).

#include <gpu/device.hpp>
#include <gpu/instance.hpp>
#include <gpu/vulkan.hpp>

#include <memory>
#include <string>

namespace render_test {

struct Lavapipe {
  std::shared_ptr<gpu::Instance> instance;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  std::string why;  // why there is no device, when there is none
  Lavapipe() {
    auto made = gpu::vulkan::create_instance();
    if (!made) {
      why = made.error();
      return;
    }
    instance = *made;
    auto adapter = instance->request_adapter({});
    if (!adapter) {
      why = adapter.error();
      return;
    }
    gpu::DeviceDescriptor d;
    d.required_features = (*adapter)->features().without(gpu::Feature::PassthroughShaders);
    auto dev = (*adapter)->request_device(d);
    if (!dev) {
      why = dev.error();
      return;
    }
    device = *dev;
    queue = device->queue();
  }
};

// One device for the whole run, never destroyed: the driver's allocations outlive an
// unloaded module.
inline Lavapipe& lavapipe() {
  static Lavapipe* shared = new Lavapipe();
  return *shared;
}

}  // namespace render_test
