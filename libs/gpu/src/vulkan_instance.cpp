// The Vulkan backend's instance: the loader opened at the first one, the validation layer's
// messages, the adapters (their properties, limits and features) and the devices they make.
#include "vulkan_objects.hpp"

#include <algorithm>
#include <cstring>

#include <dlfcn.h>

#include <fmt/format.h>

#include "offscreen.hpp"

namespace gpu::vulkan {

#define GPU_VULKAN_DEFINE(name) PFN_##name name = nullptr;
GPU_VULKAN_ENTRY_POINTS(GPU_VULKAN_DEFINE)
#undef GPU_VULKAN_DEFINE

bool load_vulkan() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    void* library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    bool all = true;
#define GPU_VULKAN_FIND(name) all = (name = reinterpret_cast<PFN_##name>(dlsym(library, #name))) != nullptr && all;
    GPU_VULKAN_ENTRY_POINTS(GPU_VULKAN_FIND)
#undef GPU_VULKAN_FIND
    loaded = all;
  });
  return loaded;
}

namespace {

VKAPI_ATTR VkBool32 VKAPI_CALL on_validation(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                             VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) return VK_FALSE;
  auto* ctx = static_cast<InstanceCtx*>(user);
  std::lock_guard lock(ctx->messages_mutex);
  ctx->messages.emplace_back(data->pMessage ? data->pMessage : "");
  return VK_FALSE;
}

class VkAdapterImpl : public Adapter {
 public:
  VkAdapterImpl(std::shared_ptr<InstanceCtx> instance, VkPhysicalDevice physical) : instance_(std::move(instance)), physical_(physical) {
    VkPhysicalDeviceMaintenance3Properties m3{};
    m3.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES;
    VkPhysicalDeviceMaintenance4Properties m4{};
    m4.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES;
    m3.pNext = &m4;
    VkPhysicalDeviceDriverProperties driver{};
    driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    m4.pNext = &driver;
    VkPhysicalDevicePCIBusInfoPropertiesEXT pci{};
    pci.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PCI_BUS_INFO_PROPERTIES_EXT;
    has_pci_ = has_extension(VK_EXT_PCI_BUS_INFO_EXTENSION_NAME);
    if (has_pci_) driver.pNext = &pci;
    VkPhysicalDeviceProperties2 props{};
    props.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    props.pNext = &m3;
    vkGetPhysicalDeviceProperties2(physical_, &props);
    props_ = props.properties;
    max_allocation_ = m3.maxMemoryAllocationSize;
    info_.name = props_.deviceName;
    info_.vendor = props_.vendorID;
    info_.device = props_.deviceID;
    std::memcpy(info_.pipeline_cache_uuid.data(), props_.pipelineCacheUUID, VK_UUID_SIZE);
    switch (props_.deviceType) {
      case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: info_.device_type = DeviceType::IntegratedGpu; break;
      case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: info_.device_type = DeviceType::DiscreteGpu; break;
      case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: info_.device_type = DeviceType::VirtualGpu; break;
      case VK_PHYSICAL_DEVICE_TYPE_CPU: info_.device_type = DeviceType::Cpu; break;
      default: info_.device_type = DeviceType::Other; break;
    }
    info_.driver = driver.driverName;
    info_.driver_info = driver.driverInfo;
    info_.backend = Backend::Vulkan;
    if (has_pci_)
      info_.pci_bus_id = fmt::format("{:04x}:{:02x}:{:02x}.{:x}", pci.pciDomain, pci.pciBus, pci.pciDevice, pci.pciFunction);

    VkPhysicalDeviceFeatures base_features;
    vkGetPhysicalDeviceFeatures(physical_, &base_features);
    if (base_features.dualSrcBlend) features_ = features_ | Feature::DualSourceBlending;
    if (props_.limits.timestampComputeAndGraphics && props_.limits.timestampPeriod > 0)
      features_ = features_ | Feature::TimestampQuery;
    features_ = features_ | Feature::Immediates;

    const auto& l = props_.limits;
    limits_.max_texture_dimension_1d = l.maxImageDimension1D;
    limits_.max_texture_dimension_2d = l.maxImageDimension2D;
    limits_.max_texture_dimension_3d = l.maxImageDimension3D;
    limits_.max_texture_array_layers = l.maxImageArrayLayers;
    limits_.max_bind_groups = std::min(l.maxBoundDescriptorSets, 8u);
    limits_.max_dynamic_uniform_buffers_per_pipeline_layout = l.maxDescriptorSetUniformBuffersDynamic;
    limits_.max_dynamic_storage_buffers_per_pipeline_layout = l.maxDescriptorSetStorageBuffersDynamic;
    limits_.max_sampled_textures_per_shader_stage = l.maxPerStageDescriptorSampledImages;
    limits_.max_samplers_per_shader_stage = l.maxPerStageDescriptorSamplers;
    limits_.max_storage_buffers_per_shader_stage = l.maxPerStageDescriptorStorageBuffers;
    limits_.max_uniform_buffers_per_shader_stage = l.maxPerStageDescriptorUniformBuffers;
    limits_.max_uniform_buffer_binding_size = l.maxUniformBufferRange;
    limits_.max_storage_buffer_binding_size = l.maxStorageBufferRange;
    limits_.min_uniform_buffer_offset_alignment = static_cast<std::uint32_t>(l.minUniformBufferOffsetAlignment);
    limits_.min_storage_buffer_offset_alignment = static_cast<std::uint32_t>(l.minStorageBufferOffsetAlignment);
    limits_.max_vertex_buffers = std::min(l.maxVertexInputBindings, 16u);
    limits_.max_buffer_size = m4.maxBufferSize;
    limits_.max_vertex_attributes = std::min(l.maxVertexInputAttributes, 32u);
    limits_.max_vertex_buffer_array_stride = l.maxVertexInputBindingStride;
    limits_.max_color_attachments = std::min(l.maxColorAttachments, 8u);
    limits_.max_compute_workgroup_storage_size = l.maxComputeSharedMemorySize;
    limits_.max_compute_invocations_per_workgroup = l.maxComputeWorkGroupInvocations;
    limits_.max_compute_workgroup_size_x = l.maxComputeWorkGroupSize[0];
    limits_.max_compute_workgroup_size_y = l.maxComputeWorkGroupSize[1];
    limits_.max_compute_workgroup_size_z = l.maxComputeWorkGroupSize[2];
    limits_.max_compute_workgroups_per_dimension = std::min({l.maxComputeWorkGroupCount[0], l.maxComputeWorkGroupCount[1], l.maxComputeWorkGroupCount[2]});
    limits_.max_immediate_size = l.maxPushConstantsSize;
  }

  AdapterInfo info() const override { return info_; }
  Features features() const override { return features_; }
  Limits limits() const override { return limits_; }

  TextureFormatFeatures texture_format_features(TextureFormat format) const override {
    VkFormatProperties props;
    vkGetPhysicalDeviceFormatProperties(physical_, vk_format(format), &props);
    const auto f = props.optimalTilingFeatures;
    TextureFormatFeatures out;
    if (f & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT) out.allowed_usages |= texture_usage::COPY_SRC;
    if (f & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) out.allowed_usages |= texture_usage::COPY_DST;
    if (f & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) out.allowed_usages |= texture_usage::TEXTURE_BINDING;
    if (f & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) out.allowed_usages |= texture_usage::STORAGE_BINDING;
    if (f & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) out.allowed_usages |= texture_usage::RENDER_ATTACHMENT;
    out.filterable = f & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    out.blendable = f & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT;
    return out;
  }

  bool is_surface_supported(const Surface& surface) const override;

  std::expected<std::shared_ptr<Device>, std::string> request_device(const DeviceDescriptor& d) override {
    if (!features_.contains(d.required_features))
      return std::unexpected(fmt::format("{} offers no {}", info_.name, features_text(d.required_features.without(features_))));
    if (auto over = d.required_limits.first_exceeding(limits_); !over.empty())
      return std::unexpected(fmt::format("{} cannot meet the limit {}", info_.name, over));
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &count, families.data());
    std::optional<std::uint32_t> family;
    for (std::uint32_t i = 0; i < count && !family; ++i)
      if ((families[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) == (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT))
        family = i;
    if (!family) return std::unexpected(fmt::format("{} has no queue for graphics and compute", info_.name));

    VkPhysicalDeviceVulkan13Features f13{};
    f13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    f13.dynamicRendering = VK_TRUE;
    f13.synchronization2 = VK_TRUE;
    f13.robustImageAccess = VK_TRUE;
    f13.maintenance4 = VK_TRUE;
    VkPhysicalDeviceVulkan12Features f12{};
    f12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    f12.hostQueryReset = VK_TRUE;
    f12.pNext = &f13;
    VkPhysicalDeviceFeatures2 features{};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &f12;
    features.features.robustBufferAccess = VK_TRUE;
    features.features.dualSrcBlend = d.required_features.contains(Feature::DualSourceBlending) ? VK_TRUE : VK_FALSE;
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = *family;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    std::vector<const char*> extensions;
    if (has_extension(VK_KHR_SWAPCHAIN_EXTENSION_NAME)) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.pNext = &features;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    auto ctx = std::make_shared<DeviceCtx>();
    ctx->instance = instance_;
    ctx->physical = physical_;
    ctx->family = *family;
    ctx->max_allocation = max_allocation_;
    vkGetPhysicalDeviceMemoryProperties(physical_, &ctx->memory);
    if (auto r = vkCreateDevice(physical_, &info, nullptr, &ctx->device); r != VK_SUCCESS)
      return std::unexpected(fmt::format("{} made no device: {}", info_.name, vk_text(r)));
    vkGetDeviceQueue(ctx->device, *family, 0, &ctx->queue);
    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool.queueFamilyIndex = *family;
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    if (auto r = vkCreateCommandPool(ctx->device, &pool, nullptr, &ctx->pool); r != VK_SUCCESS)
      return std::unexpected(fmt::format("{} made no command pool: {}", info_.name, vk_text(r)));
    // Saved data of another driver or build is never handed over: the device starts empty.
    VkPipelineCacheCreateInfo cache{};
    cache.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    if (pipeline_cache::fits(d.pipeline_cache, info_)) {
      cache.initialDataSize = d.pipeline_cache.size();
      cache.pInitialData = d.pipeline_cache.data();
    }
    if (vkCreatePipelineCache(ctx->device, &cache, nullptr, &ctx->pipeline_cache) != VK_SUCCESS && cache.pInitialData) {
      cache.initialDataSize = 0;
      cache.pInitialData = nullptr;
      if (vkCreatePipelineCache(ctx->device, &cache, nullptr, &ctx->pipeline_cache) != VK_SUCCESS)
        ctx->pipeline_cache = VK_NULL_HANDLE;
    }
    // The saved bytes are the driver's now; the device keeps no copy of them.
    DeviceDescriptor kept{d.label, d.required_features, d.required_limits, {}};
    return make_device(std::move(kept), info_, std::move(ctx), props_.limits.timestampPeriod);
  }

  VkPhysicalDevice physical() const { return physical_; }

 private:
  bool has_extension(const char* name) const {
    std::uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physical_, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> props(count);
    vkEnumerateDeviceExtensionProperties(physical_, nullptr, &count, props.data());
    return std::ranges::any_of(props, [&](const VkExtensionProperties& p) { return std::strcmp(p.extensionName, name) == 0; });
  }

  LiveToken token_{ObjectKind::Adapter};
  std::shared_ptr<InstanceCtx> instance_;
  VkPhysicalDevice physical_;
  VkPhysicalDeviceProperties props_{};
  VkDeviceSize max_allocation_ = 0;
  bool has_pci_ = false;
  AdapterInfo info_;
  Features features_;
  Limits limits_;
};

SurfaceCapabilities offscreen_capabilities() {
  SurfaceCapabilities caps;
  caps.formats = {TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm, TextureFormat::Rgba8UnormSrgb,
                  TextureFormat::Rgba8Unorm, TextureFormat::Rgba16Float};
  caps.present_modes = {PresentMode::Fifo, PresentMode::Immediate, PresentMode::Mailbox};
  caps.alpha_modes = {CompositeAlphaMode::Opaque, CompositeAlphaMode::PreMultiplied};
  caps.usages = texture_usage::RENDER_ATTACHMENT | texture_usage::COPY_SRC | texture_usage::COPY_DST |
                texture_usage::TEXTURE_BINDING;
  return caps;
}

bool VkAdapterImpl::is_surface_supported(const Surface& surface) const {
  if (dynamic_cast<const OffscreenSurface*>(&surface)) return true;
  const auto window = window_surface_handle(surface);
  if (!window) return false;
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(physical_, 0, window, &supported);
  return supported;
}

class VkInstanceImpl : public Instance {
 public:
  explicit VkInstanceImpl(std::shared_ptr<InstanceCtx> ctx) : ctx_(std::move(ctx)) {}

  std::vector<std::shared_ptr<Adapter>> enumerate_adapters() override {
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(ctx_->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(ctx_->instance, &count, devices.data());
    std::vector<std::shared_ptr<Adapter>> out;
    for (auto d : devices) {
      VkPhysicalDeviceProperties props;
      vkGetPhysicalDeviceProperties(d, &props);
      if (props.apiVersion < VK_API_VERSION_1_3) continue;
      out.push_back(std::make_shared<VkAdapterImpl>(ctx_, d));
    }
    return out;
  }

  std::expected<std::shared_ptr<Adapter>, std::string> request_adapter(const RequestAdapterOptions& o) override {
    std::vector<std::shared_ptr<Adapter>> fitting;
    for (auto& a : enumerate_adapters()) {
      if (o.force_fallback_adapter && a->info().device_type != DeviceType::Cpu) continue;
      if (o.compatible_surface && !a->is_surface_supported(*o.compatible_surface)) continue;
      fitting.push_back(std::move(a));
    }
    if (fitting.empty()) return std::unexpected(std::string("no Vulkan 1.3 adapter fits the request"));
    const auto wanted = o.power_preference == PowerPreference::HighPerformance ? DeviceType::DiscreteGpu : DeviceType::IntegratedGpu;
    if (o.power_preference != PowerPreference::None)
      for (auto& a : fitting)
        if (a->info().device_type == wanted) return a;
    return fitting.front();
  }

  std::expected<std::shared_ptr<Surface>, std::string> create_surface(const SurfaceTarget& target) override {
    if (target.kind == SurfaceTarget::Kind::Offscreen)
      return std::make_shared<OffscreenSurface>([](const AdapterInfo&) { return offscreen_capabilities(); }, nullptr);
    if (target.kind == SurfaceTarget::Kind::SimulatedLayer)
      return std::unexpected(std::string("a simulated Metal layer is drawn by the native backend only"));
    return make_window_surface(ctx_, target);
  }

  InstanceCtx& ctx() { return *ctx_; }

 private:
  LiveToken token_{ObjectKind::Instance};
  std::shared_ptr<InstanceCtx> ctx_;
};

bool has_layer(const char* name) {
  std::uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  return std::ranges::any_of(layers, [&](const VkLayerProperties& l) { return std::strcmp(l.layerName, name) == 0; });
}

bool has_instance_extension(const char* name) {
  std::uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> props(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, props.data());
  return std::ranges::any_of(props, [&](const VkExtensionProperties& p) { return std::strcmp(p.extensionName, name) == 0; });
}

}  // namespace

VkPhysicalDevice physical_of(const Adapter& adapter) {
  auto* a = dynamic_cast<const VkAdapterImpl*>(&adapter);
  return a ? a->physical() : VK_NULL_HANDLE;
}

std::expected<std::shared_ptr<Instance>, std::string> create_instance(const InstanceOptions& options) {
  if (!load_vulkan()) return std::unexpected(std::string("no Vulkan loader (libvulkan.so.1)"));
  auto ctx = std::make_shared<InstanceCtx>();
  VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "velloran";
  app.apiVersion = VK_API_VERSION_1_3;
  std::vector<const char*> layers, extensions;
  const char* validation = "VK_LAYER_KHRONOS_validation";
  if (options.validation) {
    if (!has_layer(validation)) return std::unexpected(std::string("the Vulkan validation layer is not installed"));
    layers.push_back(validation);
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }
  for (const char* e : {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xlib_surface"})
    if (has_instance_extension(e)) extensions.push_back(e);
  VkValidationFeatureEnableEXT enables[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  VkValidationFeaturesEXT features{};
    features.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
  features.enabledValidationFeatureCount = 1;
  features.pEnabledValidationFeatures = enables;
  VkDebugUtilsMessengerCreateInfoEXT messenger{};
    messenger.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  messenger.pfnUserCallback = on_validation;
  messenger.pUserData = ctx.get();
  messenger.pNext = &features;
  VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  if (options.validation) info.pNext = &messenger;
  if (auto r = vkCreateInstance(&info, nullptr, &ctx->instance); r != VK_SUCCESS)
    return std::unexpected(fmt::format("no Vulkan instance: {}", vk_text(r)));
  if (options.validation) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(ctx->instance, "vkCreateDebugUtilsMessengerEXT"));
    messenger.pNext = nullptr;
    if (create) create(ctx->instance, &messenger, nullptr, &ctx->messenger);
  }
  return std::make_shared<VkInstanceImpl>(std::move(ctx));
}

std::vector<std::string> take_validation_messages(Instance& instance) {
  auto* impl = dynamic_cast<VkInstanceImpl*>(&instance);
  if (!impl) return {};
  std::lock_guard lock(impl->ctx().messages_mutex);
  return std::exchange(impl->ctx().messages, {});
}

}  // namespace gpu::vulkan
