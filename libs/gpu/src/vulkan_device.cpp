// The stock implementation on Vulkan 1.3: every call is checked by the shared rules first, so
// only valid work reaches the driver; layouts are tracked per mip level and every command is
// fenced by a full barrier (simple and always correct for the small workloads drawn here).
#include <gpu/vulkan.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <dlfcn.h>

#include <mutex>

// The loader is opened when the first instance is made, not with the program: a process that
// never draws maps no Vulkan library at all. Its entry points live here under their own names.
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

namespace {

#define GPU_VULKAN_DECLARE(name) PFN_##name name = nullptr;
GPU_VULKAN_ENTRY_POINTS(GPU_VULKAN_DECLARE)
#undef GPU_VULKAN_DECLARE

// Opens the loader and finds every entry point once; false when either fails.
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

}  // namespace

#include <base/overloaded.hpp>
#include <fmt/format.h>

#include "commands.hpp"
#include "offscreen.hpp"
#include "spirv.hpp"

namespace gpu::vulkan {
namespace {

using namespace gpu::detail;

std::string vk_text(VkResult r) {
  switch (r) {
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    default: return fmt::format("VkResult {}", static_cast<int>(r));
  }
}

bool out_of_memory(VkResult r) {
  return r == VK_ERROR_OUT_OF_HOST_MEMORY || r == VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

VkFormat vk_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm: return VK_FORMAT_R8_UNORM;
    case TextureFormat::R8Snorm: return VK_FORMAT_R8_SNORM;
    case TextureFormat::R8Uint: return VK_FORMAT_R8_UINT;
    case TextureFormat::R8Sint: return VK_FORMAT_R8_SINT;
    case TextureFormat::R16Uint: return VK_FORMAT_R16_UINT;
    case TextureFormat::R16Sint: return VK_FORMAT_R16_SINT;
    case TextureFormat::R16Float: return VK_FORMAT_R16_SFLOAT;
    case TextureFormat::Rg8Unorm: return VK_FORMAT_R8G8_UNORM;
    case TextureFormat::Rg8Snorm: return VK_FORMAT_R8G8_SNORM;
    case TextureFormat::Rg8Uint: return VK_FORMAT_R8G8_UINT;
    case TextureFormat::Rg8Sint: return VK_FORMAT_R8G8_SINT;
    case TextureFormat::R32Uint: return VK_FORMAT_R32_UINT;
    case TextureFormat::R32Sint: return VK_FORMAT_R32_SINT;
    case TextureFormat::R32Float: return VK_FORMAT_R32_SFLOAT;
    case TextureFormat::Rg16Uint: return VK_FORMAT_R16G16_UINT;
    case TextureFormat::Rg16Sint: return VK_FORMAT_R16G16_SINT;
    case TextureFormat::Rg16Float: return VK_FORMAT_R16G16_SFLOAT;
    case TextureFormat::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::Rgba8UnormSrgb: return VK_FORMAT_R8G8B8A8_SRGB;
    case TextureFormat::Rgba8Snorm: return VK_FORMAT_R8G8B8A8_SNORM;
    case TextureFormat::Rgba8Uint: return VK_FORMAT_R8G8B8A8_UINT;
    case TextureFormat::Rgba8Sint: return VK_FORMAT_R8G8B8A8_SINT;
    case TextureFormat::Bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
    case TextureFormat::Bgra8UnormSrgb: return VK_FORMAT_B8G8R8A8_SRGB;
    case TextureFormat::Rgb10a2Unorm: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case TextureFormat::Rg11b10Ufloat: return VK_FORMAT_B10G11R11_UFLOAT_PACK32;
    case TextureFormat::Rgb9e5Ufloat: return VK_FORMAT_E5B9G9R9_UFLOAT_PACK32;
    case TextureFormat::Rg32Uint: return VK_FORMAT_R32G32_UINT;
    case TextureFormat::Rg32Sint: return VK_FORMAT_R32G32_SINT;
    case TextureFormat::Rg32Float: return VK_FORMAT_R32G32_SFLOAT;
    case TextureFormat::Rgba16Uint: return VK_FORMAT_R16G16B16A16_UINT;
    case TextureFormat::Rgba16Sint: return VK_FORMAT_R16G16B16A16_SINT;
    case TextureFormat::Rgba16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case TextureFormat::Rgba32Uint: return VK_FORMAT_R32G32B32A32_UINT;
    case TextureFormat::Rgba32Sint: return VK_FORMAT_R32G32B32A32_SINT;
    case TextureFormat::Rgba32Float: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case TextureFormat::Bc1RgbaUnorm: return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case TextureFormat::Bc1RgbaUnormSrgb: return VK_FORMAT_BC1_RGBA_SRGB_BLOCK;
    case TextureFormat::Bc2RgbaUnorm: return VK_FORMAT_BC2_UNORM_BLOCK;
    case TextureFormat::Bc2RgbaUnormSrgb: return VK_FORMAT_BC2_SRGB_BLOCK;
    case TextureFormat::Bc3RgbaUnorm: return VK_FORMAT_BC3_UNORM_BLOCK;
    case TextureFormat::Bc3RgbaUnormSrgb: return VK_FORMAT_BC3_SRGB_BLOCK;
    case TextureFormat::Bc4RUnorm: return VK_FORMAT_BC4_UNORM_BLOCK;
    case TextureFormat::Bc4RSnorm: return VK_FORMAT_BC4_SNORM_BLOCK;
    case TextureFormat::Bc5RgUnorm: return VK_FORMAT_BC5_UNORM_BLOCK;
    case TextureFormat::Bc5RgSnorm: return VK_FORMAT_BC5_SNORM_BLOCK;
    case TextureFormat::Bc6hRgbUfloat: return VK_FORMAT_BC6H_UFLOAT_BLOCK;
    case TextureFormat::Bc6hRgbFloat: return VK_FORMAT_BC6H_SFLOAT_BLOCK;
    case TextureFormat::Bc7RgbaUnorm: return VK_FORMAT_BC7_UNORM_BLOCK;
    case TextureFormat::Bc7RgbaUnormSrgb: return VK_FORMAT_BC7_SRGB_BLOCK;
    case TextureFormat::Etc2Rgb8Unorm: return VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK;
    case TextureFormat::Etc2Rgb8UnormSrgb: return VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK;
    case TextureFormat::Etc2Rgb8A1Unorm: return VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK;
    case TextureFormat::Etc2Rgb8A1UnormSrgb: return VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK;
    case TextureFormat::Etc2Rgba8Unorm: return VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK;
    case TextureFormat::Etc2Rgba8UnormSrgb: return VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK;
    case TextureFormat::EacR11Unorm: return VK_FORMAT_EAC_R11_UNORM_BLOCK;
    case TextureFormat::EacR11Snorm: return VK_FORMAT_EAC_R11_SNORM_BLOCK;
    case TextureFormat::EacRg11Unorm: return VK_FORMAT_EAC_R11G11_UNORM_BLOCK;
    case TextureFormat::EacRg11Snorm: return VK_FORMAT_EAC_R11G11_SNORM_BLOCK;
    case TextureFormat::Astc4x4Unorm: return VK_FORMAT_ASTC_4x4_UNORM_BLOCK;
    case TextureFormat::Astc4x4UnormSrgb: return VK_FORMAT_ASTC_4x4_SRGB_BLOCK;
  }
  return VK_FORMAT_UNDEFINED;
}

VkFormat vk_vertex_format(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32: return VK_FORMAT_R32_SFLOAT;
    case VertexFormat::Float32x2: return VK_FORMAT_R32G32_SFLOAT;
    case VertexFormat::Float32x3: return VK_FORMAT_R32G32B32_SFLOAT;
    case VertexFormat::Float32x4: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case VertexFormat::Uint32: return VK_FORMAT_R32_UINT;
    case VertexFormat::Uint32x2: return VK_FORMAT_R32G32_UINT;
    case VertexFormat::Uint32x4: return VK_FORMAT_R32G32B32A32_UINT;
    case VertexFormat::Sint32: return VK_FORMAT_R32_SINT;
    case VertexFormat::Unorm8x4: return VK_FORMAT_R8G8B8A8_UNORM;
    case VertexFormat::Uint8x4: return VK_FORMAT_R8G8B8A8_UINT;
    case VertexFormat::Float16x2: return VK_FORMAT_R16G16_SFLOAT;
    case VertexFormat::Float16x4: return VK_FORMAT_R16G16B16A16_SFLOAT;
  }
  return VK_FORMAT_UNDEFINED;
}

VkBlendFactor vk_blend(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One: return VK_BLEND_FACTOR_ONE;
    case BlendFactor::Src: return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case BlendFactor::SrcAlphaSaturated: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case BlendFactor::Constant: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case BlendFactor::OneMinusConstant: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    case BlendFactor::Src1: return VK_BLEND_FACTOR_SRC1_COLOR;
    case BlendFactor::OneMinusSrc1: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case BlendFactor::Src1Alpha: return VK_BLEND_FACTOR_SRC1_ALPHA;
    case BlendFactor::OneMinusSrc1Alpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
  }
  return VK_BLEND_FACTOR_ONE;
}

VkBlendOp vk_blend_op(BlendOperation op) {
  switch (op) {
    case BlendOperation::Add: return VK_BLEND_OP_ADD;
    case BlendOperation::Subtract: return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min: return VK_BLEND_OP_MIN;
    case BlendOperation::Max: return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

VkSamplerAddressMode vk_address(AddressMode m) {
  switch (m) {
    case AddressMode::ClampToEdge: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
  }
  return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

VkShaderStageFlags vk_stages(std::uint32_t visibility) {
  VkShaderStageFlags f = 0;
  if (visibility & shader_stage::VERTEX) f |= VK_SHADER_STAGE_VERTEX_BIT;
  if (visibility & shader_stage::FRAGMENT) f |= VK_SHADER_STAGE_FRAGMENT_BIT;
  if (visibility & shader_stage::COMPUTE) f |= VK_SHADER_STAGE_COMPUTE_BIT;
  return f;
}

constexpr VkShaderStageFlags IMMEDIATE_STAGES =
    VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;

// ---- instance ----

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

VKAPI_ATTR VkBool32 VKAPI_CALL on_validation(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                             VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) return VK_FALSE;
  auto* ctx = static_cast<InstanceCtx*>(user);
  std::lock_guard lock(ctx->messages_mutex);
  ctx->messages.emplace_back(data->pMessage ? data->pMessage : "");
  return VK_FALSE;
}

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

// An allocation that fits: host-visible and coherent first (lavapipe has only such memory).
std::expected<VkDeviceMemory, std::string> allocate(DeviceCtx& ctx, VkMemoryRequirements req,
                                                    bool& host_visible, bool& oom) {
  oom = false;
  std::optional<std::uint32_t> chosen;
  const VkMemoryPropertyFlags wanted[] = {
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
  for (auto flags : wanted) {
    for (std::uint32_t i = 0; i < ctx.memory.memoryTypeCount && !chosen; ++i)
      if ((req.memoryTypeBits & (1u << i)) && (ctx.memory.memoryTypes[i].propertyFlags & flags) == flags)
        chosen = i;
    if (chosen) break;
  }
  if (!chosen) return std::unexpected(std::string("no memory type fits"));
  const auto heap = ctx.memory.memoryHeaps[ctx.memory.memoryTypes[*chosen].heapIndex].size;
  if (req.size > heap || (ctx.max_allocation && req.size > ctx.max_allocation)) {
    oom = true;
    return std::unexpected(fmt::format("{} bytes are beyond the memory heap ({} bytes, at most {} at once)",
                                       req.size, heap, ctx.max_allocation));
  }
  host_visible = ctx.memory.memoryTypes[*chosen].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
  VkMemoryAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  info.allocationSize = req.size;
  info.memoryTypeIndex = *chosen;
  VkDeviceMemory memory;
  if (auto r = vkAllocateMemory(ctx.device, &info, nullptr, &memory); r != VK_SUCCESS) {
    oom = out_of_memory(r);
    return std::unexpected(fmt::format("allocating {} bytes failed: {}", req.size, vk_text(r)));
  }
  return memory;
}

// ---- resources ----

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

VkBuffer vkbuf(const std::shared_ptr<BufferBase>& b) { return static_cast<VkBufferImpl&>(*b).buffer; }
VkTextureImpl& vktex(TextureBase& t) { return static_cast<VkTextureImpl&>(t); }
VkPipelineLayout vklayout(PipelineLayoutBase& l) { return static_cast<VkPipelineLayoutImpl&>(l).handle; }

// Specialization data of a stage: the named constants as the unit declares them.
struct Specialization {
  std::vector<VkSpecializationMapEntry> entries;
  std::vector<std::uint32_t> data;
  VkSpecializationInfo info{};
  const VkSpecializationInfo* make(const ShaderUnit& unit, const std::vector<ConstantEntry>& constants) {
    const auto known = spec_constants(unit.words);
    for (const auto& c : constants)
      for (const auto& k : known)
        if (k.name == c.name) {
          entries.push_back({k.id, static_cast<std::uint32_t>(data.size() * 4), 4});
          data.push_back(spec_value(k.type, c.value).value_or(0));  // checked at creation
        }
    if (entries.empty()) return nullptr;
    info.mapEntryCount = static_cast<std::uint32_t>(entries.size());
    info.pMapEntries = entries.data();
    info.dataSize = data.size() * 4;
    info.pData = data.data();
    return &info;
  }
};

// ---- recording commands ----

struct Recorder {
  VkCommandBuffer cb;

  void barrier() {
    VkMemoryBarrier2 m{};
    m.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
    m.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    m.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    m.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    m.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    VkDependencyInfo dep{};
    dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &m;
    vkCmdPipelineBarrier2(cb, &dep);
  }
  void host_barrier() {
    VkMemoryBarrier2 m{};
    m.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
    m.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    m.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    m.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    m.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT | VK_ACCESS_2_HOST_WRITE_BIT;
    VkDependencyInfo dep{};
    dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &m;
    vkCmdPipelineBarrier2(cb, &dep);
  }
  // Moves mip levels to a layout, with a full barrier.
  void layout(VkTextureImpl& t, std::uint32_t base_mip, std::uint32_t mips, VkImageLayout to) {
    std::vector<VkImageMemoryBarrier2> barriers;
    for (std::uint32_t mip = base_mip; mip < base_mip + mips; ++mip) {
      if (t.layouts[mip] == to) continue;
      VkImageMemoryBarrier2 b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
      b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
      b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
      b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
      b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
      b.oldLayout = t.layouts[mip];
      b.newLayout = to;
      b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      b.image = t.image;
      b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, mip, 1, 0, 1};
      barriers.push_back(b);
      t.layouts[mip] = to;
    }
    if (barriers.empty()) return;
    VkDependencyInfo dep{};
    dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dep.imageMemoryBarrierCount = static_cast<std::uint32_t>(barriers.size());
    dep.pImageMemoryBarriers = barriers.data();
    vkCmdPipelineBarrier2(cb, &dep);
  }

  static VkBufferImageCopy region(const BufferSide& b, const TextureSide& t, const Extent3d& size) {
    VkBufferImageCopy r{};
    r.bufferOffset = b.offset;
    const auto texel = block_copy_size(t.texture->format()).value_or(4);
    const auto block = block_dimension(t.texture->format());
    r.bufferRowLength = b.bytes_per_row / texel * block;
    r.bufferImageHeight = b.rows_per_image * block;
    r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, t.mip_level, 0, 1};
    r.imageOffset = {static_cast<std::int32_t>(t.origin.x), static_cast<std::int32_t>(t.origin.y), 0};
    r.imageExtent = {size.width, size.height, 1};
    return r;
  }

  void reset_queries(const std::optional<TimestampsRecord>& t) {
    if (!t) return;
    auto pool = static_cast<VkQuerySetImpl&>(*t->query_set).handle;
    for (auto i : {t->beginning, t->end})
      if (i) vkCmdResetQueryPool(cb, pool, *i, 1);
  }
  void stamp(const std::optional<TimestampsRecord>& t, bool beginning) {
    if (!t) return;
    const auto i = beginning ? t->beginning : t->end;
    if (i) vkCmdWriteTimestamp2(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, static_cast<VkQuerySetImpl&>(*t->query_set).handle, *i);
  }

  // Binds what a draw or dispatch needs: the groups of the pipeline's layout and immediates.
  struct Bindings {
    std::vector<const SetBindGroupCmd*> groups;
    std::vector<std::byte> immediates;
  };
  void bind_for(VkPipelineBindPoint point, PipelineLayoutBase& layout, const Bindings& b) {
    for (std::size_t i = 0; i < layout.descriptor.bind_group_layouts.size(); ++i) {
      const auto* g = b.groups[i];
      auto set = static_cast<VkBindGroupImpl&>(*g->group).set;
      vkCmdBindDescriptorSets(cb, point, vklayout(layout), static_cast<std::uint32_t>(i), 1, &set,
                              static_cast<std::uint32_t>(g->offsets.size()), g->offsets.data());
    }
    if (layout.descriptor.immediate_size)
      vkCmdPushConstants(cb, vklayout(layout), IMMEDIATE_STAGES, 0, layout.descriptor.immediate_size,
                         b.immediates.data());
  }

  void sampled_textures(const std::vector<const SetBindGroupCmd*>& groups) {
    for (const auto* g : groups)
      for (const auto& e : g->group->descriptor.entries)
        if (e.texture_view) {
          auto& view = static_cast<TextureViewBase&>(*e.texture_view);
          layout(vktex(view.base()), view.descriptor().base_mip_level, *view.descriptor().mip_level_count,
                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        }
  }

  void run(const Command& command) {
    barrier();
    std::visit(base::Overloaded{
        [&](const CopyBufferToBufferCmd& c) {
          VkBufferCopy r{c.source_offset, c.destination_offset, c.size};
          if (c.size) vkCmdCopyBuffer(cb, vkbuf(c.source), vkbuf(c.destination), 1, &r);
        },
        [&](const CopyBufferToTextureCmd& c) {
          auto& t = vktex(*c.destination.texture);
          layout(t, c.destination.mip_level, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
          auto r = region(c.source, c.destination, c.size);
          if (c.size.width && c.size.height)
            vkCmdCopyBufferToImage(cb, vkbuf(c.source.buffer), t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r);
        },
        [&](const CopyTextureToBufferCmd& c) {
          auto& t = vktex(*c.source.texture);
          layout(t, c.source.mip_level, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
          auto r = region(c.destination, c.source, c.size);
          if (c.size.width && c.size.height)
            vkCmdCopyImageToBuffer(cb, t.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, vkbuf(c.destination.buffer), 1, &r);
        },
        [&](const CopyTextureToTextureCmd& c) {
          auto& s = vktex(*c.source.texture);
          auto& d = vktex(*c.destination.texture);
          layout(s, c.source.mip_level, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
          layout(d, c.destination.mip_level, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
          VkImageCopy r{};
          r.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, c.source.mip_level, 0, 1};
          r.srcOffset = {static_cast<std::int32_t>(c.source.origin.x), static_cast<std::int32_t>(c.source.origin.y), 0};
          r.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, c.destination.mip_level, 0, 1};
          r.dstOffset = {static_cast<std::int32_t>(c.destination.origin.x), static_cast<std::int32_t>(c.destination.origin.y), 0};
          r.extent = {c.size.width, c.size.height, 1};
          if (c.size.width && c.size.height)
            vkCmdCopyImage(cb, s.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, d.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r);
        },
        [&](const ClearBufferCmd& c) {
          if (c.size) vkCmdFillBuffer(cb, vkbuf(c.buffer), c.offset, c.size, 0);
        },
        [&](const ResolveQuerySetCmd& c) {
          vkCmdCopyQueryPoolResults(cb, static_cast<VkQuerySetImpl&>(*c.query_set).handle, c.first, c.count,
                                    vkbuf(c.destination), c.offset, 8, VK_QUERY_RESULT_64_BIT);
        },
        [&](const RenderPassCmd& pass) { render_pass(pass); },
        [&](const ComputePassCmd& pass) { compute_pass(pass); },
    }, command);
  }

  static VkClearValue clear_value(TextureFormat format, const Color& c) {
    VkClearValue v{};
    const auto name = format_name(format);
    if (name.ends_with("Uint")) {
      v.color.uint32[0] = static_cast<std::uint32_t>(c.r);
      v.color.uint32[1] = static_cast<std::uint32_t>(c.g);
      v.color.uint32[2] = static_cast<std::uint32_t>(c.b);
      v.color.uint32[3] = static_cast<std::uint32_t>(c.a);
    } else if (name.ends_with("Sint")) {
      v.color.int32[0] = static_cast<std::int32_t>(c.r);
      v.color.int32[1] = static_cast<std::int32_t>(c.g);
      v.color.int32[2] = static_cast<std::int32_t>(c.b);
      v.color.int32[3] = static_cast<std::int32_t>(c.a);
    } else {
      v.color.float32[0] = static_cast<float>(c.r);
      v.color.float32[1] = static_cast<float>(c.g);
      v.color.float32[2] = static_cast<float>(c.b);
      v.color.float32[3] = static_cast<float>(c.a);
    }
    return v;
  }

  void render_pass(const RenderPassCmd& pass) {
    std::vector<const SetBindGroupCmd*> all_groups;
    for (const auto& c : pass.commands)
      if (auto* g = std::get_if<SetBindGroupCmd>(&c)) all_groups.push_back(g);
    sampled_textures(all_groups);
    reset_queries(pass.timestamps);
    std::vector<VkRenderingAttachmentInfo> attachments;
    for (const auto& a : pass.attachments) {
      auto& view = static_cast<VkViewImpl&>(*a.view);
      layout(vktex(view.base()), view.descriptor().base_mip_level, 1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
      VkRenderingAttachmentInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
      info.imageView = view.handle;
      info.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      info.loadOp = a.load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
      info.storeOp = a.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
      info.clearValue = clear_value(view.format(), a.clear_value);
      attachments.push_back(info);
    }
    barrier();
    stamp(pass.timestamps, true);
    VkRenderingInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    info.renderArea = {{0, 0}, {pass.width, pass.height}};
    info.layerCount = 1;
    info.colorAttachmentCount = static_cast<std::uint32_t>(attachments.size());
    info.pColorAttachments = attachments.data();
    vkCmdBeginRendering(cb, &info);
    // WebGPU's clip space has y up: a viewport of negative height flips it.
    VkViewport viewport{0, float(pass.height), float(pass.width), -float(pass.height), 0, 1};
    VkRect2D scissor{{0, 0}, {pass.width, pass.height}};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
    const float zero[4] = {0, 0, 0, 0};
    vkCmdSetBlendConstants(cb, zero);
    Bindings bindings;
    std::shared_ptr<RenderPipelineBase> pipeline;
    bindings.immediates.resize(256);
    bindings.groups.resize(8, nullptr);
    for (const auto& c : pass.commands)
      std::visit(base::Overloaded{
          [&](const SetRenderPipelineCmd& s) {
            pipeline = s.pipeline;
            vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, static_cast<VkRenderPipelineImpl&>(*pipeline).handle);
          },
          [&](const SetBindGroupCmd& s) { bindings.groups[s.index] = &s; },
          [&](const SetVertexBufferCmd& s) {
            VkBuffer b = vkbuf(s.buffer);
            VkDeviceSize offset = s.offset, size = s.size;
            vkCmdBindVertexBuffers2(cb, s.slot, 1, &b, &offset, &size, nullptr);
          },
          [&](const SetIndexBufferCmd& s) {
            vkCmdBindIndexBuffer(cb, vkbuf(s.buffer), s.offset,
                                 s.format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
          },
          [&](const SetViewportCmd& s) {
            VkViewport v{s.x, s.y + s.height, s.width, -s.height, s.min_depth, s.max_depth};
            vkCmdSetViewport(cb, 0, 1, &v);
          },
          [&](const SetScissorCmd& s) {
            VkRect2D r{{static_cast<std::int32_t>(s.x), static_cast<std::int32_t>(s.y)}, {s.width, s.height}};
            vkCmdSetScissor(cb, 0, 1, &r);
          },
          [&](const SetBlendConstantCmd& s) {
            const float c[4] = {float(s.color.r), float(s.color.g), float(s.color.b), float(s.color.a)};
            vkCmdSetBlendConstants(cb, c);
          },
          [&](const SetImmediatesCmd& s) {
            std::memcpy(bindings.immediates.data() + s.offset, s.data.data(), s.data.size());
          },
          [&](const ClearRectCmd& s) {
            std::vector<VkClearAttachment> clears;
            for (std::uint32_t i = 0; i < pass.attachments.size(); ++i)
              clears.push_back({VK_IMAGE_ASPECT_COLOR_BIT, i, clear_value(pass.attachments[i].view->format(), s.color)});
            VkClearRect rect{{{static_cast<std::int32_t>(s.x), static_cast<std::int32_t>(s.y)}, {s.width, s.height}}, 0, 1};
            vkCmdClearAttachments(cb, static_cast<std::uint32_t>(clears.size()), clears.data(), 1, &rect);
          },
          [&](const DrawCmd& s) {
            bind_for(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->layout(), bindings);
            vkCmdDraw(cb, s.vertex_count, s.instance_count, s.first_vertex, s.first_instance);
          },
          [&](const DrawIndexedCmd& s) {
            bind_for(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->layout(), bindings);
            vkCmdDrawIndexed(cb, s.index_count, s.instance_count, s.first_index, s.base_vertex, s.first_instance);
          },
      }, c);
    vkCmdEndRendering(cb);
    stamp(pass.timestamps, false);
  }

  void compute_pass(const ComputePassCmd& pass) {
    std::vector<const SetBindGroupCmd*> all_groups;
    for (const auto& c : pass.commands)
      if (auto* g = std::get_if<SetBindGroupCmd>(&c)) all_groups.push_back(g);
    sampled_textures(all_groups);
    reset_queries(pass.timestamps);
    barrier();
    stamp(pass.timestamps, true);
    Bindings bindings;
    bindings.immediates.resize(256);
    bindings.groups.resize(8, nullptr);
    std::shared_ptr<ComputePipelineBase> pipeline;
    for (const auto& c : pass.commands)
      std::visit(base::Overloaded{
          [&](const SetComputePipelineCmd& s) {
            pipeline = s.pipeline;
            vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, static_cast<VkComputePipelineImpl&>(*pipeline).handle);
          },
          [&](const SetBindGroupCmd& s) { bindings.groups[s.index] = &s; },
          [&](const SetImmediatesCmd& s) {
            std::memcpy(bindings.immediates.data() + s.offset, s.data.data(), s.data.size());
          },
          [&](const DispatchCmd& s) {
            bind_for(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->layout(), bindings);
            vkCmdDispatch(cb, s.x, s.y, s.z);
            barrier();
          },
      }, c);
    stamp(pass.timestamps, false);
  }
};

// ---- device ----

class VkDeviceImpl : public DeviceBase {
 public:
  VkDeviceImpl(DeviceDescriptor d, AdapterInfo info, std::shared_ptr<DeviceCtx> ctx, float period)
      : DeviceBase(std::move(d), std::move(info)), ctx_(std::move(ctx)), period_(period) {}
  ~VkDeviceImpl() override {
    vkDeviceWaitIdle(ctx_->device);
    release_all();
  }

  std::vector<std::byte> pipeline_cache_data() const override {
    if (!ctx_->pipeline_cache) return {};
    std::size_t size = 0;
    if (vkGetPipelineCacheData(ctx_->device, ctx_->pipeline_cache, &size, nullptr) != VK_SUCCESS) return {};
    std::vector<std::byte> out(size);
    // The cache may grow between the two calls: then it answers incomplete and nothing is kept.
    if (vkGetPipelineCacheData(ctx_->device, ctx_->pipeline_cache, &size, out.data()) != VK_SUCCESS) return {};
    out.resize(size);
    return out;
  }

  Made<BufferBase> backend_buffer(const BufferDescriptor& d) override { return make_buffer(d, true); }

  // Buffers start zeroed. What the host can see is cleared here; what only the GPU reads is
  // cleared on the queue ahead of the next submission, where first touching fresh memory
  // costs the caller nothing. `zero` false: the caller writes every byte before anything reads.
  Made<BufferBase> make_buffer(const BufferDescriptor& d, bool zero) {
    auto b = std::make_shared<VkBufferImpl>(self(), d, ctx_);
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = std::max<std::uint64_t>(4, (d.size + 3) / 4 * 4);
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (d.usage & buffer_usage::INDEX) info.usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (d.usage & buffer_usage::VERTEX) info.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (d.usage & buffer_usage::UNIFORM) info.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (d.usage & buffer_usage::STORAGE) info.usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (d.usage & buffer_usage::INDIRECT) info.usage |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    const char* call = "Device::create_buffer";
    if (auto r = vkCreateBuffer(ctx_->device, &info, nullptr, &b->buffer); r != VK_SUCCESS)
      return fail(r, call, d.label, "creating the buffer");
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(ctx_->device, b->buffer, &req);
    bool host = false, oom = false;
    auto memory = allocate(*ctx_, req, host, oom);
    if (!memory)
      return std::unexpected(make_error(oom ? ErrorFilter::OutOfMemory : ErrorFilter::Internal, call, d.label, memory.error()));
    b->memory = *memory;
    b->bytes = req.size;
    count_memory(static_cast<std::int64_t>(req.size));
    vkBindBufferMemory(ctx_->device, b->buffer, b->memory, 0);
    if (host) {
      if (auto r = vkMapMemory(ctx_->device, b->memory, 0, VK_WHOLE_SIZE, 0, &b->mapped); r != VK_SUCCESS)
        return fail(r, call, d.label, "mapping the buffer");
    }
    const bool host_access = d.mapped_at_creation || (d.usage & (buffer_usage::MAP_READ | buffer_usage::MAP_WRITE));
    if (host_access && !host)
      return std::unexpected(make_error(ErrorFilter::Internal, call, d.label, "no host-visible memory for a mapped buffer"));
    if (host_access) {
      if (zero) std::memset(b->mapped, 0, d.size);
    } else {
      std::lock_guard lock(ctx_->queue_mutex);
      unzeroed_.push_back(b);
    }
    return b;
  }

  Made<TextureBase> backend_texture(const TextureDescriptor& d) override {
    const char* call = "Device::create_texture";
    const auto format = vk_format(d.format);
    VkFormatProperties props;
    vkGetPhysicalDeviceFormatProperties(ctx_->physical, format, &props);
    const auto have = props.optimalTilingFeatures;
    VkFormatFeatureFlags need = VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    if (d.usage & texture_usage::TEXTURE_BINDING) need |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    if (d.usage & texture_usage::STORAGE_BINDING) need |= VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
    if (d.usage & texture_usage::RENDER_ATTACHMENT) need |= VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    if ((have & need) != need)
      return std::unexpected(make_error(ErrorFilter::Validation, call, d.label,
                                        fmt::format("format {} does not serve the usage {:#x} here", format_name(d.format), d.usage)));
    auto t = std::make_shared<VkTextureImpl>(self(), d, ctx_);
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    std::vector<VkFormat> view_formats{format};
    for (auto f : d.view_formats)
      if (vk_format(f) != format) view_formats.push_back(vk_format(f));
    VkImageFormatListCreateInfo list{};
    list.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO;
    if (view_formats.size() > 1) {
      info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
      list.viewFormatCount = static_cast<std::uint32_t>(view_formats.size());
      list.pViewFormats = view_formats.data();
      info.pNext = &list;
    }
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {d.width, d.height, 1};
    info.mipLevels = d.mip_level_count;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (d.usage & texture_usage::TEXTURE_BINDING) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (d.usage & texture_usage::STORAGE_BINDING) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (d.usage & texture_usage::RENDER_ATTACHMENT) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (auto r = vkCreateImage(ctx_->device, &info, nullptr, &t->image); r != VK_SUCCESS)
      return fail(r, call, d.label, "creating the image");
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(ctx_->device, t->image, &req);
    bool host = false, oom = false;
    auto memory = allocate(*ctx_, req, host, oom);
    if (!memory)
      return std::unexpected(make_error(oom ? ErrorFilter::OutOfMemory : ErrorFilter::Internal, call, d.label, memory.error()));
    t->memory = *memory;
    t->bytes = req.size;
    count_memory(static_cast<std::int64_t>(req.size));
    vkBindImageMemory(ctx_->device, t->image, t->memory, 0);
    return t;
  }

  Made<TextureViewBase> backend_view(std::shared_ptr<TextureBase> texture, const TextureViewDescriptor& d) override {
    auto& t = vktex(*texture);
    auto v = std::make_shared<VkViewImpl>(ctx_, std::move(texture), d);
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = t.image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = vk_format(*d.format);
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, d.base_mip_level, *d.mip_level_count, 0, 1};
    return created(std::move(v), vkCreateImageView, info, "Texture::create_view", d.label, "creating the view");
  }

  Made<SamplerBase> backend_sampler(const SamplerDescriptor& d) override {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = d.mag_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = d.min_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode = d.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = vk_address(d.address_mode_u);
    info.addressModeV = vk_address(d.address_mode_v);
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.minLod = d.lod_min_clamp;
    info.maxLod = d.lod_max_clamp;
    return created(std::make_shared<VkSamplerImpl>(ctx_, d), vkCreateSampler, info, "Device::create_sampler", d.label,
                   "creating the sampler");
  }

  Made<QuerySetBase> backend_query_set(const QuerySetDescriptor& d) override {
    VkQueryPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = d.count;
    auto q = created(std::make_shared<VkQuerySetImpl>(ctx_, d), vkCreateQueryPool, info, "Device::create_query_set",
                     d.label, "creating the query pool");
    if (q) vkResetQueryPool(ctx_->device, (*q)->handle, 0, d.count);
    return q;
  }

  static VkDescriptorType descriptor_type(const BindGroupLayoutEntry& e) {
    switch (e.type) {
      case BindingType::UniformBuffer:
        return e.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      case BindingType::StorageBuffer:
      case BindingType::ReadOnlyStorageBuffer:
        return e.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
      case BindingType::Texture: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
      case BindingType::Sampler: return VK_DESCRIPTOR_TYPE_SAMPLER;
    }
    return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  }

  Made<BindGroupLayoutBase> backend_bind_group_layout(const BindGroupLayoutDescriptor& d) override {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const auto& e : d.entries)
      bindings.push_back({e.binding, descriptor_type(e), 1, vk_stages(e.visibility), nullptr});
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    return created(std::make_shared<VkBindGroupLayoutImpl>(ctx_, d), vkCreateDescriptorSetLayout, info,
                   "Device::create_bind_group_layout", d.label, "creating the layout");
  }

  Made<BindGroupBase> backend_bind_group(const BindGroupDescriptor& d) override {
    const char* call = "Device::create_bind_group";
    auto g = std::make_shared<VkBindGroupImpl>(ctx_, d);
    auto& layout = static_cast<VkBindGroupLayoutImpl&>(*d.layout);
    std::vector<VkDescriptorPoolSize> sizes;
    for (const auto& e : layout.descriptor.entries) sizes.push_back({descriptor_type(e), 1});
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.maxSets = 1;
    pool.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    pool.pPoolSizes = sizes.empty() ? nullptr : sizes.data();
    VkDescriptorPoolSize dummy{VK_DESCRIPTOR_TYPE_SAMPLER, 1};
    if (sizes.empty()) {
      pool.poolSizeCount = 1;
      pool.pPoolSizes = &dummy;
    }
    if (auto r = vkCreateDescriptorPool(ctx_->device, &pool, nullptr, &g->handle); r != VK_SUCCESS)
      return fail(r, call, d.label, "creating the descriptor pool");
    VkDescriptorSetAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    alloc.descriptorPool = g->handle;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &layout.handle;
    if (auto r = vkAllocateDescriptorSets(ctx_->device, &alloc, &g->set); r != VK_SUCCESS)
      return fail(r, call, d.label, "allocating the descriptor set");
    std::deque<VkDescriptorBufferInfo> buffers;
    std::deque<VkDescriptorImageInfo> images;
    std::vector<VkWriteDescriptorSet> writes;
    for (const auto& e : d.entries) {
      const auto* le = layout.entry(e.binding);
      VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      w.dstSet = g->set;
      w.dstBinding = e.binding;
      w.descriptorCount = 1;
      w.descriptorType = descriptor_type(*le);
      if (e.buffer) {
        buffers.push_back({static_cast<VkBufferImpl&>(*e.buffer).buffer, e.offset, e.size});
        w.pBufferInfo = &buffers.back();
      } else if (e.texture_view) {
        images.push_back({VK_NULL_HANDLE, static_cast<VkViewImpl&>(*e.texture_view).handle, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
        w.pImageInfo = &images.back();
      } else if (e.sampler) {
        images.push_back({static_cast<VkSamplerImpl&>(*e.sampler).handle, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
        w.pImageInfo = &images.back();
      }
      writes.push_back(w);
    }
    vkUpdateDescriptorSets(ctx_->device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    return g;
  }

  Made<PipelineLayoutBase> backend_pipeline_layout(const PipelineLayoutDescriptor& d) override {
    std::vector<VkDescriptorSetLayout> sets;
    for (const auto& g : d.bind_group_layouts) sets.push_back(static_cast<VkBindGroupLayoutImpl&>(*g).handle);
    VkPushConstantRange range{IMMEDIATE_STAGES, 0, d.immediate_size};
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = static_cast<std::uint32_t>(sets.size());
    info.pSetLayouts = sets.data();
    info.pushConstantRangeCount = d.immediate_size ? 1 : 0;
    info.pPushConstantRanges = &range;
    return created(std::make_shared<VkPipelineLayoutImpl>(ctx_, d), vkCreatePipelineLayout, info,
                   "Device::create_pipeline_layout", d.label, "creating the layout");
  }

  Made<ShaderModuleBase> backend_shader_module(const ShaderModuleDescriptor& d) override {
    auto m = std::make_shared<VkShaderModuleImpl>(d, ctx_);
    for (const auto& u : m->descriptor.units) {
      VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
      info.codeSize = u.words.size() * 4;
      info.pCode = u.words.data();
      VkShaderModule module;
      if (auto r = vkCreateShaderModule(ctx_->device, &info, nullptr, &module); r != VK_SUCCESS)
        return fail(r, "Device::create_shader_module", d.label, "creating the module");
      m->modules.push_back(module);
    }
    return m;
  }

  Made<RenderPipelineBase> backend_render_pipeline(const RenderPipelineDescriptor& d) override {
    auto p = std::make_shared<VkRenderPipelineImpl>(ctx_, d);
    auto& vs = static_cast<VkShaderModuleImpl&>(*d.vertex.module);
    const auto* vunit = vs.unit(ShaderStage::Vertex, d.vertex.entry_point);
    Specialization vspec, fspec;
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    VkPipelineShaderStageCreateInfo stage{};
    stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stage.stage = VK_SHADER_STAGE_VERTEX_BIT;
    stage.module = vs.module_for(vunit);
    stage.pName = vunit->entry.c_str();
    stage.pSpecializationInfo = vspec.make(*vunit, d.vertex.constants);
    stages.push_back(stage);
    std::vector<VkPipelineColorBlendAttachmentState> blends;
    std::vector<VkFormat> formats;
    if (d.fragment) {
      auto& fs = static_cast<VkShaderModuleImpl&>(*d.fragment->module);
      const auto* funit = fs.unit(ShaderStage::Fragment, d.fragment->entry_point);
      stage.stage = VK_SHADER_STAGE_FRAGMENT_BIT;
      stage.module = fs.module_for(funit);
      stage.pName = funit->entry.c_str();
      stage.pSpecializationInfo = fspec.make(*funit, d.fragment->constants);
      stages.push_back(stage);
      for (const auto& t : d.fragment->targets) {
        VkPipelineColorBlendAttachmentState b{};
        b.colorWriteMask = t.write_mask;
        if (t.blend) {
          b.blendEnable = VK_TRUE;
          b.srcColorBlendFactor = vk_blend(t.blend->color.src_factor);
          b.dstColorBlendFactor = vk_blend(t.blend->color.dst_factor);
          b.colorBlendOp = vk_blend_op(t.blend->color.operation);
          b.srcAlphaBlendFactor = vk_blend(t.blend->alpha.src_factor);
          b.dstAlphaBlendFactor = vk_blend(t.blend->alpha.dst_factor);
          b.alphaBlendOp = vk_blend_op(t.blend->alpha.operation);
        }
        blends.push_back(b);
        formats.push_back(vk_format(t.format));
      }
    }
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (std::uint32_t i = 0; i < d.vertex.buffers.size(); ++i) {
      const auto& b = d.vertex.buffers[i];
      bindings.push_back({i, static_cast<std::uint32_t>(b.array_stride),
                          b.step_mode == VertexStepMode::Instance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
      for (const auto& a : b.attributes)
        attributes.push_back({a.shader_location, i, vk_vertex_format(a.format), static_cast<std::uint32_t>(a.offset)});
    }
    VkPipelineVertexInputStateCreateInfo vertex{};
    vertex.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertex.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
    vertex.pVertexBindingDescriptions = bindings.data();
    vertex.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    vertex.pVertexAttributeDescriptions = attributes.data();
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    switch (d.primitive.topology) {
      case PrimitiveTopology::PointList: assembly.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST; break;
      case PrimitiveTopology::LineList: assembly.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; break;
      case PrimitiveTopology::LineStrip: assembly.topology = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP; break;
      case PrimitiveTopology::TriangleList: assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; break;
      case PrimitiveTopology::TriangleStrip: assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP; break;
    }
    assembly.primitiveRestartEnable = d.primitive.strip_index_format ? VK_TRUE : VK_FALSE;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = d.primitive.cull_mode == CullMode::None    ? VK_CULL_MODE_NONE
                      : d.primitive.cull_mode == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                                                 : VK_CULL_MODE_BACK_BIT;
    raster.frontFace = d.primitive.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = static_cast<std::uint32_t>(blends.size());
    blend.pAttachments = blends.data();
    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                             VK_DYNAMIC_STATE_BLEND_CONSTANTS};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 3;
    dynamic.pDynamicStates = dynamic_states;
    VkPipelineRenderingCreateInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
    rendering.colorAttachmentCount = static_cast<std::uint32_t>(formats.size());
    rendering.pColorAttachmentFormats = formats.data();
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.pNext = &rendering;
    info.stageCount = static_cast<std::uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertex;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = vklayout(static_cast<PipelineLayoutBase&>(*d.layout));
    if (auto r = vkCreateGraphicsPipelines(ctx_->device, ctx_->pipeline_cache, 1, &info, nullptr, &p->handle); r != VK_SUCCESS)
      return fail(r, "Device::create_render_pipeline", d.label, "the driver refused the pipeline");
    // The driver keeps what it needs of the code: a module made for this pipeline alone goes
    // now (its words twice over, ours and the driver's), not with the pipeline.
    p->descriptor.vertex.module.reset();
    if (p->descriptor.fragment) p->descriptor.fragment->module.reset();
    return p;
  }

  Made<ComputePipelineBase> backend_compute_pipeline(const ComputePipelineDescriptor& d) override {
    auto p = std::make_shared<VkComputePipelineImpl>(ctx_, d);
    auto& cs = static_cast<VkShaderModuleImpl&>(*d.module);
    const auto* unit = cs.unit(ShaderStage::Compute, d.entry_point);
    Specialization spec;
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage = {};
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = cs.module_for(unit);
    info.stage.pName = unit->entry.c_str();
    info.stage.pSpecializationInfo = spec.make(*unit, d.constants);
    info.layout = vklayout(static_cast<PipelineLayoutBase&>(*d.layout));
    if (auto r = vkCreateComputePipelines(ctx_->device, ctx_->pipeline_cache, 1, &info, nullptr, &p->handle); r != VK_SUCCESS)
      return fail(r, "Device::create_compute_pipeline", d.label, "the driver refused the pipeline");
    return p;
  }

  // Records with `record` into a fresh command buffer and submits it as `index`.
  template <class F>
  std::optional<std::string> submit_recorded(SubmissionIndex index, std::vector<std::shared_ptr<void>> keep, F&& record,
                                             std::size_t count = 1) {
    std::lock_guard lock(ctx_->queue_mutex);
    std::vector<VkCommandBuffer> cbs(count);
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = ctx_->pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = static_cast<std::uint32_t>(count);
    if (auto r = vkAllocateCommandBuffers(ctx_->device, &alloc, cbs.data()); r != VK_SUCCESS)
      return vk_text(r);
    for (std::size_t i = 0; i < count; ++i) {
      VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
      begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
      vkBeginCommandBuffer(cbs[i], &begin);
      if (i == 0) {
        // Buffers made since the last submission: nothing can have used them before this one.
        for (const auto& weak : unzeroed_)
          if (auto b = weak.lock()) {
            vkCmdFillBuffer(cbs[i], b->buffer, 0, VK_WHOLE_SIZE, 0);
            keep.push_back(std::move(b));
          }
        unzeroed_.clear();
      }
      Recorder rec{cbs[i]};
      rec.barrier();
      record(rec, i);
      rec.host_barrier();
      vkEndCommandBuffer(cbs[i]);
    }
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkFence fence;
    vkCreateFence(ctx_->device, &fence_info, nullptr, &fence);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = static_cast<std::uint32_t>(count);
    submit.pCommandBuffers = cbs.data();
    const auto r = vkQueueSubmit(ctx_->queue, 1, &submit, fence);
    in_flight_.push_back(Submission{index, fence, std::move(cbs), std::move(keep)});
    if (r != VK_SUCCESS) return vk_text(r);
    return std::nullopt;
  }

  std::optional<std::string> backend_submit(std::span<const std::shared_ptr<CommandBufferImpl>> buffers,
                                            SubmissionIndex index) override {
    std::vector<std::shared_ptr<void>> keep(buffers.begin(), buffers.end());
    return submit_recorded(index, std::move(keep), [&](Recorder& rec, std::size_t i) {
      for (const auto& c : buffers[i]->commands) rec.run(c);
    }, buffers.size());
  }

  // A host-visible staging buffer holding `data`.
  std::shared_ptr<BufferBase> staging(std::span<const std::byte> data) {
    const std::uint64_t size = (data.size() + 3) / 4 * 4;
    BufferDescriptor d{.label = "staging", .size = size, .usage = buffer_usage::MAP_WRITE | buffer_usage::COPY_SRC};
    auto made = make_buffer(d, false);
    if (!made) return nullptr;
    auto* bytes = static_cast<std::byte*>(static_cast<VkBufferImpl&>(**made).mapped);
    std::memcpy(bytes, data.data(), data.size());
    std::memset(bytes + data.size(), 0, size - data.size());
    return *made;
  }

  std::optional<std::string> backend_write_buffer(BufferBase& buffer, std::uint64_t offset, std::span<const std::byte> data,
                                                  SubmissionIndex index) override {
    auto source = staging(data);
    if (!source) {
      report(ErrorFilter::OutOfMemory, "Queue::write_buffer", buffer.label(), "no staging memory");
      return submit_recorded(index, {}, [](Recorder&, std::size_t) {});
    }
    auto target = std::static_pointer_cast<BufferBase>(buffer.shared_from_this());
    return submit_recorded(index, {source, target}, [&](Recorder& rec, std::size_t) {
      rec.run(CopyBufferToBufferCmd{source, 0, target, offset, data.size()});
    });
  }

  std::optional<std::string> backend_write_texture(const ImageCopyTexture& dst, std::span<const std::byte> data,
                                                   const TextureDataLayout& layout, const Extent3d& size,
                                                   SubmissionIndex index) override {
    // Rows are repacked at the 256-byte pitch a buffer-to-image copy takes.
    const auto format = dst.texture->format();
    const auto block = block_dimension(format);
    const auto texel = block_copy_size(format).value_or(4);
    const std::uint32_t row = (size.width + block - 1) / block * texel;
    const std::uint32_t rows = (size.height + block - 1) / block;
    const std::uint32_t pitch = (row + 255) / 256 * 256;
    std::vector<std::byte> packed(std::size_t(pitch) * rows);
    for (std::uint32_t r = 0; r < rows; ++r)
      std::memcpy(packed.data() + std::size_t(r) * pitch, data.data() + layout.offset + std::size_t(r) * *layout.bytes_per_row, row);
    auto source = staging(packed);
    if (!source) {
      report(ErrorFilter::OutOfMemory, "Queue::write_texture", dst.texture->label(), "no staging memory");
      return submit_recorded(index, {}, [](Recorder&, std::size_t) {});
    }
    auto texture = std::static_pointer_cast<TextureBase>(dst.texture);
    return submit_recorded(index, {source, texture}, [&](Recorder& rec, std::size_t) {
      rec.run(CopyBufferToTextureCmd{BufferSide{source, 0, pitch, rows}, TextureSide{texture, dst.mip_level, dst.origin}, size});
    });
  }

  std::expected<SubmissionIndex, PollError> backend_wait(SubmissionIndex target, bool wait,
                                                         std::optional<std::uint64_t> timeout_ns) override {
    std::vector<VkFence> fences;
    {
      std::lock_guard lock(ctx_->queue_mutex);
      for (const auto& s : in_flight_)
        if (s.index <= target) fences.push_back(s.fence);
    }
    if (wait && !fences.empty()) {
      const auto r = vkWaitForFences(ctx_->device, static_cast<std::uint32_t>(fences.size()), fences.data(), VK_TRUE,
                                     timeout_ns.value_or(UINT64_MAX));
      if (r == VK_TIMEOUT) return std::unexpected(PollError::Timeout);
      if (r == VK_ERROR_DEVICE_LOST) return std::unexpected(PollError::Lost);
    }
    std::lock_guard lock(ctx_->queue_mutex);
    for (const auto& s : in_flight_) {
      const auto r = vkGetFenceStatus(ctx_->device, s.fence);
      if (r == VK_ERROR_DEVICE_LOST) return std::unexpected(PollError::Lost);
      if (r != VK_SUCCESS) break;
      completed_ = std::max(completed_, s.index);
    }
    return completed_;
  }

  void backend_release(SubmissionIndex finished) override {
    std::vector<std::vector<std::shared_ptr<void>>> dropped;
    {
      std::lock_guard lock(ctx_->queue_mutex);
      while (!in_flight_.empty() && in_flight_.front().index <= finished) {
        auto& s = in_flight_.front();
        vkDestroyFence(ctx_->device, s.fence, nullptr);
        vkFreeCommandBuffers(ctx_->device, ctx_->pool, static_cast<std::uint32_t>(s.buffers.size()), s.buffers.data());
        dropped.push_back(std::move(s.keep));
        in_flight_.pop_front();
      }
    }
  }

  void backend_lost() override {
    // What was submitted still runs; the device object itself stays until its last user.
    vkDeviceWaitIdle(ctx_->device);
  }

  float backend_timestamp_period() const override { return period_; }

  std::shared_ptr<DeviceCtx> ctx() const { return ctx_; }

 private:
  struct Submission {
    SubmissionIndex index;
    VkFence fence;
    std::vector<VkCommandBuffer> buffers;
    std::vector<std::shared_ptr<void>> keep;
  };

  std::unexpected<Error> fail(VkResult r, std::string_view call, const std::string& label, std::string_view what) {
    if (r == VK_ERROR_DEVICE_LOST) lose(DeviceLostReason::Unknown, fmt::format("{}: {}", what, vk_text(r)));
    const auto kind = out_of_memory(r) ? ErrorFilter::OutOfMemory : ErrorFilter::Internal;
    return std::unexpected(make_error(kind, call, label, fmt::format("{}: {}", what, vk_text(r))));
  }

  // `object` with the handle `create` (one of the driver's vkCreate* calls) makes from `info`;
  // a refusal is the call's error, `what` naming what was being made.
  template <class Object, class Create, class Info>
  std::expected<std::shared_ptr<Object>, Error> created(std::shared_ptr<Object> object, Create& create, const Info& info,
                                                        std::string_view call, const std::string& label,
                                                        std::string_view what) {
    if (auto r = create(ctx_->device, &info, nullptr, &object->handle); r != VK_SUCCESS) return fail(r, call, label, what);
    return object;
  }

  void release_all() {
    std::lock_guard lock(ctx_->queue_mutex);
    for (auto& s : in_flight_) {
      vkDestroyFence(ctx_->device, s.fence, nullptr);
      vkFreeCommandBuffers(ctx_->device, ctx_->pool, static_cast<std::uint32_t>(s.buffers.size()), s.buffers.data());
    }
    in_flight_.clear();
  }

  std::shared_ptr<DeviceCtx> ctx_;
  float period_;
  std::deque<Submission> in_flight_;
  std::vector<std::weak_ptr<VkBufferImpl>> unzeroed_;  // under the queue mutex
  SubmissionIndex completed_ = 0;
};

// ---- adapters ----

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
    return std::make_shared<VkDeviceImpl>(std::move(kept), info_, std::move(ctx), props_.limits.timestampPeriod);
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



std::optional<TextureFormat> from_vk_format(VkFormat f) {
  for (int i = 0; i <= static_cast<int>(TextureFormat::Astc4x4UnormSrgb); ++i)
    if (vk_format(static_cast<TextureFormat>(i)) == f) return static_cast<TextureFormat>(i);
  return std::nullopt;
}

// VkXlibSurfaceCreateInfoKHR without the X11 headers: the display is a pointer, the window
// an XID.
struct XlibSurfaceInfo {
  VkStructureType sType;
  const void* pNext;
  VkFlags flags;
  void* dpy;
  unsigned long window;
};
using CreateXlibSurface = VkResult(VKAPI_PTR*)(VkInstance, const XlibSurfaceInfo*, const VkAllocationCallbacks*,
                                               VkSurfaceKHR*);

SurfaceStatus surface_status(VkResult r) {
  switch (r) {
    case VK_SUCCESS: return SurfaceStatus::Success;
    case VK_SUBOPTIMAL_KHR: return SurfaceStatus::Suboptimal;
    case VK_TIMEOUT:
    case VK_NOT_READY: return SurfaceStatus::Timeout;
    case VK_ERROR_OUT_OF_DATE_KHR: return SurfaceStatus::Outdated;
    case VK_ERROR_OUT_OF_HOST_MEMORY:
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return SurfaceStatus::OutOfMemory;
    default: return SurfaceStatus::Lost;
  }
}

// Fences, semaphores and command buffers window surfaces made for their acquires and presents.
std::atomic<std::uint64_t> surface_sync_objects{0};

// A surface's fence or semaphore, made once; false, the handle null, when the driver refused it.
bool made_fence(VkDevice device, VkFence& fence) {
  if (fence) return true;
  VkFenceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  if (vkCreateFence(device, &info, nullptr, &fence) != VK_SUCCESS) {
    fence = VK_NULL_HANDLE;
    return false;
  }
  ++surface_sync_objects;
  return true;
}

bool made_semaphore(VkDevice device, VkSemaphore& semaphore) {
  if (semaphore) return true;
  VkSemaphoreCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  if (vkCreateSemaphore(device, &info, nullptr, &semaphore) != VK_SUCCESS) {
    semaphore = VK_NULL_HANDLE;
    return false;
  }
  ++surface_sync_objects;
  return true;
}

class VkWindowSurface : public Surface, public std::enable_shared_from_this<VkWindowSurface> {
 public:
  VkWindowSurface(std::shared_ptr<InstanceCtx> instance, VkSurfaceKHR surface)
      : instance_(std::move(instance)), surface_(surface) {}
  ~VkWindowSurface() override {
    drop_swapchain();
    drop_reused();
    vkDestroySurfaceKHR(instance_->instance, surface_, nullptr);
  }

  VkSurfaceKHR handle() const { return surface_; }

  SurfaceCapabilities capabilities_on(VkPhysicalDevice physical) const {
    SurfaceCapabilities caps;
    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(physical, 0, surface_, &supported);
    if (!supported) return caps;
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface_, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface_, &count, formats.data());
    for (const auto& f : formats)
      if (auto format = from_vk_format(f.format); format && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
        caps.formats.push_back(*format);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface_, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface_, &count, modes.data());
    for (auto m : modes) {
      if (m == VK_PRESENT_MODE_FIFO_KHR) caps.present_modes.push_back(PresentMode::Fifo);
      if (m == VK_PRESENT_MODE_FIFO_RELAXED_KHR) caps.present_modes.push_back(PresentMode::FifoRelaxed);
      if (m == VK_PRESENT_MODE_IMMEDIATE_KHR) caps.present_modes.push_back(PresentMode::Immediate);
      if (m == VK_PRESENT_MODE_MAILBOX_KHR) caps.present_modes.push_back(PresentMode::Mailbox);
    }
    VkSurfaceCapabilitiesKHR vk{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface_, &vk);
    if (vk.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) caps.alpha_modes.push_back(CompositeAlphaMode::Opaque);
    if (vk.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR) caps.alpha_modes.push_back(CompositeAlphaMode::PreMultiplied);
    if (vk.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR) caps.alpha_modes.push_back(CompositeAlphaMode::PostMultiplied);
    if (vk.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) caps.alpha_modes.push_back(CompositeAlphaMode::Inherit);
    const auto u = vk.supportedUsageFlags;
    if (u & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) caps.usages |= texture_usage::RENDER_ATTACHMENT;
    if (u & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) caps.usages |= texture_usage::COPY_SRC;
    if (u & VK_IMAGE_USAGE_TRANSFER_DST_BIT) caps.usages |= texture_usage::COPY_DST;
    if (u & VK_IMAGE_USAGE_SAMPLED_BIT) caps.usages |= texture_usage::TEXTURE_BINDING;
    return caps;
  }

  SurfaceCapabilities capabilities(const Adapter& adapter) const override;

  std::optional<SurfaceConfiguration> default_configuration(const Adapter& adapter, std::uint32_t width,
                                                            std::uint32_t height) const override {
    auto caps = capabilities(adapter);
    if (caps.formats.empty() || caps.alpha_modes.empty()) return std::nullopt;
    SurfaceConfiguration c;
    c.format = caps.formats.front();
    c.width = width;
    c.height = height;
    c.present_mode = PresentMode::Fifo;
    c.alpha_mode = caps.alpha_modes.front();
    return c;
  }

  void configure(Device& device, const SurfaceConfiguration& config) override;
  CurrentSurfaceTexture get_current_texture() override;
  std::shared_ptr<Texture> presented_texture() const override { return nullptr; }
  void present(std::uint32_t index);

 private:
  void drop_swapchain() {
    if (!swapchain_) return;
    vkDeviceWaitIdle(ctx_->device);
    images_.clear();
    vkDestroySwapchainKHR(ctx_->device, swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
  }

  // Made on the surface's device at the first acquire or present and used for every later
  // one: a present waits for its own work before it returns, so none is in use by then.
  struct Reused {
    VkFence acquired = VK_NULL_HANDLE;
    VkCommandBuffer transition = VK_NULL_HANDLE;
    VkSemaphore ready = VK_NULL_HANDLE;
    VkFence presented = VK_NULL_HANDLE;
  };

  void drop_reused() {
    if (!ctx_) return;
    if (reused_.transition) {
      std::lock_guard queue_lock(ctx_->queue_mutex);
      vkFreeCommandBuffers(ctx_->device, ctx_->pool, 1, &reused_.transition);
    }
    if (reused_.acquired) vkDestroyFence(ctx_->device, reused_.acquired, nullptr);
    if (reused_.ready) vkDestroySemaphore(ctx_->device, reused_.ready, nullptr);
    if (reused_.presented) vkDestroyFence(ctx_->device, reused_.presented, nullptr);
    reused_ = {};
  }

  LiveToken token_{ObjectKind::Surface};
  std::shared_ptr<InstanceCtx> instance_;
  VkSurfaceKHR surface_;
  Reused reused_;
  std::mutex mutex_;
  std::shared_ptr<VkDeviceImpl> device_;
  std::shared_ptr<DeviceCtx> ctx_;
  SurfaceConfiguration config_;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<VkTextureImpl>> images_;
};

VkPhysicalDevice physical_of(const Adapter& adapter);

SurfaceCapabilities VkWindowSurface::capabilities(const Adapter& adapter) const {
  return capabilities_on(physical_of(adapter));
}

void VkWindowSurface::configure(Device& device, const SurfaceConfiguration& config) {
  auto* impl = dynamic_cast<VkDeviceImpl*>(&device);
  if (!impl || device.is_lost()) return;
  auto ctx = impl->ctx();
  if (auto problem = configuration_problem(capabilities_on(ctx->physical), config, device.limits()))
    return impl->report(ErrorFilter::Validation, "Surface::configure", "", *problem);
  std::lock_guard lock(mutex_);
  if (ctx_ && ctx_ != ctx) {
    drop_swapchain();
    drop_reused();
  }
  ctx_ = ctx;
  device_ = std::static_pointer_cast<VkDeviceImpl>(impl->self());
  VkSurfaceCapabilitiesKHR caps{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(ctx->physical, surface_, &caps);
  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = surface_;
  info.minImageCount = std::max(caps.minImageCount, config.desired_maximum_frame_latency + 1);
  if (caps.maxImageCount) info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
  info.imageFormat = vk_format(config.format);
  info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  info.imageExtent = {config.width, config.height};
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if (config.usage & texture_usage::COPY_SRC) info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (config.usage & texture_usage::COPY_DST) info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (config.usage & texture_usage::TEXTURE_BINDING) info.imageUsage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  switch (config.alpha_mode) {
    case CompositeAlphaMode::PreMultiplied: info.compositeAlpha = VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR; break;
    case CompositeAlphaMode::PostMultiplied: info.compositeAlpha = VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR; break;
    case CompositeAlphaMode::Inherit: info.compositeAlpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR; break;
    default: info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR; break;
  }
  switch (config.present_mode) {
    case PresentMode::Immediate:
    case PresentMode::AutoNoVsync: info.presentMode = VK_PRESENT_MODE_IMMEDIATE_KHR; break;
    case PresentMode::Mailbox: info.presentMode = VK_PRESENT_MODE_MAILBOX_KHR; break;
    case PresentMode::FifoRelaxed: info.presentMode = VK_PRESENT_MODE_FIFO_RELAXED_KHR; break;
    default: info.presentMode = VK_PRESENT_MODE_FIFO_KHR; break;
  }
  info.clipped = VK_TRUE;
  info.oldSwapchain = swapchain_;
  VkSwapchainKHR swapchain;
  if (auto r = vkCreateSwapchainKHR(ctx->device, &info, nullptr, &swapchain); r != VK_SUCCESS) {
    const auto kind = out_of_memory(r) ? ErrorFilter::OutOfMemory : ErrorFilter::Internal;
    return impl->report(kind, "Surface::configure", "", fmt::format("creating the swapchain: {}", vk_text(r)));
  }
  drop_swapchain();
  swapchain_ = swapchain;
  config_ = config;
  std::uint32_t count = 0;
  vkGetSwapchainImagesKHR(ctx->device, swapchain_, &count, nullptr);
  std::vector<VkImage> images(count);
  vkGetSwapchainImagesKHR(ctx->device, swapchain_, &count, images.data());
  TextureDescriptor d;
  d.label = "surface texture";
  d.width = config.width;
  d.height = config.height;
  d.format = config.format;
  d.usage = config.usage;
  for (auto image : images) {
    auto t = std::make_shared<VkTextureImpl>(device_, d, ctx);
    t->image = image;
    t->owned = false;
    images_.push_back(std::move(t));
  }
}

CurrentSurfaceTexture VkWindowSurface::get_current_texture() {
  std::lock_guard lock(mutex_);
  if (!swapchain_ || !device_) return {SurfaceStatus::Outdated, nullptr};
  if (device_->is_lost()) return {SurfaceStatus::Lost, nullptr};
  if (!made_fence(ctx_->device, reused_.acquired)) return {SurfaceStatus::Lost, nullptr};
  std::uint32_t index = 0;
  const auto r =
      vkAcquireNextImageKHR(ctx_->device, swapchain_, 1'000'000'000, VK_NULL_HANDLE, reused_.acquired, &index);
  // Only a success signals the fence; it is unsignalled again for the next acquire.
  if (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) {
    vkWaitForFences(ctx_->device, 1, &reused_.acquired, VK_TRUE, UINT64_MAX);
    vkResetFences(ctx_->device, 1, &reused_.acquired);
  }
  const auto status = surface_status(r);
  if (status != SurfaceStatus::Success && status != SurfaceStatus::Suboptimal) return {status, nullptr};
  struct Frame : SurfaceTexture {
    LiveToken token{ObjectKind::SurfaceTexture};
    std::weak_ptr<VkWindowSurface> surface;
    std::shared_ptr<Texture> frame;
    std::uint32_t index = 0;
    bool done = false;
    std::shared_ptr<Texture> texture() const override { return frame; }
    void present() override {
      if (done) return;
      done = true;
      if (auto s = surface.lock()) s->present(index);
    }
  };
  auto frame = std::make_shared<Frame>();
  frame->surface = weak_from_this();
  frame->frame = images_[index];
  frame->index = index;
  return {status, frame};
}

void VkWindowSurface::present(std::uint32_t index) {
  std::lock_guard lock(mutex_);
  if (!swapchain_ || index >= images_.size() || device_->is_lost()) return;
  auto& image = *images_[index];
  std::lock_guard queue_lock(ctx_->queue_mutex);
  // The image goes to the presentation layout after all earlier work; the present waits for it.
  if (!reused_.transition) {
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = ctx_->pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(ctx_->device, &alloc, &reused_.transition) != VK_SUCCESS) {
      reused_.transition = VK_NULL_HANDLE;
      return;
    }
    ++surface_sync_objects;
  } else {
    vkResetCommandBuffer(reused_.transition, 0);
  }
  if (!made_semaphore(ctx_->device, reused_.ready) || !made_fence(ctx_->device, reused_.presented)) return;
  VkCommandBuffer cb = reused_.transition;
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cb, &begin);
  Recorder rec{cb};
  rec.barrier();
  rec.layout(image, 0, 1, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  vkEndCommandBuffer(cb);
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cb;
  submit.signalSemaphoreCount = 1;
  submit.pSignalSemaphores = &reused_.ready;
  const auto submitted = vkQueueSubmit(ctx_->queue, 1, &submit, reused_.presented);
  VkPresentInfoKHR present{};
  present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present.waitSemaphoreCount = submitted == VK_SUCCESS ? 1 : 0;
  present.pWaitSemaphores = &reused_.ready;
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain_;
  present.pImageIndices = &index;
  const auto presented = vkQueuePresentKHR(ctx_->queue, &present);
  if (submitted == VK_SUCCESS) vkWaitForFences(ctx_->device, 1, &reused_.presented, VK_TRUE, UINT64_MAX);
  vkQueueWaitIdle(ctx_->queue);
  vkResetFences(ctx_->device, 1, &reused_.presented);
  // A present that failed may have left the semaphore signalled: the next one takes a new one.
  if (submitted != VK_SUCCESS || (presented != VK_SUCCESS && presented != VK_SUBOPTIMAL_KHR)) {
    vkDestroySemaphore(ctx_->device, reused_.ready, nullptr);
    reused_.ready = VK_NULL_HANDLE;
  }
}

std::expected<std::shared_ptr<Surface>, std::string> make_window_surface(const std::shared_ptr<InstanceCtx>& ctx,
                                                                         const SurfaceTarget& target) {
  auto create = reinterpret_cast<CreateXlibSurface>(vkGetInstanceProcAddr(ctx->instance, "vkCreateXlibSurfaceKHR"));
  if (!create) return std::unexpected(std::string("this Vulkan has no X11 surfaces"));
  XlibSurfaceInfo info{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR, nullptr, 0, target.display,
                       static_cast<unsigned long>(target.window)};
  VkSurfaceKHR surface;
  if (auto r = create(ctx->instance, &info, nullptr, &surface); r != VK_SUCCESS)
    return std::unexpected(fmt::format("no surface for the window: {}", vk_text(r)));
  return std::make_shared<VkWindowSurface>(ctx, surface);
}

bool VkAdapterImpl::is_surface_supported(const Surface& surface) const {
  if (dynamic_cast<const OffscreenSurface*>(&surface)) return true;
  auto* window = dynamic_cast<const VkWindowSurface*>(&surface);
  if (!window) return false;
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(physical_, 0, window->handle(), &supported);
  return supported;
}

VkPhysicalDevice physical_of(const Adapter& adapter) {
  auto* a = dynamic_cast<const VkAdapterImpl*>(&adapter);
  return a ? a->physical() : VK_NULL_HANDLE;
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

std::uint64_t surface_sync_objects_made() { return surface_sync_objects.load(); }

}  // namespace gpu::vulkan
