#pragma once
// The staging belt: writes land in mapped chunks at once and are recorded as GPU copies later.
#include <veda_staging/records.hpp>

#include <gpu/records.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>

namespace gpu {
class Buffer;
class CommandEncoder;
class Device;
class Queue;
class Texture;
}  // namespace gpu

namespace veda_staging {

// Writes bytes into a buffer in place; true when it did (the belt then stages nothing).
using DirectWriter = bool (*)(gpu::Buffer& buffer, std::uint64_t offset,
                              std::span<const std::byte> bytes);

// Installs the process-wide direct writer; a second call keeps the first writer.
void set_direct(DirectWriter writer);

// Bytes of one row texel (or block) of a format for staged rows; none for formats that
// cannot be staged as rows.
std::optional<std::uint32_t> texel_size(gpu::TextureFormat format);

inline constexpr std::uint64_t MIN_CHUNK = 131072;
inline constexpr std::uint64_t FORCED_SUBMIT = 16777216;
inline constexpr std::uint64_t KEPT_CHUNK_MAX = 1048576;
inline constexpr std::size_t FREE_CHUNKS_MAX = 8;
inline constexpr std::uint64_t FREE_BYTES_MAX = 4194304;

// One staging buffer ("veda staging", map-write and copy-source), reused once it comes back.
struct Chunk {
  std::shared_ptr<gpu::Buffer> buffer;
  std::uint64_t size = 0;
  std::uint64_t cursor = 0;     // bytes used
  std::span<std::byte> view;    // the mapped bytes while in use; empty otherwise
};

// Where a staged copy goes.
struct BufferDst {
  std::shared_ptr<gpu::Buffer> buffer;
  std::uint64_t offset = 0;
};
struct TextureDst {
  std::shared_ptr<gpu::Texture> texture;
  std::uint32_t width = 0;
  std::uint32_t first_row = 0;
  std::uint32_t rows = 0;
  std::uint32_t bytes_per_row = 0;  // padded
};
using Dst = std::variant<BufferDst, TextureDst>;

// One copy to record: `size` bytes from (chunk, chunk_offset) to the destination.
struct Pending {
  Dst dst;
  std::shared_ptr<gpu::Buffer> chunk;
  std::uint64_t chunk_offset = 0;
  std::uint64_t size = 0;
};

// A texture whose whole rows are staged.
struct TextureRows {
  std::shared_ptr<gpu::Texture> texture;
  std::uint32_t width = 0;
  gpu::TextureFormat format = gpu::TextureFormat::R8Unorm;
};

// What the belt holds at the moment, for the renderer's statistics and tests.
struct StagingCounts {
  std::size_t active = 0;
  std::size_t free = 0;
  std::size_t pending = 0;
  std::uint64_t staged = 0;  // bytes reserved since the last encode
  std::uint64_t free_bytes = 0;
  std::uint64_t active_bytes = 0;  // sizes of the active chunks
};

// A handle on a belt; copies share it.
class Staging {
 public:
  Staging(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue);

  // Stages `bytes` for `buffer` at `offset` (lengths and offsets multiples of 4).
  void write_buffer(const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t offset,
                    std::span<const std::byte> bytes);
  // Stages whole rows (unpadded, back to back) from `first_row`; a partial last row is ignored.
  void write_texture_rows(const TextureRows& destination, std::uint32_t first_row,
                          std::span<const std::byte> bytes);
  // Records the staged copies into the caller's encoder.
  void flush(gpu::CommandEncoder& encoder);
  // Records the staged copies into an encoder of its own ("veda uploads") and submits it.
  void submit();
  // Frees the spare chunks: those waiting to come back and the free ones.
  void trim();
  // Chunks that never came back (their mapping failed or was dropped).
  std::uint64_t lost() const;
  // Whether something was staged since the last encode.
  bool pending() const;
  StagingCounts counts() const;

  struct Inner;

 private:
  std::shared_ptr<Inner> inner_;
  std::shared_ptr<std::atomic<std::uint64_t>> lost_;
  std::shared_ptr<std::atomic<bool>> pending_;
};

}  // namespace veda_staging
