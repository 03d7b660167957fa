#include <veda/host/drag_out/session.hpp>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace veda::drag_out {
namespace {

float to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float to_srgb(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f; }
std::uint8_t byte_of(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f)); }

void append_png(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                    std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) return std::nullopt;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> out;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, append_png, nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba.data() + static_cast<std::size_t>(y) * width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void flatten_on_matte(std::span<std::uint8_t> rgba, const zevo_zovi::color::Color& matte) {
  const float m[3] = {matte.r, matte.g, matte.b};
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const float a = static_cast<float>(rgba[i + 3]) / 255.0f;
    for (int c = 0; c < 3; ++c) {
      const float lin = to_linear(static_cast<float>(rgba[i + static_cast<std::size_t>(c)]) / 255.0f);
      rgba[i + static_cast<std::size_t>(c)] = byte_of(to_srgb(m[c] * (1 - a) + a * lin));
    }
    rgba[i + 3] = 255;
  }
}

void unpremultiply(std::span<std::uint8_t> rgba, bool srgb) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned alpha = rgba[i + 3];
    if (alpha == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      auto& v = rgba[i + c];
      if (alpha == 0) {
        v = 0;
      } else if (srgb) {
        const float a = static_cast<float>(alpha) / 255.0f;
        v = byte_of(to_srgb(std::clamp(to_linear(static_cast<float>(v) / 255.0f) / a, 0.0f, 1.0f)));
      } else {
        v = static_cast<std::uint8_t>(std::min(255u, (v * 255u + alpha / 2) / alpha));
      }
    }
  }
}

std::optional<std::array<std::uint32_t, 4>> snapshot_region(std::array<float, 4> rect, float scale, std::uint32_t width,
                                                           std::uint32_t height) {
  const auto clamp_to = [](float v, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(limit)));
  };
  // In 32-bit floats, as the rectangle and the scale are.
  const std::uint32_t left = clamp_to(std::floor(rect[0] * scale), width);
  const std::uint32_t top = clamp_to(std::floor(rect[1] * scale), height);
  const std::uint32_t right = clamp_to(std::ceil((rect[0] + rect[2]) * scale), width);
  const std::uint32_t bottom = clamp_to(std::ceil((rect[1] + rect[3]) * scale), height);
  if (left >= right || top >= bottom) return std::nullopt;
  return std::array<std::uint32_t, 4>{left, top, right, bottom};
}

std::string file_url(const std::filesystem::path& path) {
  std::string out = "file://";
  for (const char ch : path.native()) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::vector<::platform::ui::drag::PasteboardItem> pasteboard_items(const DragItem& item) {
  using ::platform::ui::drag::PasteboardItem;
  std::vector<PasteboardItem> out;
  for (const auto& file : item.files) {
    if (!file.is_absolute()) continue;  // no file URL for it
    PasteboardItem p;
    const auto url = file_url(file);
    p.types = {"public.file-url", "public.url"};
    p.strings["public.file-url"] = url;
    p.strings["public.url"] = url;
    if (!item.text) {
      p.types.push_back("public.utf8-plain-text");
      p.strings["public.utf8-plain-text"] = file.native();
    }
    out.push_back(std::move(p));
  }
  if (item.png || item.text) {
    if (out.empty()) out.emplace_back();
    auto& first = out.front();
    if (item.png) {
      first.types.push_back("public.png");
      auto& bytes = first.data["public.png"];
      for (const auto b : *item.png) bytes.push_back(static_cast<std::byte>(b));
    }
    if (item.text) {
      first.types.push_back("public.utf8-plain-text");
      first.strings["public.utf8-plain-text"] = *item.text;
    }
  }
  return out;
}

std::array<float, 4> stacked_frame(std::array<float, 4> frame, std::size_t index) {
  const float offset = 3.0f * static_cast<float>(std::min<std::size_t>(index, 4));
  return {frame[0] + offset, frame[1] + offset, frame[2], frame[3]};
}

std::uint64_t operation_mask(std::uint8_t operations) {
  std::uint64_t mask = 0;
  if (operations & 1) mask |= 1;   // copy
  if (operations & 2) mask |= 16;  // move
  if (operations & 4) mask |= 2;   // link
  return mask;
}

DragOutcome outcome_of(std::uint64_t operation) {
  if (operation & 1) return DragOutcome::Copied;
  if (operation & (4 | 16 | 32)) return DragOutcome::Moved;
  if (operation & 2) return DragOutcome::Linked;
  return DragOutcome::Cancelled;
}

void Reporter::report(DragOutcome outcome) {
  auto on_end = std::exchange(on_end_, nullptr);
  if (!on_end) return;
  try {
    on_end(outcome);
  } catch (...) {
    std::fputs("veda: drag end callback panicked\n", stderr);
  }
}

}  // namespace veda::drag_out

#include <veda/host/platform/macos/drop.hpp>

#include <platform/screens.hpp>
#include <platform/ui/loop.hpp>
#include <rizo_zozod/decode.hpp>

#include <memory>

namespace veda::drag_out {

namespace macos {

namespace {
// The latest drag's source, kept until the next drag begins.
thread_local std::shared_ptr<Source> LIVE;

// Where the picture starts and how large it is, in view points.
std::array<double, 4> picture_frame(const DragOutStart& start, const std::optional<DragImage>& image, bool& has_png) {
  has_png = false;
  if (image) {
    if (auto own = rizo_zozod::decode::png_size(image->png); own && own->first > 0 && own->second > 0) {
      has_png = true;
      double w = image->size ? image->size->first : own->first;
      double h = image->size ? image->size->second : own->second;
      using Kind = DragImagePlacement::Kind;
      switch (image->placement.kind) {
        case Kind::At: return {image->placement.x, image->placement.y, std::max(w, 1.0), std::max(h, 1.0)};
        case Kind::Element:
          if (!image->size) {
            w = start.frame[2];
            h = start.frame[3];
          }
          return {start.frame[0], start.frame[1], std::max(w, 1.0), std::max(h, 1.0)};
        case Kind::Pointer: return {start.pointer[0] - w / 2, start.pointer[1] - h / 2, w, h};
      }
    }
  }
  // No picture: the first file's icon would follow the pointer; this desktop draws none.
  if (!start.item.files.empty()) return {start.pointer[0] - 32.0, start.pointer[1] - 32.0, 64, 64};
  return {start.visible[0], start.visible[1], std::max<double>(start.visible[2], 1), std::max<double>(start.visible[3], 1)};
}
}  // namespace

void Source::unmute() { ::veda::platform::macos::drop::unmute(std::exchange(muted_, {})); }

void begin(::platform::ui::Window* window, const DragOutStart& start, std::optional<DragImage> image,
           std::function<void(DragOutcome)> on_end) {
  LIVE.reset();  // the last drag's source goes; unreported, it reports Cancelled
  const auto cancel = [&on_end] { Reporter(std::move(on_end)).report(DragOutcome::Cancelled); };
  if (!window || !::platform::screens::is_process_main_thread()) return cancel();
  const auto pasteboard = pasteboard_items(start.item);
  if (pasteboard.empty()) return cancel();
  bool has_png = false;
  const auto frame = picture_frame(start, image, has_png);
  std::vector<::platform::ui::drag::SourceItem> items;
  for (std::size_t i = 0; i < pasteboard.size(); ++i) {
    const auto f = stacked_frame({static_cast<float>(frame[0]), static_cast<float>(frame[1]),
                                  static_cast<float>(frame[2]), static_cast<float>(frame[3])},
                                 i);
    items.push_back({pasteboard[i], {f[0], f[1], f[2], f[3]}, has_png ? image->png : std::vector<std::uint8_t>{}});
  }
  // The app's own windows would take the drag back as dropped files.
  std::vector<std::uint64_t> muted;
  if (!start.item.within_app) muted = ::veda::platform::macos::drop::mute_all();
  auto live = std::make_shared<Source>(std::move(on_end), operation_mask(start.item.operations), start.item.within_app,
                                       std::move(muted));
  if (auto started = window->begin_dragging(items, live); !started) {
    std::fprintf(stderr, "veda: a drag could not start: %s\n", started.error().c_str());
    live->ended(0);
    return;
  }
  LIVE = std::move(live);
}

}  // namespace macos

void begin(::platform::ui::Window* window, const DragOutStart& start, std::optional<DragImage> snapshot,
           std::function<void(DragOutcome)> on_end) {
  std::optional<DragImage> picture = start.item.image ? start.item.image : std::move(snapshot);
  if (picture && start.item.matte) {
    if (auto decoded = rizo_zozod::png_rgba8(picture->png)) {
      flatten_on_matte(decoded->pixels, *start.item.matte);
      if (auto png = encode_png(decoded->width, decoded->height, decoded->pixels)) picture->png = std::move(*png);
    }
  }
  macos::begin(window, start, std::move(picture), std::move(on_end));
}

}  // namespace veda::drag_out
