#include <veda_staging/staging.hpp>

#include <base/channel.hpp>
#include <base/overloaded.hpp>
#include <base/panic.hpp>
#include <gpu/encoder.hpp>

#include <bit>
#include <cstring>
#include <mutex>
#include <vector>

namespace veda_staging {
namespace {

std::atomic<DirectWriter> direct_writer{nullptr};

std::uint64_t round_up(std::uint64_t value, std::uint64_t to) { return (value + to - 1) / to * to; }

// Counts a chunk as lost when its mapping fails or is dropped without ever answering, which is
// what a lost device does with requests it never runs.
struct Return {
  std::shared_ptr<Chunk> chunk;
  std::weak_ptr<base::Channel<Chunk>> recall;
  std::shared_ptr<std::atomic<std::uint64_t>> lost;
  bool answered = false;

  void answer(bool ok) {
    answered = true;
    if (!ok) {
      lost->fetch_add(1);
      return;
    }
    if (auto channel = recall.lock()) channel->try_send(std::move(*chunk));
  }
  ~Return() {
    if (!answered) lost->fetch_add(1);
  }
};

}  // namespace

void set_direct(DirectWriter writer) {
  DirectWriter none = nullptr;
  direct_writer.compare_exchange_strong(none, writer);
}

std::optional<std::uint32_t> texel_size(gpu::TextureFormat format) {
  return gpu::block_copy_size(format);
}

struct Staging::Inner {
  std::mutex mutex;
  std::shared_ptr<base::Channel<Chunk>> recall = std::make_shared<base::Channel<Chunk>>();
  std::vector<Chunk> active;
  std::vector<Chunk> free;
  std::vector<Pending> pending;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  std::uint64_t staged = 0;

  ~Inner() { recall->close(); }

  void receive() {
    while (auto chunk = recall->try_recv()) {
      chunk->cursor = 0;
      chunk->view = {};
      std::uint64_t free_bytes = 0;
      for (const auto& c : free) free_bytes += c.size;
      if (chunk->size <= KEPT_CHUNK_MAX && free.size() < FREE_CHUNKS_MAX &&
          free_bytes + chunk->size <= FREE_BYTES_MAX)
        free.push_back(std::move(*chunk));
    }
  }

  // The active chunk that takes `n` bytes at `align`, made or reused when none does.
  Chunk& choose(std::uint64_t n, std::uint64_t align) {
    for (auto& chunk : active)
      if (chunk.size >= round_up(chunk.cursor, align) + n) return chunk;
    receive();
    for (std::size_t i = 0; i < free.size(); ++i) {
      if (free[i].size < n) continue;
      active.push_back(std::move(free[i]));
      if (i + 1 != free.size()) free[i] = std::move(free.back());
      free.pop_back();
      return active.back();
    }
    const std::uint64_t size = std::max(MIN_CHUNK, std::bit_ceil(n));
    Chunk chunk;
    chunk.buffer = device->create_buffer({.label = "veda staging",
                                          .size = size,
                                          .usage = gpu::buffer_usage::MAP_WRITE |
                                                   gpu::buffer_usage::COPY_SRC,
                                          .mapped_at_creation = true});
    chunk.size = size;
    active.push_back(std::move(chunk));
    return active.back();
  }

  // Reserves n bytes; the chunk and the place of the write.
  std::pair<Chunk*, std::uint64_t> reserve(std::uint64_t n, std::uint64_t align,
                                           Staging& belt) {
    if (n + staged > FORCED_SUBMIT) submit_locked(belt);
    Chunk& chunk = choose(n, align);
    const std::uint64_t place = round_up(chunk.cursor, align);
    chunk.cursor = place + n;
    if (chunk.view.empty()) chunk.view = chunk.buffer->get_mapped_range(0, chunk.size);
    staged += n;
    return {&chunk, place};
  }

  void encode(gpu::CommandEncoder& encoder, Staging& belt) {
    for (auto& copy : pending) {
      std::visit(base::Overloaded{
                     [&](const BufferDst& dst) {
                       encoder.copy_buffer_to_buffer(copy.chunk, copy.chunk_offset, dst.buffer,
                                                     dst.offset, copy.size);
                     },
                     [&](const TextureDst& dst) {
                       encoder.copy_buffer_to_texture(
                           {.buffer = copy.chunk,
                            .offset = copy.chunk_offset,
                            .bytes_per_row = dst.bytes_per_row,
                            .rows_per_image = std::nullopt},
                           {.texture = dst.texture, .mip_level = 0, .origin = {0, dst.first_row, 0}},
                           {dst.width, dst.rows, 1});
                     },
                 },
                 copy.dst);
    }
    pending.clear();
    staged = 0;
    for (auto& chunk : active) {
      chunk.view = {};
      chunk.buffer->unmap();
      auto back = std::make_shared<Return>();
      back->chunk = std::make_shared<Chunk>(std::move(chunk));
      back->recall = recall;
      back->lost = belt.lost_;
      auto buffer = back->chunk->buffer;
      encoder.map_buffer_on_submit(buffer, gpu::MapMode::Write, 0, 0,
                                   [back](const gpu::CallbackResult& result) {
                                     back->answer(result.ok());
                                   });
    }
    active.clear();
    belt.pending_->store(false, std::memory_order_release);
  }

  void submit_locked(Staging& belt) {
    if (pending.empty()) return;
    auto encoder = device->create_command_encoder({.label = "veda uploads"});
    encode(*encoder, belt);
    queue->submit({encoder->finish()});
  }
};

Staging::Staging(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue)
    : inner_(std::make_shared<Inner>()),
      lost_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      pending_(std::make_shared<std::atomic<bool>>(false)) {
  inner_->device = std::move(device);
  inner_->queue = std::move(queue);
}

void Staging::write_buffer(const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t offset,
                           std::span<const std::byte> bytes) {
  if (bytes.empty()) return;
  if (auto writer = direct_writer.load(std::memory_order_acquire);
      writer && writer(*buffer, offset, bytes))
    return;
  std::lock_guard lock(inner_->mutex);
  const std::uint64_t n = round_up(bytes.size(), 4);
  auto [chunk, place] = inner_->reserve(n, 8, *this);
  std::memcpy(chunk->view.data() + place, bytes.data(), bytes.size());
  pending_->store(true, std::memory_order_release);
  // A write that goes on where the one before it ended, in the chunk and in the buffer, joins
  // its copy: every copy costs a software device as much as a few kilobytes do.
  if (!inner_->pending.empty()) {
    auto& last = inner_->pending.back();
    const auto* to = std::get_if<BufferDst>(&last.dst);
    if (to && to->buffer == buffer && last.chunk == chunk->buffer && last.chunk_offset + last.size == place &&
        to->offset + last.size == offset) {
      last.size += bytes.size();
      return;
    }
  }
  inner_->pending.push_back(
      {BufferDst{buffer, offset}, chunk->buffer, place, std::uint64_t(bytes.size())});
}

void Staging::write_texture_rows(const TextureRows& destination, std::uint32_t first_row,
                                 std::span<const std::byte> bytes) {
  const auto texel = texel_size(destination.format);
  if (!texel) base::panic("a color format");
  const std::uint64_t row = std::uint64_t(destination.width) * *texel;
  const std::uint64_t rows = row == 0 ? 0 : bytes.size() / row;
  if (rows == 0) return;
  std::lock_guard lock(inner_->mutex);
  const std::uint64_t padded = round_up(row, gpu::COPY_BYTES_PER_ROW_ALIGNMENT);
  const std::uint64_t n = padded * rows;
  auto [chunk, place] = inner_->reserve(n, gpu::COPY_BYTES_PER_ROW_ALIGNMENT, *this);
  if (padded == row) {
    std::memcpy(chunk->view.data() + place, bytes.data(), n);
  } else {
    for (std::uint64_t i = 0; i < rows; ++i)
      std::memcpy(chunk->view.data() + place + i * padded, bytes.data() + i * row, row);
  }
  pending_->store(true, std::memory_order_release);
  inner_->pending.push_back({TextureDst{destination.texture, destination.width, first_row,
                                        std::uint32_t(rows), std::uint32_t(padded)},
                             chunk->buffer, place, n});
}

void Staging::flush(gpu::CommandEncoder& encoder) {
  if (!pending_->load(std::memory_order_acquire)) return;
  std::lock_guard lock(inner_->mutex);
  if (!inner_->pending.empty() || !inner_->active.empty()) inner_->encode(encoder, *this);
}

void Staging::submit() {
  if (!pending_->load(std::memory_order_acquire)) return;
  std::lock_guard lock(inner_->mutex);
  inner_->submit_locked(*this);
}

void Staging::trim() {
  std::lock_guard lock(inner_->mutex);
  while (inner_->recall->try_recv()) {
  }
  inner_->free.clear();
}

std::uint64_t Staging::lost() const { return lost_->load(); }

bool Staging::pending() const { return pending_->load(std::memory_order_acquire); }

StagingCounts Staging::counts() const {
  std::lock_guard lock(inner_->mutex);
  StagingCounts c{inner_->active.size(), inner_->free.size(), inner_->pending.size(),
                  inner_->staged, 0};
  for (const auto& chunk : inner_->free) c.free_bytes += chunk.size;
  for (const auto& chunk : inner_->active) c.active_bytes += chunk.size;
  return c;
}

}  // namespace veda_staging
