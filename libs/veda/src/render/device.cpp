#include <veda/render/device.hpp>
#include <veda/render/gpu_loss.hpp>
#include <veda/render/pipeline_cache.hpp>

#include <gpu/device.hpp>
#include <gpu/instance.hpp>
#include <gpu/surface.hpp>
#include <gpu/vulkan.hpp>
#include <veda_gpu/backend.hpp>
#include <veda_gpu/pick.hpp>
#include <zevo_zovi/marks.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace veda::render {

std::mutex GPU_INIT;

namespace {

// One instance per backend set, shared by every later caller.
constexpr std::uint32_t ALL_BACKENDS = ~0u;
std::vector<std::pair<std::uint32_t, std::shared_ptr<gpu::Instance>>> made_instances;

bool differs(const gpu::AdapterInfo& a, const gpu::AdapterInfo& b) {
  return a.name != b.name || a.backend != b.backend;
}

// The renderer's limits: the standard defaults, lowered where the adapter offers less.
gpu::Limits limits_for(const gpu::Adapter& adapter, gpu::Features features) {
  const gpu::Limits offered = adapter.limits();
  gpu::Limits limits;
  limits.max_texture_dimension_1d =
      std::min(limits.max_texture_dimension_1d, offered.max_texture_dimension_1d);
  limits.max_texture_dimension_2d =
      std::min(limits.max_texture_dimension_2d, offered.max_texture_dimension_2d);
  limits.max_buffer_size = std::min(limits.max_buffer_size, offered.max_buffer_size);
  limits.max_storage_buffer_binding_size =
      std::min(limits.max_storage_buffer_binding_size, offered.max_storage_buffer_binding_size);
  limits.max_color_attachments =
      std::min(limits.max_color_attachments, offered.max_color_attachments);
  if (features.contains(gpu::Feature::Immediates))
    limits.max_immediate_size = offered.max_immediate_size;
  return limits;
}

}  // namespace

std::shared_ptr<gpu::Instance> Gpu::gpu_instance() {
  std::lock_guard lock(GPU_INIT);
  for (auto& [backends, instance] : made_instances)
    if (backends == ALL_BACKENDS) return instance;
  auto made = gpu::vulkan::create_instance();
  if (!made) return nullptr;
  made_instances.emplace_back(ALL_BACKENDS, *made);
  return *made;
}

std::expected<std::pair<std::shared_ptr<gpu::Device>, std::shared_ptr<gpu::Queue>>, std::string>
Gpu::device_on(gpu::Adapter& adapter, gpu::Features features) {
  const gpu::Features wanted =
      (features | veda_gpu::backend::free_features(adapter) | OPTIONAL_FEATURES) &
      adapter.features();
  gpu::DeviceDescriptor descriptor;
  descriptor.label = "veda";
  descriptor.required_features = wanted;
  descriptor.required_limits = limits_for(adapter, wanted);
  descriptor.pipeline_cache = pipeline_cache::saved_for(adapter.info());
  auto device = adapter.request_device(descriptor);
  if (!device) return std::unexpected(fmt::format("no GPU device: {}", device.error()));
  auto queue = (*device)->queue();
  return std::pair{std::move(*device), std::move(queue)};
}

Gpu Gpu::made(std::shared_ptr<gpu::Instance> instance, std::shared_ptr<gpu::Adapter> adapter,
              std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue,
              bool report_errors) {
  Gpu gpu;
  gpu.lost = std::make_shared<std::atomic<bool>>(false);
  device->set_device_lost_callback(
      [lost = gpu.lost](gpu::DeviceLostReason reason, const std::string& message) {
        if (lost->exchange(true)) return;
        fmt::print(stderr, "veda: the GPU device was lost ({}): {}\n",
                   gpu::lost_reason_name(reason), message);
      });
  if (report_errors) gpu_loss::log_uncaptured(*device);
  gpu.instance = std::move(instance);
  gpu.adapter = std::move(adapter);
  gpu.device = std::move(device);
  gpu.queue = std::move(queue);
  return gpu;
}

std::expected<Gpu, std::string> Gpu::try_for(const std::shared_ptr<gpu::Instance>& instance,
                                             gpu::Surface* surface, gpu::Features features,
                                             bool translucent) {
  std::lock_guard lock(GPU_INIT);
  auto pick = veda_gpu::pick::pick(*instance, surface);
  if (!pick) return std::unexpected(pick.error());
  zevo_zovi::marks::mark("gpu.adapter");
  auto adapter = pick->adapter;
  if (surface && translucent && pick->how == veda_gpu::pick::How::Default)
    adapter = translucency::prefer(*instance, *surface, *pick);

  auto made_device = device_on(*adapter, features);
  if (made_device) {
    zevo_zovi::marks::mark("gpu.device");
    return made(instance, adapter, std::move(made_device->first),
                std::move(made_device->second), surface != nullptr);
  }
  if (pick->how == veda_gpu::pick::How::Named) return std::unexpected(made_device.error());
  const auto failed = adapter->info();
  for (auto& other : instance->enumerate_adapters()) {
    const auto info = other->info();
    if (!differs(info, failed)) continue;
    if (surface && !other->is_surface_supported(*surface)) continue;
    if (translucent && surface && !translucency::mode(*surface, *other)) continue;
    auto next = device_on(*other, features);
    if (!next) continue;
    fmt::print(stderr, "veda: {} ({}) made no device ({}); using {}\n", failed.name,
               gpu::backend_name(failed.backend), made_device.error(), info.name);
    zevo_zovi::marks::mark("gpu.device");
    return made(instance, other, std::move(next->first), std::move(next->second),
                surface != nullptr);
  }
  return std::unexpected(made_device.error());
}

namespace translucency {

std::optional<gpu::CompositeAlphaMode> mode(const gpu::Surface& surface,
                                            const gpu::Adapter& adapter) {
  const auto modes = surface.capabilities(adapter).alpha_modes;
  for (auto wanted : {gpu::CompositeAlphaMode::PreMultiplied,
                      gpu::CompositeAlphaMode::PostMultiplied, gpu::CompositeAlphaMode::Inherit})
    if (std::find(modes.begin(), modes.end(), wanted) != modes.end()) return wanted;
  return std::nullopt;
}

namespace {
int type_rank(gpu::DeviceType type) {
  switch (type) {
    case gpu::DeviceType::IntegratedGpu:
    case gpu::DeviceType::VirtualGpu: return 1;
    case gpu::DeviceType::DiscreteGpu: return 2;
    case gpu::DeviceType::Other: return 3;
    case gpu::DeviceType::Cpu: return 4;
  }
  return 3;
}
}  // namespace

std::shared_ptr<gpu::Adapter> prefer(gpu::Instance& instance, const gpu::Surface& surface,
                                     const veda_gpu::pick::Pick& pick) {
  if (mode(surface, *pick.adapter)) return pick.adapter;
  const bool picked_cpu = pick.adapter->info().device_type == gpu::DeviceType::Cpu;
  struct Candidate {
    std::shared_ptr<gpu::Adapter> adapter;
    bool off_compositor;
    int rank;
  };
  std::vector<Candidate> survivors;
  for (auto& adapter : instance.enumerate_adapters()) {
    const auto info = adapter->info();
    if (!pick.shows(info)) continue;
    if (info.device_type == gpu::DeviceType::Cpu && !picked_cpu) continue;
    if (!adapter->is_surface_supported(surface) || !mode(surface, *adapter)) continue;
    survivors.push_back({adapter, !pick.on_compositor_device(info), type_rank(info.device_type)});
  }
  std::stable_sort(survivors.begin(), survivors.end(), [](const auto& a, const auto& b) {
    return std::pair(a.off_compositor, a.rank) < std::pair(b.off_compositor, b.rank);
  });
  return survivors.empty() ? pick.adapter : survivors.front().adapter;
}

bool serves(const Gpu& gpu, const gpu::Surface& surface, gpu::Features features,
            bool translucent) {
  if (!gpu.adapter->is_surface_supported(surface)) return false;
  const gpu::Features offered = features & gpu.adapter->features();
  if (!gpu.device->features().contains(offered)) return false;
  if (!veda_gpu::backend::serves(*gpu.device, features)) return false;
  return !translucent || mode(surface, *gpu.adapter).has_value();
}

bool serves_best(const Gpu& gpu, const gpu::Surface& surface, gpu::Features features) {
  if (serves(gpu, surface, features, true)) return true;
  if (!serves(gpu, surface, features, false)) return false;
  for (auto& adapter : gpu.instance->enumerate_adapters())
    if (adapter->is_surface_supported(surface) && mode(surface, *adapter)) return false;
  return true;
}

}  // namespace translucency
}  // namespace veda::render
