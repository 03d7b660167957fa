#include <base/library.hpp>
#include <base/utf8.hpp>
#include <rizo_zozod/decode.hpp>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace rizo_zozod::decode {

struct SvgTree::Doc {
  RsvgHandle* handle = nullptr;
  ~Doc() {
    if (handle != nullptr) g_object_unref(handle);
  }
};

namespace {

const std::string TOO_LARGE = "SVG is too large";

// librsvg's and cairo's calls, bound on the first SVG: the two libraries and those they pull in
// stay out of the program's memory while nothing shows one.
struct Svg {
  decltype(&rsvg_handle_new_from_stream_sync) new_from_stream_sync = nullptr;
  decltype(&rsvg_handle_set_dpi) set_dpi = nullptr;
  decltype(&rsvg_handle_get_intrinsic_size_in_pixels) intrinsic_size_in_pixels = nullptr;
  decltype(&rsvg_handle_get_intrinsic_dimensions) intrinsic_dimensions = nullptr;
  decltype(&rsvg_handle_render_document) render_document = nullptr;
  decltype(&cairo_image_surface_create) image_surface_create = nullptr;
  decltype(&cairo_image_surface_get_data) image_surface_get_data = nullptr;
  decltype(&cairo_image_surface_get_stride) image_surface_get_stride = nullptr;
  decltype(&cairo_surface_status) surface_status = nullptr;
  decltype(&cairo_surface_flush) surface_flush = nullptr;
  decltype(&cairo_surface_destroy) surface_destroy = nullptr;
  decltype(&cairo_create) create = nullptr;
  decltype(&cairo_destroy) destroy = nullptr;
  std::string error;  // why SVG cannot be read; empty once it can
};

const Svg& svg_api() {
  static const Svg api = [] {
    Svg a;
    void* rsvg = base::library::open("librsvg-2.so.2", a.error);
    void* cairo = rsvg ? base::library::open("libcairo.so.2", a.error) : nullptr;
    using base::library::bind;
    if (cairo &&
        !(bind(rsvg, a.new_from_stream_sync, "rsvg_handle_new_from_stream_sync") &&
          bind(rsvg, a.set_dpi, "rsvg_handle_set_dpi") &&
          bind(rsvg, a.intrinsic_size_in_pixels, "rsvg_handle_get_intrinsic_size_in_pixels") &&
          bind(rsvg, a.intrinsic_dimensions, "rsvg_handle_get_intrinsic_dimensions") &&
          bind(rsvg, a.render_document, "rsvg_handle_render_document") &&
          bind(cairo, a.image_surface_create, "cairo_image_surface_create") &&
          bind(cairo, a.image_surface_get_data, "cairo_image_surface_get_data") &&
          bind(cairo, a.image_surface_get_stride, "cairo_image_surface_get_stride") &&
          bind(cairo, a.surface_status, "cairo_surface_status") && bind(cairo, a.surface_flush, "cairo_surface_flush") &&
          bind(cairo, a.surface_destroy, "cairo_surface_destroy") && bind(cairo, a.create, "cairo_create") &&
          bind(cairo, a.destroy, "cairo_destroy")))
      a.error = "librsvg or cairo lacks a function it should have";
    return a;
  }();
  return api;
}

// Inflates a gzip stream, stopping as soon as the text would pass the limit, so a small
// file cannot demand gigabytes.
std::expected<std::string, std::string> inflate_capped(std::span<const std::uint8_t> bytes) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::unexpected("SVG: cannot start decompression");
  zs.next_in = const_cast<Bytef*>(bytes.data());
  zs.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      std::string why = zs.msg != nullptr ? zs.msg : rc == Z_BUF_ERROR ? "unexpected end of compressed data" : "invalid compressed data";
      inflateEnd(&zs);
      return std::unexpected("SVG: " + why);
    }
    out.append(buf, sizeof buf - zs.avail_out);
    if (out.size() > MAX_SVG_BYTES) {
      inflateEnd(&zs);
      return std::unexpected(TOO_LARGE);
    }
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      return std::unexpected(std::string("SVG: unexpected end of compressed data"));
    }
  }
  inflateEnd(&zs);
  return out;
}

// Index just past the next `end` outside quoted text, from `pos`; npos when there is none.
std::size_t skip_to_unquoted(std::string_view s, std::size_t pos, char end) {
  char quote = 0;
  for (; pos < s.size(); ++pos) {
    char c = s[pos];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == end) {
      return pos + 1;
    }
  }
  return std::string_view::npos;
}

// How deeply elements nest, by one scan of the markup before any parsing.
bool too_deep(std::string_view s) {
  int depth = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t lt = s.find('<', pos);
    if (lt == std::string_view::npos) return false;
    std::string_view rest = s.substr(lt);
    auto skip_past = [&](std::string_view open, std::string_view close) {
      std::size_t at = s.find(close, lt + open.size());
      if (at == std::string_view::npos) return false;
      pos = at + close.size();
      return true;
    };
    if (rest.starts_with("<!--")) {
      if (!skip_past("<!--", "-->")) return false;
    } else if (rest.starts_with("<![CDATA[")) {
      if (!skip_past("<![CDATA[", "]]>")) return false;
    } else if (rest.starts_with("<?")) {
      if (!skip_past("<?", "?>")) return false;
    } else if (rest.starts_with("<!")) {
      int open = 1;
      char quote = 0;
      std::size_t i = lt + 2;
      for (; i < s.size() && open > 0; ++i) {
        char c = s[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '<') {
          ++open;
        } else if (c == '>') {
          --open;
        }
      }
      pos = i;
    } else if (rest.starts_with("</")) {
      depth = std::max(depth - 1, 0);
      std::size_t end = skip_to_unquoted(s, lt + 2, '>');
      if (end == std::string_view::npos) return false;
      pos = end;
    } else {
      std::size_t end = skip_to_unquoted(s, lt + 1, '>');
      if (end == std::string_view::npos) return false;
      std::size_t last = end - 2;  // the character before ">"
      while (last > lt && (s[last] == '\t' || s[last] == '\n' || s[last] == '\f' || s[last] == '\r' || s[last] == ' ')) {
        --last;
      }
      if (s[last] != '/' && ++depth > MAX_SVG_DEPTH + 1) return true;
      pos = end;
    }
  }
}

}  // namespace

std::expected<SvgTree, std::string> svg_tree(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > MAX_SVG_BYTES) return std::unexpected(TOO_LARGE);
  std::string inflated;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    auto out = inflate_capped(bytes);
    if (!out) return std::unexpected(out.error());
    inflated = std::move(*out);
    text = inflated;
  }
  if (!base::utf8::is_valid(text)) return std::unexpected(std::string("SVG is not UTF-8"));
  if (too_deep(text)) {
    return std::unexpected("SVG exceeds maximum nesting depth of " + std::to_string(MAX_SVG_DEPTH));
  }

  const Svg& api = svg_api();
  if (!api.error.empty()) return std::unexpected("SVG: " + api.error);
  // No base file: the reader resolves nothing but embedded data.
  GInputStream* stream = g_memory_input_stream_new_from_data(text.data(), static_cast<gssize>(text.size()), nullptr);
  GError* error = nullptr;
  RsvgHandle* handle = api.new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
  g_object_unref(stream);
  if (handle == nullptr) {
    std::string why = error != nullptr ? error->message : "cannot read the document";
    if (error != nullptr) g_error_free(error);
    return std::unexpected("SVG: " + why);
  }
  auto doc = std::make_shared<SvgTree::Doc>();
  doc->handle = handle;
  api.set_dpi(handle, 96);

  double w = 0, h = 0;
  if (!api.intrinsic_size_in_pixels(handle, &w, &h)) {
    gboolean has_w = FALSE, has_h = FALSE, has_vb = FALSE;
    RsvgLength lw, lh;
    RsvgRectangle vb;
    api.intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_vb, &vb);
    if (has_vb) {
      w = vb.width;
      h = vb.height;
    } else {
      w = h = 100;
    }
  }
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return std::unexpected(std::string("SVG: the document has no size"));
  return SvgTree(std::move(doc), static_cast<float>(w), static_cast<float>(h));
}

void demultiply_rgba(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    const std::uint8_t a = rgba[i + 3];
    if (a == 255) continue;
    if (a == 0) {
      rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
      continue;
    }
    const double scale = static_cast<double>(a) / 255.0;
    for (int c = 0; c < 3; ++c) {
      double v = static_cast<double>(rgba[i + c]) / scale + 0.5;
      rgba[i + c] = static_cast<std::uint8_t>(std::min(v, 255.0));
    }
  }
}

std::expected<Rgba8, std::string> svg_rgba(std::span<const std::uint8_t> bytes, std::uint32_t side) {
  auto tree = svg_tree(bytes);
  if (!tree) return std::unexpected(tree.error());
  const Svg& api = svg_api();  // open: the tree was read with it
  const double m = std::max(tree->width(), tree->height());
  if (side == 0) side = static_cast<std::uint32_t>(std::clamp(std::ceil(2 * m), 1.0, 4096.0));
  const double scale = side / m;
  auto px = [&](float v) {
    return static_cast<std::uint32_t>(std::clamp(std::round(v * scale), 1.0, static_cast<double>(side)));
  };
  const std::uint32_t w = px(tree->width()), h = px(tree->height());

  cairo_surface_t* surface = api.image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
  if (api.surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    api.surface_destroy(surface);
    return std::unexpected(std::string("empty SVG"));
  }
  cairo_t* cr = api.create(surface);
  RsvgRectangle viewport{0, 0, tree->width() * scale, tree->height() * scale};
  GError* error = nullptr;
  api.render_document(tree->doc()->handle, cr, &viewport, &error);
  if (error != nullptr) g_error_free(error);  // an element that cannot draw leaves the rest drawn
  api.destroy(cr);
  api.surface_flush(surface);

  // Cairo keeps premultiplied B, G, R, A bytes on little-endian machines.
  Rgba8 out;
  out.width = w;
  out.height = h;
  out.pixels.resize(std::size_t{w} * h * 4);
  const unsigned char* data = api.image_surface_get_data(surface);
  const int stride = api.image_surface_get_stride(surface);
  for (std::uint32_t y = 0; y < h; ++y) {
    const unsigned char* row = data + static_cast<std::size_t>(y) * stride;
    std::uint8_t* dst = out.pixels.data() + std::size_t{y} * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      dst[4 * x] = row[4 * x + 2];
      dst[4 * x + 1] = row[4 * x + 1];
      dst[4 * x + 2] = row[4 * x];
      dst[4 * x + 3] = row[4 * x + 3];
    }
  }
  api.surface_destroy(surface);
  demultiply_rgba(out.pixels);
  return out;
}

}  // namespace rizo_zozod::decode
