#pragma once
// What the parts of the Vulkan backend share: the loader's entry points, the instance's and
// the device's contexts, the objects that own driver handles, the conversions to Vulkan's
// values and the command recorder.
#include <gpu/vulkan.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include "commands.hpp"

// The loader is opened when the first instance is made, not with the program: a process that
// never draws maps no Vulkan library at all. Its entry points are variables of gpu::vulkan under
// their own names, set by load_vulkan (vulkan_instance.cpp).
#define GPU_VULKAN_ENTRY_POINTS(X) \
  X(vkAcquireNextImageKHR) \
  X(vkAllocateCommandBuffers) \
  X(vkAllocateDescriptorSets) \
  X(vkAllocateMemory) \
  X(vkBeginCommandBuffer) \
  X(vkBindBufferMemory) \
  X(vkBindImageMemory) \
  X(vkCmdBeginRendering) \
  X(vkCmdBindDescriptorSets) \
  X(vkCmdBindIndexBuffer) \
  X(vkCmdBindPipeline) \
  X(vkCmdBindVertexBuffers2) \
  X(vkCmdClearAttachments) \
  X(vkCmdCopyBuffer) \
  X(vkCmdCopyBufferToImage) \
  X(vkCmdCopyImage) \
  X(vkCmdCopyImageToBuffer) \
  X(vkCmdCopyQueryPoolResults) \
  X(vkCmdDispatch) \
  X(vkCmdDraw) \
  X(vkCmdDrawIndexed) \
  X(vkCmdEndRendering) \
  X(vkCmdFillBuffer) \
  X(vkCmdPipelineBarrier2) \
  X(vkCmdPushConstants) \
  X(vkCmdResetQueryPool) \
  X(vkCmdSetBlendConstants) \
  X(vkCmdSetScissor) \
  X(vkCmdSetViewport) \
  X(vkCmdWriteTimestamp2) \
  X(vkCreateBuffer) \
  X(vkCreateCommandPool) \
  X(vkCreateComputePipelines) \
  X(vkCreateDescriptorPool) \
  X(vkCreateDescriptorSetLayout) \
  X(vkCreateDevice) \
  X(vkCreateFence) \
  X(vkCreateGraphicsPipelines) \
  X(vkCreateImage) \
  X(vkCreateImageView) \
  X(vkCreateInstance) \
  X(vkCreatePipelineCache) \
  X(vkCreatePipelineLayout) \
  X(vkCreateQueryPool) \
  X(vkCreateSampler) \
  X(vkCreateSemaphore) \
  X(vkCreateShaderModule) \
  X(vkCreateSwapchainKHR) \
  X(vkDestroyBuffer) \
  X(vkDestroyCommandPool) \
  X(vkDestroyDescriptorPool) \
  X(vkDestroyDescriptorSetLayout) \
  X(vkDestroyDevice) \
  X(vkDestroyFence) \
  X(vkDestroyImage) \
  X(vkDestroyImageView) \
  X(vkDestroyInstance) \
  X(vkDestroyPipeline) \
  X(vkDestroyPipelineCache) \
  X(vkDestroyPipelineLayout) \
  X(vkDestroyQueryPool) \
  X(vkDestroySampler) \
  X(vkDestroySemaphore) \
  X(vkDestroyShaderModule) \
  X(vkDestroySurfaceKHR) \
  X(vkDestroySwapchainKHR) \
  X(vkDeviceWaitIdle) \
  X(vkEndCommandBuffer) \
  X(vkEnumerateDeviceExtensionProperties) \
  X(vkEnumerateInstanceExtensionProperties) \
  X(vkEnumerateInstanceLayerProperties) \
  X(vkEnumeratePhysicalDevices) \
  X(vkFreeCommandBuffers) \
  X(vkFreeMemory) \
  X(vkGetBufferMemoryRequirements) \
  X(vkGetDeviceQueue) \
  X(vkGetFenceStatus) \
  X(vkGetImageMemoryRequirements) \
  X(vkGetInstanceProcAddr) \
  X(vkGetPhysicalDeviceFeatures) \
  X(vkGetPhysicalDeviceFormatProperties) \
  X(vkGetPhysicalDeviceMemoryProperties) \
  X(vkGetPhysicalDeviceProperties) \
  X(vkGetPhysicalDeviceProperties2) \
  X(vkGetPhysicalDeviceQueueFamilyProperties) \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR) \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR) \
  X(vkGetPhysicalDeviceSurfaceSupportKHR) \
  X(vkGetPipelineCacheData) \
  X(vkGetSwapchainImagesKHR) \
  X(vkMapMemory) \
  X(vkQueuePresentKHR) \
  X(vkQueueSubmit) \
  X(vkQueueWaitIdle) \
  X(vkResetCommandBuffer) \
  X(vkResetFences) \
  X(vkResetQueryPool) \
  X(vkUnmapMemory) \
  X(vkUpdateDescriptorSets) \
  X(vkWaitForFences)

namespace gpu::vulkan {

#define GPU_VULKAN_DECLARE(name) extern PFN_##name name;
GPU_VULKAN_ENTRY_POINTS(GPU_VULKAN_DECLARE)
#undef GPU_VULKAN_DECLARE

// Opens the loader and finds every entry point once; false when either fails.
bool load_vulkan();

using namespace gpu::detail;

// The conversions to Vulkan's values, and its results in words.
std::string vk_text(VkResult r);
bool out_of_memory(VkResult r);
VkFormat vk_format(TextureFormat f);
std::optional<TextureFormat> from_vk_format(VkFormat f);
VkFormat vk_vertex_format(VertexFormat f);
VkBlendFactor vk_blend(BlendFactor f);
VkBlendOp vk_blend_op(BlendOperation op);
VkSamplerAddressMode vk_address(AddressMode m);
VkShaderStageFlags vk_stages(std::uint32_t visibility);

inline constexpr VkShaderStageFlags IMMEDIATE_STAGES =
    VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;

struct InstanceCtx {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  std::mutex messages_mutex;
  std::vector<std::string> messages;
  ~InstanceCtx() {
    if (messenger) {
      auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
      if (destroy) destroy(instance, messenger, nullptr);
    }
    if (instance) vkDestroyInstance(instance, nullptr);
  }
};

// The device, shared by every object made from it so it goes last.
struct DeviceCtx {
  std::shared_ptr<InstanceCtx> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t family = 0;
  VkPhysicalDeviceMemoryProperties memory{};
  VkDeviceSize max_allocation = 0;
  std::mutex queue_mutex;  // the queue and the command pool
  VkCommandPool pool = VK_NULL_HANDLE;
  // Every pipeline of the device goes through it; the driver synchronises it itself.
  VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
  ~DeviceCtx() {
    if (pipeline_cache) vkDestroyPipelineCache(device, pipeline_cache, nullptr);
    if (pool) vkDestroyCommandPool(device, pool, nullptr);
    if (device) vkDestroyDevice(device, nullptr);
  }
};

class VkBufferImpl : public BufferBase {
 public:
  VkBufferImpl(std::shared_ptr<DeviceBase> device, const BufferDescriptor& d, std::shared_ptr<DeviceCtx> ctx)
      : BufferBase(std::move(device), d, true), ctx(std::move(ctx)) {}
  ~VkBufferImpl() override {
    if (mapped) vkUnmapMemory(ctx->device, memory);
    if (buffer) vkDestroyBuffer(ctx->device, buffer, nullptr);
    if (memory) vkFreeMemory(ctx->device, memory, nullptr);
    count_memory(-static_cast<std::int64_t>(bytes));
  }
  std::byte* host_memory() override { return static_cast<std::byte*>(mapped); }
  std::shared_ptr<DeviceCtx> ctx;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize bytes = 0;
  void* mapped = nullptr;
};

class VkTextureImpl : public TextureBase {
 public:
  VkTextureImpl(std::shared_ptr<DeviceBase> device, const TextureDescriptor& d, std::shared_ptr<DeviceCtx> ctx)
      : TextureBase(std::move(device), d, true), ctx(std::move(ctx)), layouts(d.mip_level_count, VK_IMAGE_LAYOUT_UNDEFINED) {}
  ~VkTextureImpl() override {
    if (owned && image) vkDestroyImage(ctx->device, image, nullptr);
    if (memory) vkFreeMemory(ctx->device, memory, nullptr);
    count_memory(-static_cast<std::int64_t>(bytes));
  }
  std::shared_ptr<DeviceCtx> ctx;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize bytes = 0;
  bool owned = true;
  std::vector<VkImageLayout> layouts;  // per mip, as the recorded work leaves them
};

// An object of the device's that owns one driver handle, destroyed with `Destroy` when the
// object goes; it keeps the device's context alive until then.
template <class Base, class Handle, auto& Destroy>
class VkObject : public Base {
 public:
  template <class... Args>
  explicit VkObject(std::shared_ptr<DeviceCtx> ctx, Args&&... args)
      : Base(std::forward<Args>(args)..., true), ctx(std::move(ctx)) {}
  ~VkObject() override {
    if (handle) Destroy(ctx->device, handle, nullptr);
  }
  std::shared_ptr<DeviceCtx> ctx;
  Handle handle = VK_NULL_HANDLE;
};

using VkViewImpl = VkObject<TextureViewBase, VkImageView, vkDestroyImageView>;
using VkSamplerImpl = VkObject<SamplerBase, VkSampler, vkDestroySampler>;
using VkQuerySetImpl = VkObject<QuerySetBase, VkQueryPool, vkDestroyQueryPool>;
using VkBindGroupLayoutImpl = VkObject<BindGroupLayoutBase, VkDescriptorSetLayout, vkDestroyDescriptorSetLayout>;
using VkPipelineLayoutImpl = VkObject<PipelineLayoutBase, VkPipelineLayout, vkDestroyPipelineLayout>;
using VkRenderPipelineImpl = VkObject<RenderPipelineBase, VkPipeline, vkDestroyPipeline>;
using VkComputePipelineImpl = VkObject<ComputePipelineBase, VkPipeline, vkDestroyPipeline>;

// A bind group owns the pool its one set comes from.
class VkBindGroupImpl : public VkObject<BindGroupBase, VkDescriptorPool, vkDestroyDescriptorPool> {
 public:
  using VkObject::VkObject;
  VkDescriptorSet set = VK_NULL_HANDLE;
};

class VkShaderModuleImpl : public ShaderModuleBase {
 public:
  VkShaderModuleImpl(const ShaderModuleDescriptor& d, std::shared_ptr<DeviceCtx> ctx)
      : ShaderModuleBase(d, true), ctx(std::move(ctx)) {
    // The units' words are the caller's; keep a copy so the spans stay good.
    for (auto& u : descriptor.units) {
      words.emplace_back(u.words.begin(), u.words.end());
      u.words = words.back();
      u.glsl = {};
    }
  }
  ~VkShaderModuleImpl() override {
    for (auto m : modules)
      if (m) vkDestroyShaderModule(ctx->device, m, nullptr);
  }
  VkShaderModule module_for(const ShaderUnit* unit) const {
    for (std::size_t i = 0; i < descriptor.units.size(); ++i)
      if (&descriptor.units[i] == unit) return modules[i];
    return VK_NULL_HANDLE;
  }
  std::shared_ptr<DeviceCtx> ctx;
  std::deque<std::vector<std::uint32_t>> words;
  std::vector<VkShaderModule> modules;
};

inline VkBuffer vkbuf(const std::shared_ptr<BufferBase>& b) { return static_cast<VkBufferImpl&>(*b).buffer; }
inline VkTextureImpl& vktex(TextureBase& t) { return static_cast<VkTextureImpl&>(t); }
inline VkPipelineLayout vklayout(PipelineLayoutBase& l) { return static_cast<VkPipelineLayoutImpl&>(l).handle; }

// Records the backend's commands into a command buffer, each behind a full barrier.
struct Recorder {
  VkCommandBuffer cb;

  void barrier();
  void host_barrier();
  // Moves mip levels to a layout, with a full barrier.
  void layout(VkTextureImpl& t, std::uint32_t base_mip, std::uint32_t mips, VkImageLayout to);
  void run(const Command& command);

  // Binds what a draw or dispatch needs: the groups of the pipeline's layout and immediates.
  struct Bindings {
    std::vector<const SetBindGroupCmd*> groups;
    std::vector<std::byte> immediates;
  };
  static VkBufferImageCopy region(const BufferSide& b, const TextureSide& t, const Extent3d& size);
  static VkClearValue clear_value(TextureFormat format, const Color& c);
  void reset_queries(const std::optional<TimestampsRecord>& t);
  void stamp(const std::optional<TimestampsRecord>& t, bool beginning);
  void bind_for(VkPipelineBindPoint point, PipelineLayoutBase& layout, const Bindings& b);
  void sampled_textures(const std::vector<const SetBindGroupCmd*>& groups);
  void render_pass(const RenderPassCmd& pass);
  void compute_pass(const ComputePassCmd& pass);
};

// A device of this backend on the context `request_device` made.
std::shared_ptr<Device> make_device(DeviceDescriptor d, AdapterInfo info, std::shared_ptr<DeviceCtx> ctx, float period);
// The context of a device of this backend; null for any other device.
std::shared_ptr<DeviceCtx> device_ctx(Device& device);
// The physical device of an adapter of this backend; null for any other adapter.
VkPhysicalDevice physical_of(const Adapter& adapter);
// A surface on an X11 window.
std::expected<std::shared_ptr<Surface>, std::string> make_window_surface(const std::shared_ptr<InstanceCtx>& ctx,
                                                                         const SurfaceTarget& target);
// The Vulkan surface of a window surface of this backend; null for any other surface.
VkSurfaceKHR window_surface_handle(const Surface& surface);

}  // namespace gpu::vulkan
