#pragma once
// The simulated GPU behind one Metal device: its lock, its completion rule, the queue of
// committed work, live counts and the command log.
#include <platform/metal.hpp>
#include <platform/sim/metal.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace platform::metal::detail {

using platform::sim::metal::Kind;

struct Machine : std::enable_shared_from_this<Machine> {
  std::string name;
  bool unified = true;
  bool counters = true;

  std::mutex mutex;
  std::condition_variable changed;
  bool manual = false;
  bool complete_on_wait = true;
  std::size_t fail = 0;
  std::array<bool, static_cast<std::size_t>(Kind::Count)> refuse{};
  std::array<std::atomic<std::int64_t>, static_cast<std::size_t>(Kind::Count)> live{};
  std::deque<std::shared_ptr<Work>> committed;
  std::vector<std::string> log;
  std::uint64_t next_id = 1;

  // Whether this creation is refused (consumes the refusal); counts it live otherwise.
  bool made(Kind kind);
  void count(Kind kind, int delta) {
    live[static_cast<std::size_t>(kind)].fetch_add(delta, std::memory_order_relaxed);
  }
  void note(std::string line);
  std::uint64_t id();
  // Runs (or fails) the work; the caller holds the lock.
  void finish(Work& work);
  // Completes committed work in order up to and including `last` (all when null).
  std::size_t complete_up_to(const Work* last, std::optional<std::size_t> count);
  // A texture over storage made elsewhere (the pixel-buffer texture cache's); null when refused.
  std::shared_ptr<Texture> texture_over(const TextureDescriptor& descriptor, std::shared_ptr<Storage> storage);
};

// A texture's texels, per level and slice, tightly packed.
struct Storage {
  PixelFormat format = 0;
  std::uint32_t bpp = 4;
  TextureType type = TextureType::Type2D;
  std::uint64_t width = 1, height = 1, depth = 1, slices = 1, levels = 1;
  std::vector<std::vector<std::byte>> images;  // level * slices + slice

  std::uint64_t level_width(std::uint64_t level) const { return std::max<std::uint64_t>(width >> level, 1); }
  std::uint64_t level_height(std::uint64_t level) const { return std::max<std::uint64_t>(height >> level, 1); }
  std::uint64_t level_depth(std::uint64_t level) const {
    return type == TextureType::Type3D ? std::max<std::uint64_t>(depth >> level, 1) : 1;
  }
  std::vector<std::byte>& image(std::uint64_t level, std::uint64_t slice) {
    return images[level * slices + slice];
  }
};

// One command buffer's recorded work. Resources are referenced weakly, as a command buffer
// with unretained references would: work that runs after its resources were released stops
// the program.
struct Work {
  std::shared_ptr<Machine> machine;
  std::uint64_t id = 0;
  Status status = Status::NotEnqueued;
  bool encoding = false;
  std::vector<std::function<void()>> ops;
  std::vector<std::pair<std::shared_ptr<SharedEvent>, std::uint64_t>> signals;
  std::vector<std::shared_ptr<Drawable>> presents;
};

struct LayerState {
  std::mutex mutex;
  std::condition_variable changed;
  platform::sim::metal::LayerSettings settings;
  bool transaction = false;
  std::optional<std::uint64_t> pool;
  std::uint64_t out = 0;
  std::uint64_t in_flight = 0, max_in_flight = 0, presented = 0;
  enum class Sink : std::uint8_t { None, Memory, Png } sink = Sink::None;
  std::string folder;
  std::vector<platform::sim::metal::Frame> frames;

  // Shows a drawable's texture.
  void show(platform::sim::metal::Frame frame, bool counted);
};

// Checks a byte range of a buffer or stops naming it.
void check_range(const char* what, std::uint64_t offset, std::uint64_t size, std::uint64_t length);
// Writes the frame as a PNG; false when it could not.
bool write_frame_png(const std::string& path, const platform::sim::metal::Frame& frame);

}  // namespace platform::metal::detail
