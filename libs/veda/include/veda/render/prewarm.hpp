#pragma once
// The warm renderer: a thread that opens a device without a surface and builds a renderer as
// the event loop starts, for the first window to take.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <veda/render/instance.hpp>

namespace gpu {
class Device;
class Queue;
}  // namespace gpu

namespace veda::render {
class Gpu;
class Renderer;
}  // namespace veda::render

namespace veda::render::gpu_events {
// Raised by the warm-up thread while it opens a device.
extern std::atomic<bool> WAITING;
// Called by the warm-up thread with 0 when installed.
extern std::function<void(int)> HOOK;
}  // namespace veda::render::gpu_events

namespace veda::render::prewarm {

// An opened device: the process's GPU record with its device and queue.
struct Opened {
  std::shared_ptr<Gpu> gpu;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
};
using Opener = std::function<std::optional<Opened>()>;

// What the warm renderer builds beyond its main pipeline (`Renderer::warm`): the pipeline into
// layer textures, and the pinned programs (`shaders::pinned`) to start in the background, for
// the target format and for layer textures (none given: the same).
struct Warm {
  bool layers = false;
  std::vector<std::size_t> pins;
  std::vector<std::size_t> layer_pins;
  // Records like the first showing's, drawn once with the pinned programs built first: a
  // software rasterizer compiles its code for a program, target and blend at their first
  // draw, which would otherwise be the first frame on its way to the screen.
  std::vector<instance::Instance> rehearsal;
};

struct Prewarmed {
  Opened gpu;
  std::unique_ptr<Renderer> renderer;
  Prewarmed();
  Prewarmed(Prewarmed&&) noexcept;
  Prewarmed& operator=(Prewarmed&&) noexcept;
  ~Prewarmed();
};

// Whether a warm result waits to be taken without waiting for the thread.
enum class Readiness : std::uint8_t { None, Running, Ready };

// Empty, running (holding the thread) or closed; a closed slot never runs again.
class Slot {
 public:
  Slot() = default;
  ~Slot();
  // Starts "veda-gpu-prewarm" when the slot is empty; otherwise nothing.
  void start(Opener opener, Warm warm = {});
  // Closes the slot; the warm result, waiting for a running thread.
  std::optional<Prewarmed> take();
  // Ready once the thread has finished and nothing took the result; while it runs, `done` (if
  // any) is called once on that thread when it finishes.
  Readiness readiness(std::function<void()> done = nullptr);
  // Closes the slot and lets a running thread finish on its own.
  void discard();

 private:
  struct Shared;
  enum class State : std::uint8_t { Empty, Running, Closed };
  std::mutex mutex_;
  State state_ = State::Empty;
  std::thread thread_;
  std::shared_ptr<Shared> shared_;
};

// The process's slot.
Slot& global();
// Opens the device the warm-up uses when start() is given no opener.
void set_default_opener(Opener opener);
// What start() warms beyond the main pipeline; the last call wins.
void set_default_warm(Warm warm);
// Starts the process's slot with the default opener; without one, nothing (no thread, no device).
void start();
std::optional<Prewarmed> take();
void discard();
Readiness readiness(std::function<void()> done = nullptr);

}  // namespace veda::render::prewarm
