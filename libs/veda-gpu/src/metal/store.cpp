#include <veda_gpu/metal/device.hpp>
#include <veda_gpu/metal/store.hpp>

#include <base/panic.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

namespace veda_gpu::metal {

std::atomic<std::uint64_t> SWAPS{0};

namespace {

constexpr std::uint64_t MISSED_ALL = std::numeric_limits<std::uint64_t>::max();

void check_write(const BufferRaw& raw, std::uint64_t offset, std::size_t length) {
  if (offset > raw.size || length > raw.size - offset) base::panic("a write past the end of a buffer");
}

// Copies [start, end) of one buffer into the other; answers the bytes copied.
std::uint64_t copy_range(const BufferRaw& from, BufferRaw& to, std::uint64_t start, std::uint64_t end) {
  if (start >= end) return 0;
  if (end > from.size || end > to.size) base::panic("a copy past the end of a buffer");
  std::memcpy(to.contents + start, from.contents + start, end - start);
  return end - start;
}

}  // namespace

// ---- slots ----

const Slots::Write& Slots::logged_at(std::size_t age) const {
  return log[(writes - 1 - age) % LOG];
}

void Slots::record(std::uint64_t start, std::uint64_t end) {
  ++writes;
  log[(writes - 1) % LOG] = {writes, start, end};
  logged = std::min(logged + 1, LOG);
}

std::pair<std::uint64_t, std::uint64_t> Slots::missed(std::uint64_t s) const {
  if (s >= writes) return {0, 0};
  const std::uint64_t whole = current ? current->size : 0;
  if (logged == 0) return {0, whole};
  const auto& oldest = logged_at(logged - 1);
  if (oldest.sequence > s + 1) return {0, whole};
  std::uint64_t start = std::numeric_limits<std::uint64_t>::max(), end = 0;
  for (std::size_t age = 0; age < logged; ++age) {
    const auto& w = logged_at(age);
    if (w.sequence <= s) break;
    start = std::min(start, w.start);
    end = std::max(end, w.end);
  }
  if (end == 0 && start == std::numeric_limits<std::uint64_t>::max()) return {0, 0};
  return {start, end};
}

// ---- store ----

Store::Store(std::shared_ptr<BufferRaw> first) {
  slots_.current = std::move(first);
  slots_.spares.reserve(Slots::SPARES + 1);
}

std::shared_ptr<BufferRaw> Store::current() {
  std::lock_guard lock(mutex_);
  return slots_.current;
}

std::shared_ptr<BufferRaw> Store::pin() {
  std::lock_guard lock(mutex_);
  pinned_.store(true, std::memory_order_release);
  return slots_.current;
}

std::uint64_t Store::swaps() {
  std::lock_guard lock(mutex_);
  return slots_.swaps;
}

std::uint64_t Store::copied() {
  std::lock_guard lock(mutex_);
  return slots_.copied;
}

std::uint64_t Store::writes() {
  std::lock_guard lock(mutex_);
  return slots_.writes;
}

bool Store::write_idle(Shared& shared, std::uint64_t offset, std::span<const std::byte> bytes) {
  std::unique_lock lock(mutex_);
  if (slots_.current.use_count() != 1) {
    // Retiring takes the device's lock and may release the keep list holding the buffer.
    lock.unlock();
    shared.retire_inner(false);
    lock.lock();
    if (slots_.current.use_count() != 1) return false;
  }
  check_write(*slots_.current, offset, bytes.size());
  if (!bytes.empty()) std::memcpy(slots_.current->contents + offset, bytes.data(), bytes.size());
  slots_.record(offset, offset + bytes.size());
  return true;
}

void Store::swap(Shared& shared, std::uint64_t offset, std::span<const std::byte> bytes) {
  auto& s = slots_;
  std::shared_ptr<BufferRaw> next;
  std::pair<std::uint64_t, std::uint64_t> missed{0, s.current->size};
  for (auto it = s.spares.begin(); it != s.spares.end(); ++it) {
    if (it->buffer.use_count() != 1) continue;
    next = std::move(it->buffer);
    missed = it->sequence == MISSED_ALL ? std::pair<std::uint64_t, std::uint64_t>{0, s.current->size}
                                        : s.missed(it->sequence);
    s.spares.erase(it);
    break;
  }
  if (!next) next = BufferRaw::make(shared, s.current->size);
  const auto end = offset + bytes.size();
  s.copied += copy_range(*s.current, *next, missed.first, std::min(missed.second, offset));
  s.copied += copy_range(*s.current, *next, std::max(end, missed.first), missed.second);
  s.spares.push_back({std::move(s.current), s.writes});
  s.current = std::move(next);
  if (s.spares.size() > Slots::SPARES) s.spares.erase(s.spares.begin());
  check_write(*s.current, offset, bytes.size());
  if (!bytes.empty()) std::memcpy(s.current->contents + offset, bytes.data(), bytes.size());
  s.record(offset, end);
  ++s.swaps;
  SWAPS.fetch_add(1, std::memory_order_relaxed);
}

bool Store::write_ahead(Shared& shared, std::uint64_t offset, std::span<const std::byte> bytes) {
  if (pinned()) return false;
  if (write_idle(shared, offset, bytes)) return true;
  std::lock_guard lock(mutex_);
  swap(shared, offset, bytes);
  return true;
}

void Store::write_buffer(Shared& shared, std::uint64_t offset, std::span<const std::byte> bytes) {
  if (bytes.empty()) return;
  if (!pinned()) {
    if (write_idle(shared, offset, bytes)) return;
    std::unique_lock lock(mutex_);
    if (shared.recording.load(std::memory_order_acquire) == 0) {
      swap(shared, offset, bytes);
      return;
    }
  }
  // Commands recording now may read the buffer: the write goes ahead of them as a GPU copy.
  auto destination = pin();
  check_write(*destination, offset, bytes.size());
  auto staging = BufferRaw::with_bytes(shared, bytes);
  const auto length = bytes.size();
  shared.upload(
      [&](mtl::BlitEncoder& blit) { blit.copy_buffer(staging->raw, 0, destination->raw, offset, length); },
      staging, destination);
}

}  // namespace veda_gpu::metal
