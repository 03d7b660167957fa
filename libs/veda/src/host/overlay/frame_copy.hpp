#pragma once
// Overlay frames that reach their window through the CPU: drawn into an off-screen surface,
// read back and put into the window. Used for a window with an alpha visual that the adapter's
// swap chain cannot present into with alpha (a software rasterizer's swap chain puts 24-bit
// images, which a 32-bit window refuses), and on a CPU adapter for any window whose server
// reads the frames from shared memory: then only the part a repaint changed is put.
#include <gpu/device.hpp>
#include <gpu/records.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::ui {
class FrameSink;
}

namespace veda::overlay::frame_copy {

// Whether a window with an alpha visual takes its frames through a copy: on a CPU adapter, or
// when the window's surface composites no alpha.
bool wanted(gpu::DeviceType adapter, const std::vector<gpu::CompositeAlphaMode>& offered);

// Passes everything on to `queue` and notes its last submission: the index of a frame that
// another object (the renderer) submits, so the frame's read-back waits for that one alone.
class NotingQueue final : public gpu::Queue {
 public:
  explicit NotingQueue(gpu::Queue& queue);
  gpu::SubmissionIndex submit(std::vector<std::shared_ptr<gpu::CommandBuffer>> buffers) override;
  void write_buffer(gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) override;
  void write_texture(const gpu::ImageCopyTexture& destination, std::span<const std::byte> data,
                     const gpu::TextureDataLayout& layout, const gpu::Extent3d& size) override;
  void on_submitted_work_done(gpu::Callback callback) override;
  float timestamp_period() const override;
  std::optional<gpu::SubmissionIndex> last() const { return last_; }

 private:
  gpu::Queue& queue_;
  std::optional<gpu::SubmissionIndex> last_;
};

class FrameCopy {
 public:
  FrameCopy(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue,
            std::shared_ptr<::platform::ui::FrameSink> sink);
  ~FrameCopy();
  // A rectangle of a frame, in pixels.
  struct Part {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
  };
  // Records the read-back of `frame` at the end of `encoder`, the frame's own, so the frame
  // and its read-back are one submission and one wait: only `part` when given and the window
  // shows the last frame this copy put, of the same size, which differs from this one within
  // that part alone (an empty part: nothing to read or put). False when nothing was recorded.
  bool record(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::Texture>& frame,
              std::optional<Part> part = std::nullopt);
  // Once the encoder of the last `record` was submitted as `submission`: waits for it alone and
  // puts what it read into the window. True for an empty part, which puts nothing. False when
  // the read failed or the window refused it. On the thread that polls the device.
  bool put_recorded(gpu::SubmissionIndex submission);
  // A recorded read-back whose encoder was never submitted: its map was aborted.
  void drop_recorded();
  // `record` and `put_recorded` with an encoder of its own, for a frame already submitted.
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
  // What the last `record` read, until it is put.
  struct Recorded {
    Part band;
    std::uint32_t width = 0, height = 0, pitch = 0;
    bool swizzle = false;
    bool empty = false;  // nothing changed: nothing read, nothing put
    std::shared_ptr<std::atomic<int>> mapped;  // 0 waiting, 1 mapped, 2 failed
  };
  std::optional<Recorded> recorded_;
  std::array<std::uint32_t, 2> shown_{};  // the size of the frame the window shows, 0 when none
  std::uint64_t pixels_put_ = 0;
};

}  // namespace veda::overlay::frame_copy
