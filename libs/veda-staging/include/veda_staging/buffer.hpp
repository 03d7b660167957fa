#pragma once
// A buffer that grows by powers of two, and the read-back of a texture region.
#include <veda_staging/records.hpp>

#include <gpu/records.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gpu {
class Buffer;
class CommandEncoder;
class Device;
class Queue;
class Texture;
}  // namespace gpu

namespace veda_staging::buffer {

// A GPU buffer replaced by a larger one when too small; contents are not carried over.
class GrowBuffer {
 public:
  // A buffer of max(min_size, stride × count) bytes, not mapped.
  GrowBuffer(gpu::Device& device, std::string label, std::uint32_t usage, std::uint64_t stride,
             std::uint64_t count, std::uint64_t min_size);
  // Capacity becomes the next power of two of `needed` (at least 1), in a new buffer.
  void grow(gpu::Device& device, std::uint64_t needed);

  const std::shared_ptr<gpu::Buffer>& buffer() const { return buffer_; }
  std::uint64_t capacity() const { return capacity_; }
  std::uint64_t stride() const { return stride_; }

 private:
  void make(gpu::Device& device);

  std::shared_ptr<gpu::Buffer> buffer_;
  std::string label_;
  std::uint32_t usage_ = 0;
  std::uint64_t stride_ = 0;
  std::uint64_t min_size_ = 0;
  std::uint64_t capacity_ = 0;
};

// A map-read buffer that a texture region is copied into, rows at 256-byte pitch.
class Readback {
 public:
  Readback(gpu::Device& device, std::string label, std::uint32_t width, std::uint32_t height,
           std::uint32_t bytes_per_texel);
  // Records the copy of the width × height region of mip 0 at `origin` into the buffer.
  void copy_from_origin(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::Texture>& texture,
                        gpu::Origin3d origin);
  // The region's rows without padding once the buffer is mapped (and unmaps it); else none.
  std::optional<std::vector<std::byte>> try_take_mapped();

  const std::shared_ptr<gpu::Buffer>& buffer() const { return buffer_; }
  std::uint32_t padded_row() const { return padded_row_; }
  std::uint64_t size() const { return std::uint64_t(padded_row_) * height_; }

 private:
  std::shared_ptr<gpu::Buffer> buffer_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t bytes_per_texel_ = 0;
  std::uint32_t padded_row_ = 0;
};

// Submits `encoder`'s work (a copy into `buffer`) on its own and maps the buffer's first `size`
// bytes for reading (all of it for 0) after it; whether the buffer is mapped.
bool submit_and_map_read(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                         const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t size);

// `rows` rows of `row_length` bytes taken `stride` apart from `source`, concatenated.
std::vector<std::byte> unpad_rows(std::span<const std::byte> source, std::size_t row_length,
                                  std::size_t rows, std::size_t stride);

}  // namespace veda_staging::buffer
