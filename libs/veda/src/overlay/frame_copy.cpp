#include "frame_copy.hpp"

#include <platform/ui/loop.hpp>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <veda_staging/buffer.hpp>

#include <algorithm>
#include <cstring>

namespace veda::overlay::frame_copy {

bool wanted(gpu::DeviceType adapter, const std::vector<gpu::CompositeAlphaMode>& offered) {
  if (adapter == gpu::DeviceType::Cpu) return true;
  for (auto m : {gpu::CompositeAlphaMode::PreMultiplied, gpu::CompositeAlphaMode::PostMultiplied,
                 gpu::CompositeAlphaMode::Inherit})
    if (std::ranges::find(offered, m) != offered.end()) return false;
  return true;
}

FrameCopy::FrameCopy(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue,
                     std::shared_ptr<::platform::ui::FrameSink> sink)
    : device_(std::move(device)), queue_(std::move(queue)), sink_(std::move(sink)) {}

FrameCopy::~FrameCopy() = default;

namespace {
bool bgra(gpu::TextureFormat f) {
  return f == gpu::TextureFormat::Bgra8Unorm || f == gpu::TextureFormat::Bgra8UnormSrgb;
}
bool rgba(gpu::TextureFormat f) {
  return f == gpu::TextureFormat::Rgba8Unorm || f == gpu::TextureFormat::Rgba8UnormSrgb;
}
}  // namespace

bool FrameCopy::put(const std::shared_ptr<gpu::Texture>& frame, std::optional<Part> part) {
  std::lock_guard lock(mutex_);
  if (!frame || !sink_ || device_->is_lost()) return false;
  const auto format = frame->format();
  if (!bgra(format) && !rgba(format)) return false;
  const std::uint32_t width = frame->width(), height = frame->height();
  // A part goes only over the frame before it.
  Part band{0, 0, width, height};
  if (part && shown_ == std::array{width, height}) {
    if (part->x >= width || part->y >= height || part->width == 0 || part->height == 0) return true;
    band = {part->x, part->y, std::min(part->width, width - part->x), std::min(part->height, height - part->y)};
  }
  shown_ = {};
  const std::uint32_t pitch = (band.width * 4 + 255) / 256 * 256;
  const std::uint64_t size = std::uint64_t{pitch} * band.height;
  if (!staging_ || staging_->size() < size) {
    gpu::BufferDescriptor d;
    d.label = "veda overlay frame copy";
    d.size = std::uint64_t{(width * 4 + 255) / 256 * 256} * height;
    d.usage = gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST;
    staging_ = device_->create_buffer(d);
  }
  auto encoder = device_->create_command_encoder({"veda overlay frame copy"});
  gpu::ImageCopyTexture source;
  source.texture = frame;
  source.origin.x = band.x;
  source.origin.y = band.y;
  gpu::ImageCopyBuffer target;
  target.buffer = staging_;
  target.bytes_per_row = pitch;
  encoder->copy_texture_to_buffer(source, target, {band.width, band.height, 1});
  if (!veda_staging::buffer::submit_and_map_read(*device_, *queue_, *encoder, staging_, size)) return false;
  const auto bytes = staging_->get_mapped_range(0, size);
  bool put = false;
  if (bytes.size() >= size) {
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (rgba(format)) {
      swizzled_.assign(pixels, pixels + size);
      for (std::size_t i = 0; i + 3 < swizzled_.size(); i += 4) std::swap(swizzled_[i], swizzled_[i + 2]);
      pixels = swizzled_.data();
    }
    put = band.width == width && band.height == height
              ? sink_->put(pixels, width, height, pitch)
              : sink_->put_part(pixels, width, height, pitch, band.x, band.y, band.width, band.height);
  }
  staging_->unmap();
  if (put) {
    shown_ = {width, height};
    pixels_put_ += std::uint64_t{band.width} * band.height;
  }
  return put;
}

}  // namespace veda::overlay::frame_copy
