#include <veda_staging/buffer.hpp>

#include <base/panic.hpp>
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <veda_staging/health.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace veda_staging::buffer {

GrowBuffer::GrowBuffer(gpu::Device& device, std::string label, std::uint32_t usage,
                       std::uint64_t stride, std::uint64_t count, std::uint64_t min_size)
    : label_(std::move(label)), usage_(usage), stride_(stride), min_size_(min_size),
      capacity_(count) {
  make(device);
}

void GrowBuffer::grow(gpu::Device& device, std::uint64_t needed) {
  capacity_ = std::bit_ceil(std::max<std::uint64_t>(needed, 1));
  make(device);
}

void GrowBuffer::make(gpu::Device& device) {
  buffer_ = device.create_buffer(
      {.label = label_, .size = std::max(min_size_, stride_ * capacity_), .usage = usage_});
}

Readback::Readback(gpu::Device& device, std::string label, std::uint32_t width,
                   std::uint32_t height, std::uint32_t bytes_per_texel)
    : width_(width), height_(height), bytes_per_texel_(bytes_per_texel) {
  const std::uint32_t align = gpu::COPY_BYTES_PER_ROW_ALIGNMENT;
  padded_row_ = (width * bytes_per_texel + align - 1) / align * align;
  buffer_ = device.create_buffer(
      {.label = std::move(label),
       .size = size(),
       .usage = gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST});
}

void Readback::copy_from_origin(gpu::CommandEncoder& encoder,
                                const std::shared_ptr<gpu::Texture>& texture,
                                gpu::Origin3d origin) {
  encoder.copy_texture_to_buffer(
      {.texture = texture, .mip_level = 0, .origin = origin},
      {.buffer = buffer_, .offset = 0, .bytes_per_row = padded_row_, .rows_per_image = height_},
      {width_, height_, 1});
}

std::optional<std::vector<std::byte>> Readback::try_take_mapped() {
  auto mapped = buffer_->get_mapped_range(0, size());
  if (mapped.empty()) return std::nullopt;
  auto rows = unpad_rows(mapped, std::size_t(width_) * bytes_per_texel_, height_, padded_row_);
  buffer_->unmap();
  return rows;
}

std::vector<std::byte> unpad_rows(std::span<const std::byte> source, std::size_t row_length,
                                  std::size_t rows, std::size_t stride) {
  if (rows > 0 && (rows - 1) * stride + row_length > source.size())
    base::panic("unpad_rows: the source is shorter than its last row");
  std::vector<std::byte> out(rows * row_length);
  for (std::size_t i = 0; i < rows; ++i)
    std::memcpy(out.data() + i * row_length, source.data() + i * stride, row_length);
  return out;
}

bool submit_and_map_read(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                         const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t size) {
  // The wait is for this submission alone: the device is shared, and a wait for all submitted
  // work can meet a number another thread (an overlay's present worker) took before the device
  // had its work, ending with the map unanswered.
  // The answer may come in another thread's poll: it outlives this call.
  auto mapped = std::make_shared<std::atomic<int>>(0);
  encoder.map_buffer_on_submit(buffer, gpu::MapMode::Read, 0, size,
                               [mapped](const gpu::CallbackResult& r) { mapped->store(r.ok() ? 1 : 2); });
  const auto index = queue.submit({encoder.finish()});
  if (mapped->load() == 0 && !health::poll(device, {true, std::nullopt, index})) return false;
  return mapped->load() == 1;
}

}  // namespace veda_staging::buffer
