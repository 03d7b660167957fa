#include "offscreen.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace gpu::detail {

std::optional<std::string> configuration_problem(const SurfaceCapabilities& caps,
                                                 const SurfaceConfiguration& c,
                                                 const Limits& limits) {
  if (caps.formats.empty()) return std::string("the surface cannot present on this adapter");
  if (std::ranges::find(caps.formats, c.format) == caps.formats.end())
    return fmt::format("format {} is not offered by the surface", format_name(c.format));
  const auto max = limits.max_texture_dimension_2d;
  if (c.width == 0 || c.height == 0 || c.width > max || c.height > max)
    return fmt::format("size {}x{} is outside 1..{}", c.width, c.height, max);
  if (c.usage & ~caps.usages) return fmt::format("usage {:#x} is not offered by the surface", c.usage);
  const bool automatic = c.present_mode == PresentMode::AutoVsync || c.present_mode == PresentMode::AutoNoVsync;
  if (!automatic && std::ranges::find(caps.present_modes, c.present_mode) == caps.present_modes.end())
    return fmt::format("present mode {} is not offered", present_mode_name(c.present_mode));
  if (c.alpha_mode != CompositeAlphaMode::Auto &&
      std::ranges::find(caps.alpha_modes, c.alpha_mode) == caps.alpha_modes.end())
    return fmt::format("alpha mode {} is not offered", alpha_mode_name(c.alpha_mode));
  for (auto f : c.view_formats)
    if (remove_srgb_suffix(f) != remove_srgb_suffix(c.format))
      return fmt::format("view format {} differs from {} by more than its sRGB encoding",
                         format_name(f), format_name(c.format));
  if (c.color_space != ColorSpace::Auto && c.color_space != ColorSpace::Srgb)
    return fmt::format("color space {} is not offered", color_space_name(c.color_space));
  return std::nullopt;
}

std::optional<SurfaceConfiguration> OffscreenSurface::default_configuration(
    const Adapter& adapter, std::uint32_t width, std::uint32_t height) const {
  auto caps = capabilities(adapter);
  if (caps.formats.empty() || caps.alpha_modes.empty()) return std::nullopt;
  SurfaceConfiguration c;
  c.usage = texture_usage::RENDER_ATTACHMENT;
  c.format = caps.formats.front();
  c.width = width;
  c.height = height;
  c.present_mode = PresentMode::Fifo;
  c.alpha_mode = caps.alpha_modes.front();
  return c;
}

void OffscreenSurface::configure(Device& device, const SurfaceConfiguration& configuration) {
  auto* base = dynamic_cast<DeviceBase*>(&device);
  if (!base || device.is_lost()) return;
  if (auto problem = configuration_problem(capabilities_(device.adapter_info()), configuration,
                                           device.limits())) {
    base->report(ErrorFilter::Validation, "Surface::configure", "", *problem);
    return;
  }
  std::lock_guard lock(mutex_);
  device_ = device.shared_from_this();
  configuration_ = configuration;
  ++generation_;
  images_.clear();
}

CurrentSurfaceTexture OffscreenSurface::get_current_texture() {
  std::shared_ptr<Device> device;
  SurfaceConfiguration config;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (!configuration_ || !device_) return {SurfaceStatus::Outdated, nullptr};
    device = device_;
    config = *configuration_;
    generation = generation_;
  }
  if (device->is_lost()) return {SurfaceStatus::Lost, nullptr};
  SurfaceStatus status = SurfaceStatus::Success;
  if (answers_)
    if (auto answer = answers_()) status = *answer;
  if (status != SurfaceStatus::Success && status != SurfaceStatus::Suboptimal) return {status, nullptr};
  std::shared_ptr<Texture> texture;
  {
    std::lock_guard lock(mutex_);
    if (generation_ == generation)
      for (const auto& image : images_)
        if (image.use_count() == 1) {
          texture = image;
          break;
        }
  }
  if (!texture) {
    TextureDescriptor d;
    d.label = "surface texture";
    d.width = config.width;
    d.height = config.height;
    d.format = config.format;
    d.usage = config.usage | texture_usage::COPY_SRC;
    d.view_formats = config.view_formats;
    texture = device->create_texture(d);
    std::lock_guard lock(mutex_);
    if (texture->is_valid() && generation_ == generation && images_.size() < IMAGES) images_.push_back(texture);
  }
  struct Frame : SurfaceTexture {
    LiveToken token{ObjectKind::SurfaceTexture};
    std::weak_ptr<OffscreenSurface> surface;
    std::shared_ptr<Texture> frame;
    bool done = false;
    std::shared_ptr<Texture> texture() const override { return frame; }
    void present() override {
      if (done) return;
      done = true;
      if (auto s = surface.lock()) s->presented(frame);
    }
  };
  auto frame = std::make_shared<Frame>();
  frame->surface = weak_from_this();
  frame->frame = std::move(texture);
  return {status, frame};
}

void OffscreenSurface::presented(std::shared_ptr<Texture> texture) {
  std::lock_guard lock(mutex_);
  presented_ = std::move(texture);
}

std::shared_ptr<Texture> OffscreenSurface::presented_texture() const {
  std::lock_guard lock(mutex_);
  return presented_;
}

}  // namespace gpu::detail
