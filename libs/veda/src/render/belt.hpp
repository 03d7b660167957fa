#pragma once
// The renderer's upload path: every write is staged in a mapped buffer and recorded as a copy,
// at the head of the frame's encoder or in one of the belt's own.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <gpu/encoder.hpp>

namespace veda::render::upload {

class Belt {
 public:
  Belt(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue);
  // Lengths and offsets are multiples of 4; nothing for zero bytes.
  void write_buffer(const std::shared_ptr<gpu::Buffer>& destination, std::uint64_t offset,
                    std::span<const std::byte> bytes);
  // Records the pending copies into the caller's encoder.
  void flush(gpu::CommandEncoder& encoder);
  // Records them into an encoder of the belt's own ("veda uploads") and submits it.
  void submit();
  // Staging buffers whose mapping failed after use: their copies may never have landed.
  std::uint64_t lost() const { return lost_->load(std::memory_order_acquire); }
  bool pending() const { return !pending_.empty(); }

 private:
  struct Write {
    std::shared_ptr<gpu::Buffer> destination;
    std::uint64_t offset = 0;
    std::uint64_t at = 0;  // in the staged bytes
    std::uint64_t size = 0;
  };
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::Queue> queue_;
  std::vector<std::byte> staged_;
  std::vector<Write> pending_;
  std::shared_ptr<std::atomic<std::uint64_t>> lost_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace veda::render::upload
