#include "harness.hpp"

#include <gpu/vulkan.hpp>

#include <dlfcn.h>

#include "gpu_tests_shaders.hpp"

namespace gpu_test {

// The driver and the validation layer stay loaded to the end, so leak reports can name their
// frames (and the suppressions match them) instead of showing an unloaded module.
[[maybe_unused]] static void* const harness_driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
[[maybe_unused]] static void* const harness_layer =
    dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);

std::unique_ptr<Harness> Harness::make(Impl impl, gpu::recording::Script script, bool largest_buffers) {
  auto h = std::make_unique<Harness>();
  h->impl = impl;
  if (impl == Impl::Recording) {
    h->recording = gpu::recording::create(std::move(script));
    h->instance = h->recording.instance;
  } else {
    auto instance = gpu::vulkan::create_instance(gpu::vulkan::InstanceOptions{.validation = true});
    if (!instance) {
      ADD_FAILURE() << instance.error();
      return nullptr;
    }
    h->instance = *instance;
  }
  auto adapter = h->instance->request_adapter({});
  if (!adapter) {
    ADD_FAILURE() << adapter.error();
    return nullptr;
  }
  h->adapter = *adapter;
  gpu::DeviceDescriptor d;
  d.label = "test";
  d.required_features = h->adapter->features().without(gpu::Feature::PassthroughShaders);
  d.required_limits.max_immediate_size = std::min(128u, h->adapter->limits().max_immediate_size);
  if (largest_buffers) d.required_limits.max_buffer_size = h->adapter->limits().max_buffer_size;
  auto device = h->adapter->request_device(d);
  if (!device) {
    ADD_FAILURE() << device.error();
    return nullptr;
  }
  h->device = *device;
  h->queue = h->device->queue();
  auto* self = h.get();
  h->device->set_uncaptured_error_handler([self](const gpu::Error& e) { self->uncaptured.push_back(e); });
  h->device->set_device_lost_callback(
      [self](gpu::DeviceLostReason r, const std::string& m) {
        self->lost.push_back(std::string(gpu::lost_reason_name(r)) + ": " + m);
      });
  return h;
}

Harness::~Harness() {
  if (device) {
    (void)device->poll({.wait = true, .timeout_ns = std::nullopt});
    device->set_uncaptured_error_handler(nullptr);
    device->set_device_lost_callback(nullptr);
  }
  if (impl == Impl::Vulkan && instance) {
    for (const auto& m : gpu::vulkan::take_validation_messages(*instance)) ADD_FAILURE() << "validation: " << m;
  }
}

std::shared_ptr<gpu::Buffer> Harness::buffer(std::uint64_t size, std::uint32_t usage, std::string label,
                                             bool mapped) {
  return device->create_buffer({.label = std::move(label), .size = size, .usage = usage, .mapped_at_creation = mapped});
}

void Harness::finish() {
  if (impl == Impl::Recording && !device->is_lost()) gpu::recording::complete_work(*device);
  (void)device->poll({.wait = true, .timeout_ns = std::nullopt});
}

std::vector<std::uint8_t> Harness::read(const std::shared_ptr<gpu::Buffer>& buffer) {
  bool done = false;
  buffer->map_async(gpu::MapMode::Read, 0, 0, [&](const gpu::CallbackResult& r) {
    EXPECT_TRUE(r.ok()) << r.message;
    done = true;
  });
  finish();
  EXPECT_TRUE(done);
  auto bytes = buffer->get_mapped_range(0, 0);
  std::vector<std::uint8_t> out(bytes.size());
  if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  buffer->unmap();
  return out;
}

std::vector<std::uint8_t> Harness::read_texture(const std::shared_ptr<gpu::Texture>& texture) {
  const auto texel = *gpu::block_copy_size(texture->format());
  const std::uint32_t row = texture->width() * texel;
  const std::uint32_t pitch = (row + 255) / 256 * 256;
  auto staging = buffer(std::uint64_t(pitch) * texture->height(), gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST,
                        "readback");
  auto encoder = device->create_command_encoder({});
  encoder->copy_texture_to_buffer({.texture = texture}, {.buffer = staging, .bytes_per_row = pitch},
                                  {texture->width(), texture->height(), 1});
  queue->submit({encoder->finish()});
  auto padded = read(staging);
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < texture->height() && !padded.empty(); ++y)
    out.insert(out.end(), padded.begin() + std::size_t(y) * pitch, padded.begin() + std::size_t(y) * pitch + row);
  return out;
}

std::vector<Impl> implementations() { return {Impl::Recording, Impl::Vulkan}; }

gpu::ShaderUnit shader(std::string_view file, std::string entry) {
  const auto* s = gpu_tests_shaders::find(file);
  if (!s) {
    ADD_FAILURE() << "no shader " << file;
    return {};
  }
  return gpu::ShaderUnit{s->stage, entry.empty() ? std::string(s->entry) : entry, s->words, s->glsl};
}

}  // namespace gpu_test
