// The Vulkan backend's window surfaces: an X11 window's swapchain, its images acquired and
// presented with fences, semaphores and a command buffer each surface makes once.
#include "vulkan_objects.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "offscreen.hpp"

namespace gpu::vulkan {

namespace {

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
  std::shared_ptr<DeviceBase> device_;
  std::shared_ptr<DeviceCtx> ctx_;
  SurfaceConfiguration config_;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<VkTextureImpl>> images_;
};

}  // namespace

SurfaceCapabilities VkWindowSurface::capabilities(const Adapter& adapter) const {
  return capabilities_on(physical_of(adapter));
}

void VkWindowSurface::configure(Device& device, const SurfaceConfiguration& config) {
  auto ctx = device_ctx(device);
  if (!ctx || device.is_lost()) return;
  auto* impl = static_cast<DeviceBase*>(&device);
  if (auto problem = configuration_problem(capabilities_on(ctx->physical), config, device.limits()))
    return impl->report(ErrorFilter::Validation, "Surface::configure", "", *problem);
  std::lock_guard lock(mutex_);
  if (ctx_ && ctx_ != ctx) {
    drop_swapchain();
    drop_reused();
  }
  ctx_ = ctx;
  device_ = impl->self();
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

VkSurfaceKHR window_surface_handle(const Surface& surface) {
  auto* window = dynamic_cast<const VkWindowSurface*>(&surface);
  return window ? window->handle() : VK_NULL_HANDLE;
}

std::uint64_t surface_sync_objects_made() { return surface_sync_objects.load(); }

}  // namespace gpu::vulkan
