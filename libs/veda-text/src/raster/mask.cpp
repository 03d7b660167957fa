#include <rivi_rodu/raster/mask.hpp>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <cmath>

namespace rivi_rodu::raster::mask {

namespace {

// FreeType handles stay on their thread.
struct MaskLibrary {
  FT_Library lib = nullptr;
  MaskLibrary() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~MaskLibrary() {
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
};

FT_Library mask_library() {
  thread_local MaskLibrary l;
  return l.lib;
}

// Points beyond this many pixels are refused: the rasterizer's coordinates are 32-bit.
constexpr float MASK_COORD_LIMIT = 1 << 22;

// A path as FreeType's outline in 26.6; it frees itself.
struct FtPath {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  FT_Outline outline{};

  bool build(const typeset::Outline& path) {
    std::size_t p = 0;
    bool open = false;
    auto end_contour = [&] {
      if (open && !points.empty()) contours.push_back(static_cast<short>(points.size() - 1));
      open = false;
    };
    auto push = [&](char tag) {
      if (p + 2 > path.points.size()) return false;
      const float x = path.points[p], y = path.points[p + 1];
      p += 2;
      if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > MASK_COORD_LIMIT || std::fabs(y) > MASK_COORD_LIMIT)
        return false;
      points.push_back({std::lround(static_cast<double>(x) * 64), std::lround(static_cast<double>(y) * 64)});
      tags.push_back(tag);
      return true;
    };
    for (typeset::Outline::Verb v : path.verbs) {
      switch (v) {
        case typeset::Outline::Verb::Move:
          end_contour();
          if (!push(FT_CURVE_TAG_ON)) return false;
          open = true;
          break;
        case typeset::Outline::Verb::Line:
          if (!open || !push(FT_CURVE_TAG_ON)) return false;
          break;
        case typeset::Outline::Verb::Quad:
          if (!open || !push(FT_CURVE_TAG_CONIC) || !push(FT_CURVE_TAG_ON)) return false;
          break;
        case typeset::Outline::Verb::Cubic:
          if (!open || !push(FT_CURVE_TAG_CUBIC) || !push(FT_CURVE_TAG_CUBIC) || !push(FT_CURVE_TAG_ON)) return false;
          break;
        case typeset::Outline::Verb::Close: end_contour(); break;
      }
      if (points.size() > 32000 || contours.size() > 32000) return false;
    }
    end_contour();
    outline.n_points = static_cast<short>(points.size());
    outline.n_contours = static_cast<short>(contours.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = contours.data();
    outline.flags = FT_OUTLINE_NONE;
    return true;
  }
};

bool mask_render(FT_Outline& outline, std::int32_t x0, std::int32_t y0, Mask& out) {
  out.bytes.assign(static_cast<std::size_t>(out.width) * out.height, 0);
  if (out.bytes.empty() || outline.n_points == 0) return true;
  FT_Outline_Translate(&outline, -static_cast<FT_Pos>(x0) * 64, -static_cast<FT_Pos>(y0) * 64);
  FT_Bitmap bm{};
  bm.rows = out.height;
  bm.width = out.width;
  bm.pitch = static_cast<int>(out.width);
  bm.buffer = out.bytes.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  const bool ok = FT_Outline_Get_Bitmap(mask_library(), &outline, &bm) == 0;
  FT_Outline_Translate(&outline, static_cast<FT_Pos>(x0) * 64, static_cast<FT_Pos>(y0) * 64);
  return ok;
}

std::optional<Mask> mask_fill_outline(FT_Outline& outline) {
  Mask out;
  if (outline.n_points == 0) return out;
  FT_BBox box{};
  if (FT_Outline_Get_BBox(&outline, &box) != 0) return std::nullopt;
  const auto floor64 = [](FT_Pos v) { return static_cast<std::int64_t>(std::floor(static_cast<double>(v) / 64)); };
  const auto ceil64 = [](FT_Pos v) { return static_cast<std::int64_t>(std::ceil(static_cast<double>(v) / 64)); };
  const std::int64_t x0 = floor64(box.xMin), x1 = ceil64(box.xMax), y0 = floor64(box.yMin), y1 = ceil64(box.yMax);
  if (x1 - x0 > MAX_SIDE || y1 - y0 > MAX_SIDE) return std::nullopt;
  out.left = static_cast<std::int32_t>(x0);
  out.top = static_cast<std::int32_t>(y1);
  out.width = static_cast<std::uint32_t>(x1 - x0);
  out.height = static_cast<std::uint32_t>(y1 - y0);
  if (!mask_render(outline, out.left, static_cast<std::int32_t>(y0), out)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Mask> fill(const typeset::Outline& path) {
  if (mask_library() == nullptr) return std::nullopt;
  FtPath ft;
  if (!ft.build(path)) return std::nullopt;
  return mask_fill_outline(ft.outline);
}

std::optional<Mask> fill_box(const typeset::Outline& path, std::int32_t x0, std::int32_t y0, std::uint32_t width,
                             std::uint32_t height) {
  if (mask_library() == nullptr || width > MAX_SIDE || height > MAX_SIDE) return std::nullopt;
  FtPath ft;
  if (!ft.build(path)) return std::nullopt;
  Mask out;
  out.left = x0;
  out.top = y0 + static_cast<std::int32_t>(height);
  out.width = width;
  out.height = height;
  if (!mask_render(ft.outline, x0, y0, out)) return std::nullopt;
  return out;
}

std::optional<Mask> stroke(const typeset::Outline& path, float width) {
  FT_Library lib = mask_library();
  if (lib == nullptr || !std::isfinite(width) || width < 0) return std::nullopt;
  FtPath ft;
  if (!ft.build(path)) return std::nullopt;
  if (ft.outline.n_points == 0) return Mask{};
  FT_Stroker stroker = nullptr;
  if (FT_Stroker_New(lib, &stroker) != 0) return std::nullopt;
  FT_Stroker_Set(stroker, std::lround(static_cast<double>(width) * 32), FT_STROKER_LINECAP_BUTT,
                 FT_STROKER_LINEJOIN_MITER_VARIABLE, 4 << 16);
  std::optional<Mask> out;
  FT_UInt points = 0, contours = 0;
  FT_Outline stroked{};
  if (FT_Stroker_ParseOutline(stroker, &ft.outline, false) == 0 &&
      FT_Stroker_GetCounts(stroker, &points, &contours) == 0 && points < 32767 && contours < 32767 &&
      FT_Outline_New(lib, points, static_cast<FT_Int>(contours), &stroked) == 0) {
    stroked.n_points = 0;
    stroked.n_contours = 0;
    FT_Stroker_Export(stroker, &stroked);
    out = mask_fill_outline(stroked);
    FT_Outline_Done(lib, &stroked);
  }
  FT_Stroker_Done(stroker);
  return out;
}

}  // namespace rivi_rodu::raster::mask
