// An overlay frame read back for a window that takes its pixels from memory: the read-back
// rides the frame's own submission, and a part puts the same window as a whole frame would.
#include <gtest/gtest.h>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/recording.hpp>
#include <platform/ui/loop.hpp>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../src/host/overlay/frame_copy.hpp"

namespace {

using veda::overlay::frame_copy::FrameCopy;
using veda::overlay::frame_copy::NotingQueue;
using Part = FrameCopy::Part;

// A window as the server keeps it: a whole put replaces it, a part goes over it.
class WindowSink final : public platform::ui::FrameSink {
 public:
  bool put(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride) override {
    ++wholes;
    this->width = width;
    this->height = height;
    window.assign(std::size_t{width} * height * 4, 0);
    copy(pixels, stride, 0, 0, width, height);
    return true;
  }
  bool put_part(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                std::uint32_t x, std::uint32_t y, std::uint32_t part_width, std::uint32_t part_height) override {
    if (width != this->width || height != this->height || x + part_width > width || y + part_height > height)
      return false;
    ++parts;
    copy(pixels, stride, x, y, part_width, part_height);
    return true;
  }

  std::vector<std::uint8_t> window;
  std::uint32_t width = 0, height = 0;
  int wholes = 0, parts = 0;

 private:
  void copy(const std::uint8_t* pixels, std::uint32_t stride, std::uint32_t x, std::uint32_t y, std::uint32_t w,
            std::uint32_t h) {
    for (std::uint32_t r = 0; r < h; ++r)
      std::memcpy(&window[(std::size_t{y + r} * width + x) * 4], pixels + std::size_t{r} * stride, std::size_t{w} * 4);
  }
};

constexpr std::uint32_t W = 90, H = 30;  // rows of 360 bytes: read back at a 512-byte pitch

// Pixels in memory order, distinct in each of their four bytes and from frame to frame.
std::vector<std::uint8_t> pattern(std::uint8_t seed) {
  std::vector<std::uint8_t> out(std::size_t{W} * H * 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 + seed * 31 + (i >> 8));
  return out;
}

// A window's bytes from the frame's: B, G, R, A whatever order the frame keeps.
std::vector<std::uint8_t> as_bgra(std::vector<std::uint8_t> bytes, gpu::TextureFormat format) {
  if (format == gpu::TextureFormat::Rgba8Unorm)
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) std::swap(bytes[i], bytes[i + 2]);
  return bytes;
}

struct Rig {
  gpu::recording::Recording recording = gpu::recording::create();
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  std::shared_ptr<WindowSink> sink = std::make_shared<WindowSink>();
  std::shared_ptr<gpu::Texture> frame;
  std::vector<std::uint8_t> drawn;  // what the frame holds now
  std::uint32_t submits = 0;

  explicit Rig(gpu::TextureFormat format = gpu::TextureFormat::Bgra8Unorm) {
    auto adapter = recording.instance->request_adapter({});
    EXPECT_TRUE(adapter);
    auto made = (*adapter)->request_device({});
    EXPECT_TRUE(made) << made.error();
    device = *made;
    queue = device->queue();
    gpu::TextureDescriptor d;
    d.label = "kept frame";
    d.width = W;
    d.height = H;
    d.format = format;
    d.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC | gpu::texture_usage::COPY_DST;
    frame = device->create_texture(d);
    recording.control->watch_submits([this](std::uint64_t, gpu::recording::SubmitStep step) {
      if (step == gpu::recording::SubmitStep::Returned) ++submits;
    });
  }
  ~Rig() { recording.control->watch_submits(nullptr); }

  // Records into `encoder` a repaint of `part` with the pixels of `next`, as a frame's passes would.
  void repaint(gpu::CommandEncoder& encoder, const std::vector<std::uint8_t>& next, Part part) {
    const std::uint32_t pitch = (part.width * 4 + 255) / 256 * 256;
    auto upload = device->create_buffer({.label = "repaint",
                                         .size = std::uint64_t{pitch} * part.height,
                                         .usage = gpu::buffer_usage::MAP_WRITE | gpu::buffer_usage::COPY_SRC,
                                         .mapped_at_creation = true});
    auto bytes = upload->get_mapped_range(0, upload->size());
    for (std::uint32_t r = 0; r < part.height; ++r) {
      const std::size_t from = (std::size_t{part.y + r} * W + part.x) * 4;
      std::memcpy(bytes.data() + std::size_t{r} * pitch, &next[from], std::size_t{part.width} * 4);
      std::memcpy(&drawn[from], &next[from], std::size_t{part.width} * 4);
    }
    upload->unmap();
    encoder.copy_buffer_to_texture({.buffer = upload, .offset = 0, .bytes_per_row = pitch, .rows_per_image = {}},
                                   {.texture = frame, .mip_level = 0, .origin = {part.x, part.y, 0}},
                                   {part.width, part.height, 1});
  }

  // One frame: its repaint of `changed` and its read-back of `told` in one encoder, submitted
  // the way the overlay submits it.
  bool frame_with_read_back(FrameCopy& copy, const std::vector<std::uint8_t>& next, Part changed,
                            std::optional<Part> told) {
    auto encoder = device->create_command_encoder({"frame"});
    if (changed.width && changed.height) repaint(*encoder, next, changed);
    if (!copy.record(*encoder, frame, told)) return false;
    NotingQueue noting(*queue);
    noting.submit({encoder->finish()});
    return noting.last() && copy.put_recorded(*noting.last());
  }
};

TEST(FrameCopyReadBack, AFrameAndItsReadBackAreOneSubmission) {
  for (const auto format : {gpu::TextureFormat::Bgra8Unorm, gpu::TextureFormat::Rgba8Unorm}) {
    SCOPED_TRACE(static_cast<int>(format));
    Rig rig(format);
    rig.drawn.assign(std::size_t{W} * H * 4, 0);
    FrameCopy copy(rig.device, rig.queue, rig.sink);
    const auto first = pattern(1);
    const auto submits_before = rig.submits;
    ASSERT_TRUE(rig.frame_with_read_back(copy, first, {0, 0, W, H}, std::nullopt));
    EXPECT_EQ(rig.submits - submits_before, 1u);
    EXPECT_EQ(rig.sink->wholes, 1);
    EXPECT_EQ(rig.sink->window, as_bgra(first, format));
    EXPECT_EQ(copy.pixels_put(), std::uint64_t{W} * H);
  }
}

TEST(FrameCopyReadBack, APartPutsTheSameWindowAsTheWholeFrame) {
  struct Case {
    const char* name;
    Part changed;                // what the frame repaints
    std::optional<Part> told;    // what the overlay says it repainted
    int parts;                   // parts the window takes
    std::uint64_t pixels;        // pixels put by the second frame
  };
  const Case cases[] = {
      {"inside", {10, 4, 20, 9}, Part{10, 4, 20, 9}, 1, 20 * 9},
      {"along the right edge, told beyond it", {70, 0, 20, 30}, Part{70, 0, 40, 50}, 1, 20 * 30},
      {"the bottom-right pixel", {89, 29, 1, 1}, Part{89, 29, 1, 1}, 1, 1},
      {"told nothing: the whole frame", {5, 5, 3, 3}, std::nullopt, 0, W * H},
      {"an empty part: nothing read or put", {0, 0, 0, 0}, Part{}, 0, 0},
      {"a part outside the frame", {0, 0, 0, 0}, Part{W, 0, 4, 4}, 0, 0},
  };
  for (const auto format : {gpu::TextureFormat::Bgra8Unorm, gpu::TextureFormat::Rgba8Unorm})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (format == gpu::TextureFormat::Rgba8Unorm ? " (rgba)" : " (bgra)"));
      Rig rig(format);
      rig.drawn.assign(std::size_t{W} * H * 4, 0);
      FrameCopy copy(rig.device, rig.queue, rig.sink);
      ASSERT_TRUE(rig.frame_with_read_back(copy, pattern(1), {0, 0, W, H}, std::nullopt));
      const auto wholes = rig.sink->wholes;
      const auto pixels = copy.pixels_put();
      const auto submits = rig.submits;
      ASSERT_TRUE(rig.frame_with_read_back(copy, pattern(2), c.changed, c.told));
      EXPECT_EQ(rig.submits - submits, 1u);
      EXPECT_EQ(rig.sink->parts, c.parts);
      EXPECT_EQ(rig.sink->wholes - wholes, c.told ? 0 : 1);
      EXPECT_EQ(copy.pixels_put() - pixels, c.pixels);
      // The window equals the frame put whole by a copy of its own.
      auto whole = std::make_shared<WindowSink>();
      FrameCopy fresh(rig.device, rig.queue, whole);
      ASSERT_TRUE(fresh.put(rig.frame));
      EXPECT_EQ(whole->window, as_bgra(rig.drawn, format));
      EXPECT_EQ(rig.sink->window, whole->window);
    }
}

TEST(FrameCopyReadBack, AFailedReadPutsNothingAndTheNextPartIsPutWhole) {
  Rig rig;
  rig.drawn.assign(std::size_t{W} * H * 4, 0);
  FrameCopy copy(rig.device, rig.queue, rig.sink);
  ASSERT_TRUE(rig.frame_with_read_back(copy, pattern(1), {0, 0, W, H}, std::nullopt));
  // The next mapping of the instance answers an error.
  rig.recording.control->fail_mapping(2);
  EXPECT_FALSE(rig.frame_with_read_back(copy, pattern(2), {0, 0, 8, 8}, Part{0, 0, 8, 8}));
  EXPECT_EQ(rig.sink->parts, 0);
  // The window may hold anything now: a part is read and put whole, into a buffer of its own.
  ASSERT_TRUE(rig.frame_with_read_back(copy, pattern(3), {40, 10, 8, 8}, Part{40, 10, 8, 8}));
  EXPECT_EQ(rig.sink->parts, 0);
  EXPECT_EQ(rig.sink->wholes, 2);
  EXPECT_EQ(rig.sink->window, rig.drawn);
}

TEST(FrameCopyReadBack, AReadBackNeverSubmittedIsDroppedAndTheWindowKeepsItsFrame) {
  Rig rig;
  rig.drawn.assign(std::size_t{W} * H * 4, 0);
  FrameCopy copy(rig.device, rig.queue, rig.sink);
  ASSERT_TRUE(rig.frame_with_read_back(copy, pattern(1), {0, 0, W, H}, std::nullopt));
  const auto shown = rig.sink->window;
  {
    auto encoder = rig.device->create_command_encoder({"abandoned"});
    ASSERT_TRUE(copy.record(*encoder, rig.frame, Part{0, 0, 4, 4}));
    copy.drop_recorded();
  }
  (void)rig.device->poll({});
  EXPECT_FALSE(copy.put_recorded(0));
  EXPECT_EQ(rig.sink->window, shown);
  // The window still shows the last frame put: the next part goes over it.
  ASSERT_TRUE(rig.frame_with_read_back(copy, pattern(2), {2, 2, 6, 6}, Part{2, 2, 6, 6}));
  EXPECT_EQ(rig.sink->parts, 1);
  EXPECT_EQ(rig.sink->window, rig.drawn);
}

}  // namespace
