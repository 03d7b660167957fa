#include "render/belt.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace veda::render::upload {

Belt::Belt(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue)
    : device_(std::move(device)), queue_(std::move(queue)) {}

void Belt::write_buffer(const std::shared_ptr<gpu::Buffer>& destination, std::uint64_t offset,
                        std::span<const std::byte> bytes) {
  if (bytes.empty()) return;
  const std::uint64_t at = (staged_.size() + 7) & ~std::uint64_t{7};
  const std::uint64_t size = (bytes.size() + 3) & ~std::uint64_t{3};
  staged_.resize(at + size);
  std::memcpy(staged_.data() + at, bytes.data(), bytes.size());
  pending_.push_back({destination, offset, at, bytes.size()});
}

void Belt::flush(gpu::CommandEncoder& encoder) {
  if (pending_.empty()) return;
  gpu::BufferDescriptor d;
  d.label = "veda staging";
  d.size = std::max<std::uint64_t>(131072, std::bit_ceil(staged_.size()));
  d.usage = gpu::buffer_usage::MAP_WRITE | gpu::buffer_usage::COPY_SRC;
  d.mapped_at_creation = true;
  auto chunk = device_->create_buffer(d);
  auto view = chunk->get_mapped_range(0, d.size);
  if (view.size() >= staged_.size()) std::memcpy(view.data(), staged_.data(), staged_.size());
  chunk->unmap();
  for (const auto& w : pending_)
    encoder.copy_buffer_to_buffer(chunk, w.at, w.destination, w.offset, w.size);
  // The chunk is mapped again once its copies ran; a mapping that fails means they may not have.
  encoder.map_buffer_on_submit(chunk, gpu::MapMode::Write, 0, 0,
                               [lost = lost_](const gpu::CallbackResult& r) {
                                 if (r.status == gpu::CallbackStatus::Error)
                                   lost->fetch_add(1, std::memory_order_acq_rel);
                               });
  pending_.clear();
  staged_.clear();
}

void Belt::submit() {
  if (pending_.empty()) return;
  gpu::CommandEncoderDescriptor d;
  d.label = "veda uploads";
  auto encoder = device_->create_command_encoder(d);
  flush(*encoder);
  queue_->submit({encoder->finish()});
}

}  // namespace veda::render::upload
