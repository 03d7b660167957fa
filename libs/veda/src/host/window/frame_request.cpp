#include <veda/host/window/frame_request.hpp>

#include <algorithm>
#include <cmath>

namespace veda::window::frame_request {

runtime::window_requests::WindowFrame merge(const std::optional<runtime::window_requests::WindowFrame>& pending,
                                            const FrameRequest& wake, bool animation_suppressed) {
  runtime::window_requests::WindowFrame merged = pending.value_or(runtime::window_requests::WindowFrame{});
  if (wake.content_size) {
    merged.content_size = std::array<float, 2>{wake.content_size->first, wake.content_size->second};
    merged.spring = wake.animate && !animation_suppressed ? std::optional(SPRING) : std::nullopt;
  } else if (!pending) {
    merged.content_size.reset();
    merged.spring.reset();
  }
  merged.recentre = wake.recentre || (pending && pending->recentre);
  return merged;
}

std::pair<float, float> clamp_size(std::pair<float, float> requested, std::optional<std::pair<float, float>> min_size,
                                   std::optional<std::pair<float, float>> content_min,
                                   std::optional<std::pair<float, float>> max_size) {
  auto least = min_size ? *min_size : content_min ? *content_min : DEFAULT_MIN;
  if (max_size) least = {std::min(least.first, max_size->first), std::min(least.second, max_size->second)};
  std::pair<float, float> size{std::max(requested.first, least.first), std::max(requested.second, least.second)};
  if (max_size) size = {std::min(size.first, max_size->first), std::min(size.second, max_size->second)};
  return size;
}

namespace {
float frame_px(float v, double scale) { return static_cast<float>(std::round(v * scale) / scale); }
}  // namespace

Rect place(const Rect& base, std::pair<float, float> size, const Rect& visible, bool recentre, double scale) {
  const float w = size.first, h = size.second;
  float x = base[0], y = base[1];
  float low_x = std::min(base[0], visible[0]), low_y = std::min(base[1], visible[1]);
  float high_x = std::max(base[0] + base[2], visible[0] + visible[2]);
  float high_y = std::max(base[1] + base[3], visible[1] + visible[3]);
  if (recentre) {
    x = visible[0] + std::floor((visible[2] - w) * 0.5f);
    y = visible[1] + std::floor((visible[3] - h) * 0.25f);
    low_x = visible[0];
    low_y = visible[1];
    high_x = visible[0] + visible[2];
    high_y = visible[1] + visible[3];
  }
  x = std::max(std::min(x, high_x - w), low_x);
  y = std::max(std::min(y, high_y - h), low_y);
  if (!(scale > 0)) scale = 1;
  return {frame_px(x, scale), frame_px(y, scale), frame_px(w, scale), frame_px(h, scale)};
}

std::optional<std::pair<float, float>> spring_for(const runtime::window_requests::WindowFrame& request,
                                                  const std::optional<std::pair<float, float>>& running) {
  if (request.spring) return request.spring;
  if (!request.content_size) return running;
  return std::nullopt;
}

double request_time(double frame_seconds, std::uint8_t timing) {
  return timing == 2 ? frame_seconds : frame_seconds - 1.0 / 120.0;
}

}  // namespace veda::window::frame_request
