#pragma once
// The write-ahead store behind every native buffer: writes land in place when the GPU is not
// using the buffer, else in a spare brought up to date by copying only what it missed.
#include <veda_gpu/metal/resource.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace veda_gpu::metal {

// Swaps of every store in the process; passes read it to notice a swap while recording.
extern std::atomic<std::uint64_t> SWAPS;

struct Slots {
  struct Write {
    std::uint64_t sequence = 0, start = 0, end = 0;
  };
  struct Spare {
    std::shared_ptr<BufferRaw> buffer;
    std::uint64_t sequence = 0;  // all ones: it missed everything
  };
  static constexpr std::size_t LOG = 8;
  static constexpr std::size_t SPARES = 2;

  std::shared_ptr<BufferRaw> current;
  std::uint64_t writes = 0;
  std::array<Write, LOG> log{};  // a ring: the newest `logged` entries end at `writes`
  std::size_t logged = 0;
  std::vector<Spare> spares;
  std::uint64_t swaps = 0;
  std::uint64_t copied = 0;  // bytes copied to bring spares up to date

  // The bytes written after sequence number s, as [start, end); {0, 0} for none.
  std::pair<std::uint64_t, std::uint64_t> missed(std::uint64_t s) const;
  void record(std::uint64_t start, std::uint64_t end);
  const Write& logged_at(std::size_t age) const;  // 0: the newest
};

class Store {
 public:
  explicit Store(std::shared_ptr<BufferRaw> first);

  // Writes in place when the current buffer is idle; false when it is busy.
  bool write_idle(Shared& shared, std::uint64_t offset, std::span<const std::byte> bytes);
  // The staging library's direct writer: false only for a pinned buffer.
  bool write_ahead(Shared& shared, std::uint64_t offset, std::span<const std::byte> bytes);
  // The queue's writeBuffer on this store.
  void write_buffer(Shared& shared, std::uint64_t offset, std::span<const std::byte> bytes);

  // The buffer GPU work binds now.
  std::shared_ptr<BufferRaw> current();
  // The same, pinning the store first (GPU work writes it).
  std::shared_ptr<BufferRaw> pin();
  bool pinned() const { return pinned_.load(std::memory_order_acquire); }
  std::uint64_t swaps();
  std::uint64_t writes();
  std::uint64_t copied();

 private:
  void swap(Shared& shared, std::uint64_t offset, std::span<const std::byte> bytes);

  std::mutex mutex_;
  Slots slots_;
  std::atomic<bool> pinned_{false};
};

}  // namespace veda_gpu::metal
