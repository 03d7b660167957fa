#pragma once
// Overlay frames that reach their window through the CPU: drawn into an off-screen surface,
// read back and put into the window. Used for a window with an alpha visual that the adapter's
// swap chain cannot present into with alpha (a software rasterizer's swap chain puts 24-bit
// images, which a 32-bit window refuses), and on a CPU adapter for any window whose server
// reads the frames from shared memory: then only the part a repaint changed is put.
#include <gpu/records.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace gpu {
class Buffer;
class Device;
class Queue;
class Texture;
}  // namespace gpu
namespace platform::ui {
class FrameSink;
}

namespace veda::overlay::frame_copy {

// Whether a window with an alpha visual takes its frames through a copy: on a CPU adapter, or
// when the window's surface composites no alpha.
bool wanted(gpu::DeviceType adapter, const std::vector<gpu::CompositeAlphaMode>& offered);

class FrameCopy {
 public:
  FrameCopy(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue,
            std::shared_ptr<::platform::ui::FrameSink> sink);
  ~FrameCopy();
  // A rectangle of a frame, in pixels.
  struct Part {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
  };
  // Reads the frame back once the work submitted before it is done, and puts it into the
  // window: only `part` when given and the window shows the last frame this copy put, of the
  // same size, which differs from this one within that part alone (an empty part: nothing to
  // put). False when the read failed or the window refused it. On the thread that polls the
  // device (it waits in a poll).
  bool put(const std::shared_ptr<gpu::Texture>& frame, std::optional<Part> part = std::nullopt);
  // Pixels put so far, the whole frames' included.
  std::uint64_t pixels_put() const { return pixels_put_; }

 private:
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::Queue> queue_;
  std::shared_ptr<::platform::ui::FrameSink> sink_;
  std::mutex mutex_;
  std::shared_ptr<gpu::Buffer> staging_;
  std::vector<std::uint8_t> swizzled_;
  std::array<std::uint32_t, 2> shown_{};  // the size of the frame the window shows, 0 when none
  std::uint64_t pixels_put_ = 0;
};

}  // namespace veda::overlay::frame_copy
