#include "frame_copy.hpp"

#include <platform/ui/loop.hpp>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <veda_staging/health.hpp>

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

bool FrameCopy::record(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::Texture>& frame,
                       std::optional<Part> part) {
  std::lock_guard lock(mutex_);
  recorded_.reset();
  if (!frame || !sink_ || device_->is_lost()) return false;
  const auto format = frame->format();
  if (!bgra(format) && !rgba(format)) return false;
  const std::uint32_t width = frame->width(), height = frame->height();
  // A part goes only over the frame before it.
  Part band{0, 0, width, height};
  if (part && shown_ == std::array{width, height}) {
    if (part->x >= width || part->y >= height || part->width == 0 || part->height == 0) {
      recorded_.emplace();
      recorded_->empty = true;
      return true;
    }
    band = {part->x, part->y, std::min(part->width, width - part->x), std::min(part->height, height - part->y)};
  }
  const std::uint32_t pitch = (band.width * 4 + 255) / 256 * 256;
  const std::uint64_t size = std::uint64_t{pitch} * band.height;
  // Made once for the whole frame, so every later part fits it.
  if (!staging_ || staging_->size() < size) {
    gpu::BufferDescriptor d;
    d.label = "veda overlay frame copy";
    d.size = std::uint64_t{(width * 4 + 255) / 256 * 256} * height;
    d.usage = gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST;
    staging_ = device_->create_buffer(d);
  }
  gpu::ImageCopyTexture source;
  source.texture = frame;
  source.origin.x = band.x;
  source.origin.y = band.y;
  gpu::ImageCopyBuffer target;
  target.buffer = staging_;
  target.bytes_per_row = pitch;
  encoder.copy_texture_to_buffer(source, target, {band.width, band.height, 1});
  // The answer may come in another thread's poll: it outlives the wait.
  auto mapped = std::make_shared<std::atomic<int>>(0);
  encoder.map_buffer_on_submit(staging_, gpu::MapMode::Read, 0, size,
                               [mapped](const gpu::CallbackResult& r) { mapped->store(r.ok() ? 1 : 2); });
  recorded_ = Recorded{band, width, height, pitch, rgba(format), false, std::move(mapped)};
  return true;
}

void FrameCopy::drop_recorded() {
  std::lock_guard lock(mutex_);
  recorded_.reset();
}

bool FrameCopy::put_recorded(std::uint64_t submission) {
  std::lock_guard lock(mutex_);
  if (!recorded_) return false;
  const Recorded r = std::move(*recorded_);
  recorded_.reset();
  if (r.empty) return true;
  // The window's frame is unknown from here until a put succeeds.
  shown_ = {};
  if (r.mapped->load() == 0) (void)veda_staging::health::poll(*device_, {true, std::nullopt, submission});
  if (r.mapped->load() != 1) {
    // A map still pending or refused: the next frame reads into a buffer of its own.
    staging_.reset();
    return false;
  }
  const std::uint64_t size = std::uint64_t{r.pitch} * r.band.height;
  const auto bytes = staging_->get_mapped_range(0, size);
  bool put = false;
  if (bytes.size() >= size) {
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (r.swizzle) {
      swizzled_.assign(pixels, pixels + size);
      for (std::size_t i = 0; i + 3 < swizzled_.size(); i += 4) std::swap(swizzled_[i], swizzled_[i + 2]);
      pixels = swizzled_.data();
    }
    put = r.band.width == r.width && r.band.height == r.height
              ? sink_->put(pixels, r.width, r.height, r.pitch)
              : sink_->put_part(pixels, r.width, r.height, r.pitch, r.band.x, r.band.y, r.band.width, r.band.height);
  }
  staging_->unmap();
  if (put) {
    shown_ = {r.width, r.height};
    pixels_put_ += std::uint64_t{r.band.width} * r.band.height;
  }
  return put;
}

NotingQueue::NotingQueue(gpu::Queue& queue) : queue_(queue) {}

gpu::SubmissionIndex NotingQueue::submit(std::vector<std::shared_ptr<gpu::CommandBuffer>> buffers) {
  const auto index = queue_.submit(std::move(buffers));
  last_ = index;
  return index;
}

void NotingQueue::write_buffer(gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) {
  queue_.write_buffer(buffer, offset, data);
}

void NotingQueue::write_texture(const gpu::ImageCopyTexture& destination, std::span<const std::byte> data,
                                const gpu::TextureDataLayout& layout, const gpu::Extent3d& size) {
  queue_.write_texture(destination, data, layout, size);
}

void NotingQueue::on_submitted_work_done(gpu::Callback callback) { queue_.on_submitted_work_done(std::move(callback)); }

float NotingQueue::timestamp_period() const { return queue_.timestamp_period(); }

bool FrameCopy::put(const std::shared_ptr<gpu::Texture>& frame, std::optional<Part> part) {
  auto encoder = device_->create_command_encoder({"veda overlay frame copy"});
  if (!record(*encoder, frame, part)) return false;
  return put_recorded(queue_->submit({encoder->finish()}));
}

}  // namespace veda::overlay::frame_copy
