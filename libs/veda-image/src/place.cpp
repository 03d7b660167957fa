#include <rizo_zozod/place.hpp>

#include <algorithm>
#include <cmath>

namespace rizo_zozod::place {

namespace {

float factor(std::uint32_t style, int shift) {
  switch ((style >> shift) & 0xFF) {
    case 1:
      return 0.5f;
    case 2:
      return 1.0f;
    default:
      return 0.0f;
  }
}

bool near_whole(float v) { return std::fabs(v - std::round(v)) <= 0.001953125f; }

// Toward the snapped value by s, or onto it at s ≥ 1.
float pull(float v, float snapped, float s) { return s >= 1 ? snapped : v + s * (snapped - v); }

// At least 1 and at most the side; a side under one pixel wins.
float clamp_side(float v, float side) { return std::min(std::max(v, 1.0f), side); }

}  // namespace

Fitted fit_in(FitMode mode, std::uint32_t style, Box box, std::uint32_t iw, std::uint32_t ih, float snap) {
  if (mode == FitMode::Fill || iw == 0 || ih == 0 || !(box.width > 0) || !(box.height > 0)) return {box, {0, 0, 1, 1}};
  const float s = near_whole(box.width) && near_whole(box.height) ? std::clamp(snap, 0.0f, 1.0f) : 0.0f;
  const float hf = factor(style, 8), vf = factor(style, 16);
  const float w = static_cast<float>(iw), h = static_cast<float>(ih);
  Fitted out;
  if (style & 1) {
    const float sw = std::min(w, box.width), sh = std::min(h, box.height);
    const float fx = sw / w, fy = sh / h;
    out.uv = {(1 - fx) * hf, (1 - fy) * vf, (1 - fx) * hf + fx, (1 - fy) * vf + fy};
    out.rect = {box.x + (box.width - sw) * hf, box.y + (box.height - sh) * vf, sw, sh};
    if (s > 0) {
      out.rect.x = pull(out.rect.x, box.x + std::round((box.width - sw) * hf), s);
      out.rect.y = pull(out.rect.y, box.y + std::round((box.height - sh) * vf), s);
    }
    return out;
  }
  if (mode == FitMode::Cover) {
    const float k = std::max(box.width / w, box.height / h);
    const float fx = box.width / (k * w), fy = box.height / (k * h);
    out.uv = {(1 - fx) * hf, (1 - fy) * vf, (1 - fx) * hf + fx, (1 - fy) * vf + fy};
    out.rect = box;
    return out;
  }
  const float k = std::min(box.width / w, box.height / h);
  const float sw = clamp_side(k * w, box.width), sh = clamp_side(k * h, box.height);
  out.rect = {box.x + (box.width - sw) * hf, box.y + (box.height - sh) * vf, sw, sh};
  if (s > 0) {
    const float snw = clamp_side(std::round(k * w), box.width), snh = clamp_side(std::round(k * h), box.height);
    const Box snapped{box.x + std::round((box.width - snw) * hf), box.y + std::round((box.height - snh) * vf), snw, snh};
    out.rect = {pull(out.rect.x, snapped.x, s), pull(out.rect.y, snapped.y, s), pull(out.rect.width, snapped.width, s),
                pull(out.rect.height, snapped.height, s)};
  }
  return out;
}

Box image_rect(Box box, std::uint32_t iw, std::uint32_t ih, bool cover, std::uint32_t style) {
  const float w = static_cast<float>(iw), h = static_cast<float>(ih);
  float k = 1;
  if (!(style & 1)) k = cover ? std::max(box.width / w, box.height / h) : std::min(box.width / w, box.height / h);
  Box r{0, 0, k * w, k * h};
  r.x = box.x + factor(style, 8) * (box.width - r.width);
  r.y = box.y + factor(style, 16) * (box.height - r.height);
  if (std::fabs(k - 1) < 0.000001f) {
    r.x = std::round(r.x);
    r.y = std::round(r.y);
  }
  return r;
}

}  // namespace rizo_zozod::place
