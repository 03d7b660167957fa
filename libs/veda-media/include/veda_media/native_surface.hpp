#pragma once
// Where a producer of video frames meets the framework's drawing: producers push frames from
// any thread, painting asks for the frame due now, and the surface renderer draws the newest
// one and reports back when the GPU took and finished it. Cloning shares the surface.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <platform/media/pixel_buffer.hpp>

namespace zevo_zovi::live {
class Wake;
}
namespace veda_media::video {
class Shared;
}

namespace veda_media::native_surface {

using Instant = std::chrono::steady_clock::time_point;

// One of the eight axis-aligned orientations, as a 2 × 2 matrix of -1, 0 and 1.
struct Orient {
  std::int8_t a = 1, b = 0, c = 0, d = 1;
  // The orientation of a track's preferred transform; anything not a whole axis-aligned
  // matrix is the identity.
  static Orient from_transform(double a, double b, double c, double d);
  // A quarter turn: the displayed width and height swap.
  bool turned() const { return a == 0; }
  bool operator==(const Orient&) const = default;
};

// A frame in memory: BGRA8 rows, or NV12's luma plane and interleaved Cb, Cr plane.
struct ByteFrame {
  std::vector<std::byte> plane0;
  std::vector<std::byte> plane1;
  std::uint32_t width = 0, height = 0;
  bool bt709 = false;           // matrix; BT.601 when clear
  bool transfer709 = false;     // transfer; sRGB when clear
  bool nv12 = false;            // format kind 1 (video range), else 0
};

enum class FormatKind : std::uint8_t { Bgra = 0, Nv12Video = 1, Nv12Full = 2 };

// Immutable once made; shared by the surface and the renderer's import cache.
struct Frame {
  std::variant<platform::media::Retained, ByteFrame> content;
  std::uint64_t token = 0;
  std::uint32_t width = 0, height = 0;
  Orient orient;
  bool bt709 = false;
  bool transfer709 = false;
  FormatKind kind = FormatKind::Bgra;
  bool native() const { return content.index() == 0; }
};

// The life of one drawn frame.
struct FrameTiming {
  std::optional<double> gpu_start;  // seconds in the GPU's timestamp clock
  std::optional<double> gpu_end;
  Instant submitted{};
  std::optional<Instant> completed;
  std::uint64_t token = 0;
};

// What painting's pull of a surface's video answers.
struct Pull {
  std::optional<Instant> deadline;
  std::uint64_t revision = 0;
  bool live = false;
};

// The paint's frame clock: seconds in a headless run, else the target display instant.
using FrameClock = std::variant<double, Instant>;

struct State;

class NativeSurface {
 public:
  std::shared_ptr<State> state;
  // The fit style: natural-size flag, horizontal and vertical alignment.
  std::uint8_t natural = 0;
  std::uint8_t align_x = 0;
  std::uint8_t align_y = 0;

  // A new surface: no frame, no error, no waker, no observer, no video.
  static NativeSurface make();

  // Checks the frame, then makes it the latest (orientation identity).
  std::expected<void, std::string> push_bytes(ByteFrame frame, std::uint64_t token) const;
  // Takes one retain of the buffer; on failure it is released.
  std::expected<void, std::string> push_oriented(platform::media::PixelBuffer* buffer,
                                                 std::uint64_t token, Orient orient) const;
  void replace(std::shared_ptr<const Frame> frame) const;
  std::optional<std::pair<std::shared_ptr<const Frame>, bool>> latest_mirrored() const;
  bool observed() const;
  void report(const FrameTiming& timing) const;
  std::shared_ptr<video::Shared> video() const;
  std::optional<Pull> pull_video(const FrameClock& clock,
                                 const std::shared_ptr<zevo_zovi::live::Wake>& waker) const;

  // Settings an application makes; callbacks run outside the surface's lock.
  void set_waker(std::function<void()> waker) const;
  void set_observer(std::function<void(const FrameTiming&)> observer) const;
  void set_mirrored(bool mirrored) const;
  void set_video(std::shared_ptr<video::Shared> video) const;
  // The last reason a frame was not shown (written by the renderer).
  std::optional<std::string> error() const;
  void set_error(std::optional<std::string> error) const;
  std::optional<FrameTiming> last_timing() const;
  // The style word of the image placement: natural bit, then the two alignment bytes.
  std::uint32_t fit_style() const {
    return std::uint32_t(natural & 1) | std::uint32_t(align_x) << 8 | std::uint32_t(align_y) << 16;
  }
};

// One native surface drawn in a frame, in drawing order; the runtime clears the list at each
// frame start.
struct SurfaceDraw {
  std::array<float, 4> rect{};   // x, y, width, height in device pixels
  std::array<float, 4> radii{};  // top left, top right, bottom right, bottom left; < 0 continuous
  std::array<float, 4> clip{};   // x0, y0, x1, y1
  std::array<std::uint32_t, 4> fade{};  // packed edge fades and clip radii
  NativeSurface surface;                // a new reference
  std::array<std::uint8_t, 3> settings{};  // the element's surface setting bytes, unread here
  std::uint32_t position = 0;  // instances before it: composited just before that instance
  float opacity = 1;
  std::uint8_t flag = 0;  // the element's surface flag byte
  bool cover = false;     // the picture covers the box, cropped
};

}  // namespace veda_media::native_surface

namespace veda_media {
using native_surface::NativeSurface;
using native_surface::SurfaceDraw;
}
