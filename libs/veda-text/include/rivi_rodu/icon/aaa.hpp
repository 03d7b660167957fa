#pragma once
// Analytic-coverage filling of device-pixel paths: edges swept down the bitmap in 16.16
// fixed point, each strip's trapezoid area computed exactly per pixel.
#include <cstddef>
#include <cstdint>
#include <path_geometry/path.hpp>
#include <span>
#include <vector>

namespace rivi_rodu::icon::aaa {

namespace edge {

inline constexpr std::size_t NONE = ~std::size_t{0};
inline constexpr std::size_t HEAD = 0;
inline constexpr std::size_t TAIL = 1;

enum class EdgeKind : std::uint8_t { Line = 0, Quad = 1, Cubic = 2 };

// One monotonic line or curve piece, in 16.16 fixed point unless told otherwise.
struct Edge {
  std::size_t next = NONE;
  std::size_t prev = NONE;
  std::int32_t x = 0;
  std::int32_t dx = 0;
  std::int32_t upper_x = 0;
  std::int32_t y = 0;
  std::int32_t upper_y = 0;
  std::int32_t lower_y = 0;
  std::int32_t y_per_x = 0;
  std::int32_t curve_count = 0;
  std::int32_t curve_shift = 0;
  std::int32_t winding = 1;
  std::int32_t cx = 0, cy = 0;
  std::int32_t cdx = 0, cdy = 0;
  std::int32_t cddx = 0, cddy = 0;
  std::int32_t cdddx = 0, cdddy = 0;
  std::int32_t last_x = 0, last_y = 0;
  std::int32_t snapped_x = 0, snapped_y = 0;
  std::int32_t cubic_dshift = 0;
  EdgeKind kind = EdgeKind::Line;

  // Step a curve to its next segment with height; false when none is left.
  bool update_quad();
  bool update_cubic();
  bool set_segment(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t slope);
};

// The head and tail sentinels, then the path's edges, unsorted.
std::vector<Edge> build_edges(const path_geometry::Path& path);

}  // namespace edge

namespace blit {

// The coverage of one fill: pixel (x, y) at (y − top) × stride + (x − left) + 1, with a guard
// byte at each end; accesses outside are skipped.
struct Mask {
  std::vector<std::uint8_t> bytes;
  std::size_t stride = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
};

// Adds the coverage of the strip of row y between the left line ul→ll and the right line
// ur→lr (fixed x at the strip's top and bottom).
void blit_trapezoid_row(Mask& mask, std::int32_t y, std::int32_t ul, std::int32_t ur, std::int32_t ll,
                        std::int32_t lr, std::int32_t l_y_per_x, std::int32_t r_y_per_x, std::uint8_t full_alpha,
                        bool too_close);
void blit_aaa_trapezoid_row(Mask& mask, std::int32_t y, std::int32_t ul, std::int32_t ur, std::int32_t ll,
                            std::int32_t lr, std::int32_t l_y_per_x, std::int32_t r_y_per_x,
                            std::uint8_t full_alpha, bool too_close);

}  // namespace blit

// Fills the device-pixel path into out (width × height, cleared first) with the non-zero or
// even-odd rule.
void fill(const path_geometry::Path& path, bool even_odd, std::uint32_t width, std::uint32_t height,
          std::span<std::uint8_t> out);

}  // namespace rivi_rodu::icon::aaa
