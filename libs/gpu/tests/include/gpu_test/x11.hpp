#pragma once
// What window tests ask of the X server directly: a window's pixels as the server holds
// them, and a guard for the errors of other clients' windows that go mid-question.
#include <base/testing/golden.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace gpu_test {

// A rectangle of the window's pixels (the root's: as a compositing manager composed them),
// opaque RGBA; nothing when the server refuses.
inline std::optional<test_golden::Image> grab_area(::Display* display, ::Window window, int left, int top,
                                                   std::uint32_t w, std::uint32_t h) {
  XImage* image = XGetImage(display, window, left, top, w, h, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  test_golden::Image out{w, h, 4, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      std::uint8_t* o = &out.pixels[(std::size_t{y} * w + x) * 4];
      o[0] = static_cast<std::uint8_t>((p >> 16) & 0xff);
      o[1] = static_cast<std::uint8_t>((p >> 8) & 0xff);
      o[2] = static_cast<std::uint8_t>(p & 0xff);
      o[3] = 255;
    }
  XDestroyImage(image);
  return out;
}

// The window's pixels read on `display` (any connection), opaque RGBA; nothing while the
// window is not viewable.
inline std::optional<test_golden::Image> grab_window(::Display* display, ::Window window) {
  XSync(display, False);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
  return grab_area(display, window, 0, 0, static_cast<std::uint32_t>(attributes.width),
                   static_cast<std::uint32_t>(attributes.height));
}

// Windows of other clients can go between listing them and asking about them: the errors
// that raises are skipped while the guard lives, instead of ending the process.
class IgnoreXErrors {
 public:
  explicit IgnoreXErrors(::Display* d) : d_(d), previous_(XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; })) {}
  ~IgnoreXErrors() {
    XSync(d_, False);
    XSetErrorHandler(previous_);
  }
  IgnoreXErrors(const IgnoreXErrors&) = delete;
  IgnoreXErrors& operator=(const IgnoreXErrors&) = delete;

 private:
  ::Display* d_;
  XErrorHandler previous_;
};

}  // namespace gpu_test
