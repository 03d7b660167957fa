#include <veda_gpu/metal/submit.hpp>
#include <veda_gpu/metal/surface.hpp>

#include <base/panic.hpp>

#include <fmt/format.h>

namespace veda_gpu::metal {

std::shared_ptr<MetalSurface> surface::create(const gpu::SurfaceTarget& target) {
  if (target.kind != gpu::SurfaceTarget::Kind::SimulatedLayer)
    base::panic("VEDA_GPU_BACKEND=metal needs an AppKit or UIKit view or a CALayer");
  if (!target.layer) expected_object("a CALayer");
  auto* layer = static_cast<mtl::Layer*>(target.layer);
  return std::make_shared<MetalSurface>(layer->shared_from_this());
}

gpu::SurfaceCapabilities MetalSurface::capabilities(const gpu::Adapter&) const {
  gpu::SurfaceCapabilities c;
  c.formats = {gpu::TextureFormat::Bgra8Unorm, gpu::TextureFormat::Bgra8UnormSrgb,
               gpu::TextureFormat::Rgba16Float, gpu::TextureFormat::Rgb10a2Unorm};
  c.present_modes = {gpu::PresentMode::Fifo, gpu::PresentMode::Immediate};
  c.alpha_modes = {gpu::CompositeAlphaMode::Opaque, gpu::CompositeAlphaMode::PostMultiplied};
  c.usages = gpu::texture_usage::COPY_SRC | gpu::texture_usage::COPY_DST |
             gpu::texture_usage::TEXTURE_BINDING | gpu::texture_usage::RENDER_ATTACHMENT;
  return c;
}

std::optional<gpu::SurfaceConfiguration> MetalSurface::default_configuration(const gpu::Adapter& adapter,
                                                                             std::uint32_t width,
                                                                             std::uint32_t height) const {
  const auto caps = capabilities(adapter);
  gpu::SurfaceConfiguration c;
  c.format = caps.formats.front();
  c.width = width;
  c.height = height;
  c.present_mode = gpu::PresentMode::Fifo;
  c.alpha_mode = caps.alpha_modes.front();
  return c;
}

void MetalSurface::configure(gpu::Device& device, const gpu::SurfaceConfiguration& c) {
  auto* native = dynamic_cast<MetalDevice*>(&device);
  if (!native) expected_object("a Metal device");
  if (c.color_space != gpu::ColorSpace::Auto && c.color_space != gpu::ColorSpace::Srgb)
    base::panic(fmt::format("VEDA_GPU_BACKEND=metal: surface color space {}", gpu::color_space_name(c.color_space)));
  const auto format = pixel_format(c.format);
  {
    std::lock_guard lock(mutex_);
    configured_ = Configured{native->shared(), c.format};
  }
  layer_->set_device(native->shared()->device);
  layer_->set_pixel_format(format);
  layer_->set_framebuffer_only(c.usage == gpu::texture_usage::RENDER_ATTACHMENT);
  if (c.alpha_mode == gpu::CompositeAlphaMode::Opaque) layer_->set_opaque(true);
  if (c.alpha_mode == gpu::CompositeAlphaMode::PostMultiplied) layer_->set_opaque(false);
  layer_->set_maximum_drawable_count(c.desired_maximum_frame_latency <= 1 ? 2 : 3);
  layer_->set_drawable_size(c.width, c.height);
  layer_->set_allows_next_drawable_timeout(false);
  layer_->set_display_sync_enabled(c.present_mode != gpu::PresentMode::AutoNoVsync &&
                                   c.present_mode != gpu::PresentMode::Immediate);
}

namespace {

// The window of the first layer up the chain that has a delegate shows nothing.
bool occluded(const std::shared_ptr<mtl::Layer>& start) {
  for (auto layer = start; layer; layer = layer->superlayer) {
    if (!layer->delegate) continue;
    const auto& window = layer->delegate->window;
    return window && !(window->occlusion_state() & mtl::OCCLUSION_VISIBLE);
  }
  return false;
}

}  // namespace

gpu::CurrentSurfaceTexture MetalSurface::get_current_texture() {
  std::optional<Configured> configured;
  {
    std::lock_guard lock(mutex_);
    configured = configured_;
  }
  const auto format = configured ? configured->format : gpu::TextureFormat::Bgra8Unorm;
  MetalOutput output;
  if (configured) output.shared = configured->shared;
  auto answer = [&](gpu::SurfaceStatus status) {
    gpu::CurrentSurfaceTexture current;
    current.status = status;
    return current;
  };
  if (occluded(layer_)) return answer(gpu::SurfaceStatus::Occluded);
  if (output.shared) output.shared->pace();
  auto drawable = layer_->next_drawable();
  if (!drawable) return answer(gpu::SurfaceStatus::Timeout);
  if (!drawable->texture()) base::panic("a drawable without a texture");
  gpu::TextureDescriptor d;
  d.label = "surface texture";
  d.width = static_cast<std::uint32_t>(drawable->texture()->width());
  d.height = static_cast<std::uint32_t>(drawable->texture()->height());
  d.format = format;
  d.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_DST | gpu::texture_usage::COPY_SRC;
  auto raw = std::make_shared<TextureRaw>();
  raw->raw = drawable->texture();
  raw->format = format;
  raw->drawable = true;
  raw->owner = drawable;
  output.drawable = std::move(drawable);
  output.transaction = layer_->presents_with_transaction();
  gpu::CurrentSurfaceTexture current;
  current.status = gpu::SurfaceStatus::Success;
  current.texture = std::make_shared<MetalSurfaceTexture>(std::make_shared<MetalTexture>(std::move(raw), d),
                                                          std::move(output));
  return current;
}

MetalSurfaceTexture::~MetalSurfaceTexture() {
  // Discarded unpresented: the frame's held work still runs.
  if (!done_ && output_.shared) output_.shared->flush();
}

void MetalSurfaceTexture::present() {
  if (done_) return;
  done_ = true;
  metal::present(output_);
  output_.drawable.reset();
}

}  // namespace veda_gpu::metal
