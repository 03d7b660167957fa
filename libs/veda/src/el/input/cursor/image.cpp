#include <veda/el/input/cursor/image.hpp>

#include <rizo_zozod/decode.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace veda::input::cursor::image {
namespace {

std::uint8_t ic_clamp_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// One axis of a triangle filter: for each target sample, the source samples and weights.
struct Tap {
  std::uint32_t first = 0;
  std::vector<double> weights;
};

std::vector<Tap> ic_taps(std::uint32_t from, std::uint32_t to) {
  std::vector<Tap> taps(to);
  const double ratio = static_cast<double>(from) / static_cast<double>(to);
  const double support = std::max(1.0, ratio);
  for (std::uint32_t i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    Tap& tap = taps[i];
    tap.first = static_cast<std::uint32_t>(std::max<std::int64_t>(lo, 0));
    double sum = 0;
    for (std::int64_t s = tap.first; s < std::min<std::int64_t>(hi, from); ++s) {
      const double w = std::max(0.0, 1.0 - std::abs((s + 0.5) - centre) / support);
      tap.weights.push_back(w);
      sum += w;
    }
    if (sum > 0)
      for (double& w : tap.weights) w /= sum;
  }
  return taps;
}

std::vector<std::uint8_t> ic_nearest(const rizo_zozod::decode::Rgba8& img, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t sx = std::min(img.width - 1, static_cast<std::uint32_t>((x + 0.5) * img.width / w));
      const std::uint32_t sy = std::min(img.height - 1, static_cast<std::uint32_t>((y + 0.5) * img.height / h));
      std::copy_n(&img.pixels[(std::size_t{sy} * img.width + sx) * 4], 4, &out[(std::size_t{y} * w + x) * 4]);
    }
  return out;
}

std::vector<std::uint8_t> ic_linear(const rizo_zozod::decode::Rgba8& img, std::uint32_t w, std::uint32_t h) {
  // Premultiplied while filtering, so clear pixels lend no colour.
  std::vector<double> pre(img.pixels.size());
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    const double a = img.pixels[i + 3];
    for (int c = 0; c < 3; ++c) pre[i + c] = std::round(img.pixels[i + c] * a / 255.0);
    pre[i + 3] = a;
  }
  const auto tx = ic_taps(img.width, w), ty = ic_taps(img.height, h);
  std::vector<double> rows(std::size_t{w} * img.height * 4);
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::size_t k = 0; k < tx[x].weights.size(); ++k)
        for (int c = 0; c < 4; ++c)
          rows[(std::size_t{y} * w + x) * 4 + c] +=
              tx[x].weights[k] * pre[(std::size_t{y} * img.width + tx[x].first + k) * 4 + c];
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      double px[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < ty[y].weights.size(); ++k)
        for (int c = 0; c < 4; ++c) px[c] += ty[y].weights[k] * rows[((ty[y].first + k) * w + x) * 4 + c];
      std::uint8_t* o = &out[(std::size_t{y} * w + x) * 4];
      const std::uint8_t a = ic_clamp_byte(px[3]);
      o[3] = a;
      for (int c = 0; c < 3; ++c) o[c] = a == 0 ? 0 : std::min<std::uint8_t>(255, ic_clamp_byte(px[c] * 255.0 / a));
    }
  return out;
}

}  // namespace

std::expected<Prepared, std::string> prepare(const ImageCursor& cursor, float scale) {
  static const std::vector<std::uint8_t> NO_BYTES;
  const std::vector<std::uint8_t>& bytes = cursor.png ? *cursor.png : NO_BYTES;
  // The header's size decides the limit, before anything is decoded.
  const auto size = rizo_zozod::decode::png_size(bytes);
  if (!size) return std::unexpected(size.error());
  const auto [hw, hh] = *size;
  const auto over = [](std::uint32_t w, std::uint32_t h) {
    char text[96];
    std::snprintf(text, sizeof text, "%u\u00d7%u px is over the %u px limit", w, h, MAX_SIDE);
    return std::string(text);
  };
  if (hw > MAX_SIDE || hh > MAX_SIDE) return std::unexpected(over(hw, hh));
  auto img = rizo_zozod::decode::png_rgba8(bytes);
  if (!img) return std::unexpected(img.error());
  if (img->width > MAX_SIDE || img->height > MAX_SIDE) return std::unexpected(over(img->width, img->height));
  if (img->width == 0 || img->height == 0) return std::unexpected(std::string("empty cursor image"));

  const float s = std::isfinite(scale) && scale > 0 ? scale : 2.0f;
  const auto target = [&](std::uint32_t side) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(s) * 0.5 * side)));
  };
  Prepared out;
  out.width = target(img->width);
  out.height = target(img->height);
  if (out.width == img->width && out.height == img->height)
    out.rgba = std::move(img->pixels);
  else
    out.rgba = cursor.pixelated ? ic_nearest(*img, out.width, out.height) : ic_linear(*img, out.width, out.height);
  const auto hot = [&](float v, std::uint32_t side) {
    const double p = std::floor(static_cast<double>(s) * v);
    return static_cast<std::uint32_t>(std::clamp(p, 0.0, static_cast<double>(side - 1)));
  };
  out.hot_x = hot(cursor.hot_x, out.width);
  out.hot_y = hot(cursor.hot_y, out.height);
  return out;
}

std::optional<os::Handle> ImageCursors::cached(const Cursor& cursor, float scale) const {
  for (const Entry& e : entries_)
    if (e.scale == scale && e.cursor == cursor) return e.handle;
  return std::nullopt;
}

std::optional<os::Handle> ImageCursors::get(const Cursor& cursor, float scale, os::CursorService& service) {
  // 1. A hit moves to the recently used end.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!(it->scale == scale && it->cursor == cursor)) continue;
    Entry e = std::move(*it);
    entries_.erase(it);
    entries_.push_back(std::move(e));
    return entries_.back().handle;
  }
  // 2.-6. Build, or remember the failure.
  Entry entry;
  entry.cursor = cursor;
  entry.scale = scale;
  const auto* image = std::get_if<ImageCursor>(&cursor.v);
  std::expected<Prepared, std::string> prepared = std::unexpected(std::string("not an image cursor"));
  if (image) prepared = prepare(*image, scale);
  std::string failure;
  if (prepared) {
    auto made = service.make_image(prepared->rgba, prepared->width, prepared->height, prepared->hot_x,
                                   prepared->hot_y);
    if (made) {
      entry.handle = *made;
      entry.cost = prepared->rgba.size();
    } else {
      failure = made.error();
    }
  } else {
    failure = prepared.error();
  }
  if (!entry.handle) {
    const std::size_t bytes = image && image->png ? image->png->size() : 0;
    const std::string line =
        "veda: cursor image (" + std::to_string(bytes) + " bytes) shows the arrow instead: " + failure + "\n";
    std::fputs(line.c_str(), stderr);
  }
  // 7. Keep within the limits; the newest entry always stays.
  total_ += entry.cost;
  entries_.push_back(std::move(entry));
  while (entries_.size() > 1 && (total_ > MAX_BYTES || entries_.size() > MAX_ENTRIES)) {
    Entry& old = entries_.front();
    total_ -= old.cost;
    if (old.handle) service.release_image(*old.handle);
    entries_.erase(entries_.begin());
  }
  return entries_.back().handle;
}

ImageCursors& image_cursors() {
  thread_local ImageCursors cache;
  return cache;
}

}  // namespace veda::input::cursor::image
