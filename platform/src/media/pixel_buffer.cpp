#include <platform/media/pixel_buffer.hpp>

#include <atomic>

namespace platform::media {

class PixelBuffer {
 public:
  explicit PixelBuffer(Spec s) : spec(std::move(s)) {}
  Spec spec;
  std::atomic<std::int64_t> count{1};
};

namespace {
std::atomic<std::int64_t> live{0};
}

PixelBuffer* create(Spec spec) {
  live.fetch_add(1, std::memory_order_relaxed);
  return new PixelBuffer(std::move(spec));
}

PixelBuffer* retain(PixelBuffer* buffer) {
  if (buffer) buffer->count.fetch_add(1, std::memory_order_relaxed);
  return buffer;
}

void release(PixelBuffer* buffer) {
  if (!buffer) return;
  if (buffer->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete buffer;
    live.fetch_sub(1, std::memory_order_relaxed);
  }
}

std::int64_t live_buffers() { return live.load(std::memory_order_relaxed); }

FourCC pixel_format(const PixelBuffer& buffer) { return buffer.spec.format; }
std::uint32_t width(const PixelBuffer& buffer) { return buffer.spec.width; }
std::uint32_t height(const PixelBuffer& buffer) { return buffer.spec.height; }
std::size_t plane_count(const PixelBuffer& buffer) { return buffer.spec.planes.size(); }
bool iosurface_backed(const PixelBuffer& buffer) { return buffer.spec.iosurface; }

const Plane* plane(const PixelBuffer& buffer, std::size_t index) {
  return index < buffer.spec.planes.size() ? &buffer.spec.planes[index] : nullptr;
}

std::optional<std::string> copy_attachment(const PixelBuffer& buffer, std::string_view key) {
  for (const auto& a : buffer.spec.attachments)
    if (a.key == key) return a.value;
  return std::nullopt;
}

}  // namespace platform::media
