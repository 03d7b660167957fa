#include "x11_alpha.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform::ui::x11_alpha {

namespace {

struct Connection {
  xcb_connection_t* c = nullptr;
  int screen = 0;
  explicit Connection(const std::string& name) { c = xcb_connect(name.c_str(), &screen); }
  ~Connection() {
    if (c) xcb_disconnect(c);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool ok() const { return c && !xcb_connection_has_error(c); }
};

template <class T>
struct Reply {
  T* p = nullptr;
  explicit Reply(T* r) : p(r) {}
  ~Reply() { std::free(p); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

const xcb_screen_t* screen_of(xcb_connection_t* c, int number) {
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
    if (i == number) return it.data;
  return nullptr;
}

bool manager_runs(xcb_connection_t* c, int screen) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  Reply atom(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  Reply owner(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
  return owner && owner->owner != XCB_WINDOW_NONE;
}

std::vector<xcb_visualid_t> true_colour_32(const xcb_screen_t& s) {
  std::vector<xcb_visualid_t> out;
  for (auto d = xcb_screen_allowed_depths_iterator(&s); d.rem > 0; xcb_depth_next(&d)) {
    if (d.data->depth != 32) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) out.push_back(v.data->visual_id);
  }
  return out;
}

// The first of `candidates` whose Render picture format is direct with an alpha mask.
std::optional<xcb_visualid_t> with_alpha(xcb_connection_t* c, int screen, const std::vector<xcb_visualid_t>& candidates) {
  Reply formats(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
  if (!formats) return std::nullopt;
  std::vector<xcb_render_pictformat_t> alpha_formats;
  for (auto f = xcb_render_query_pict_formats_formats_iterator(formats.p); f.rem > 0; xcb_render_pictforminfo_next(&f))
    if (f.data->type == XCB_RENDER_PICT_TYPE_DIRECT && f.data->depth == 32 && f.data->direct.alpha_mask != 0)
      alpha_formats.push_back(f.data->id);
  auto s = xcb_render_query_pict_formats_screens_iterator(formats.p);
  for (int i = 0; s.rem > 0 && i < screen; ++i) xcb_render_pictscreen_next(&s);
  if (s.rem <= 0) return std::nullopt;
  for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem > 0; xcb_render_pictdepth_next(&d))
    for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem > 0; xcb_render_pictvisual_next(&v))
      if (std::ranges::find(candidates, v.data->visual) != candidates.end() &&
          std::ranges::find(alpha_formats, v.data->format) != alpha_formats.end())
        return v.data->visual;
  return std::nullopt;
}

// The rectangles of a frame's opaque part, row runs of the coverage merged into bands of rows
// that hold the same runs: what a window without alpha shows of its frame.
std::vector<xcb_rectangle_t> covered_rectangles(const std::vector<std::uint8_t>& covered, std::uint32_t width,
                                                std::uint32_t height) {
  std::vector<xcb_rectangle_t> out;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs, band;
  std::size_t band_start = 0;  // index in `out` of the open band's first rectangle
  for (std::uint32_t y = 0; y < height; ++y) {
    runs.clear();
    // Coverage is 0 or 1: runs found by the library's byte search, not pixel by pixel.
    const std::uint8_t* row = covered.data() + std::size_t{y} * width;
    const std::uint8_t* end = row + width;
    for (const std::uint8_t* at = row; at < end;) {
      const auto* from = static_cast<const std::uint8_t*>(std::memchr(at, 1, static_cast<std::size_t>(end - at)));
      if (!from) break;
      const auto* to = static_cast<const std::uint8_t*>(std::memchr(from, 0, static_cast<std::size_t>(end - from)));
      if (!to) to = end;
      runs.emplace_back(static_cast<std::uint32_t>(from - row), static_cast<std::uint32_t>(to - from));
      at = to;
    }
    if (!runs.empty() && runs == band && !out.empty()) {
      for (std::size_t i = band_start; i < out.size(); ++i) ++out[i].height;
      continue;
    }
    band = runs;
    band_start = out.size();
    for (const auto& [x, w] : runs)
      out.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), 1});
  }
  return out;
}

class Sink final : public FrameSink {
 public:
  Sink(std::string name, xcb_window_t window) : connection_(name), window_(window) {
    if (!connection_.ok()) return;
    Reply geometry(xcb_get_geometry_reply(connection_.c, xcb_get_geometry(connection_.c, window_), nullptr));
    if (geometry) depth_ = geometry->depth;
    // A window without an alpha channel has no compositing manager blending it: it takes the
    // shape of what its frames cover, so its clear parts show what lies beneath.
    if (depth_ != 32) {
      const auto* ext = xcb_get_extension_data(connection_.c, &xcb_shape_id);
      shapes_ = ext && ext->present;
    }
    // The window's exposures come on this connection too, numbered by the request of ours the
    // server had done when it sent them: that tells the ones a put repaired from the others.
    const std::uint32_t mask = XCB_EVENT_MASK_EXPOSURE;
    xcb_change_window_attributes(connection_.c, window_, XCB_CW_EVENT_MASK, &mask);
  }
  ~Sink() override {
    if (!connection_.ok()) return;
    detach();
    if (gc_) xcb_free_gc(connection_.c, gc_);
    xcb_flush(connection_.c);
  }
  bool ok() const { return connection_.ok(); }

  // Frames go through a segment the server maps: false when it has no MIT-SHM for us, or
  // takes pixels of the other byte order (those are put reversed, through the socket).
  bool share() {
    xcb_connection_t* c = connection_.c;
    if (xcb_get_setup(c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    const auto* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!ext || !ext->present) return false;
    Reply version(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    if (!version) return false;
    shared_ = true;
    // A segment the server refuses (another host, another IPC namespace) says so at once.
    if (!attach(4096)) shared_ = false;
    return shared_;
  }

  bool put(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride) override {
    return put_part(pixels, width, height, stride, 0, 0, width, height);
  }

  bool put_part(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                std::uint32_t x, std::uint32_t y, std::uint32_t part_width, std::uint32_t part_height) override {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection_.c;
    // X sizes are 16-bit.
    if (gone_ || !connection_.ok() || width == 0 || height == 0 || width > 0xffff || height > 0xffff ||
        part_width == 0 || part_height == 0 || x >= width || part_width > width - x || y >= height ||
        part_height > height - y || stride < part_width * 4)
      return false;
    if (!gc_) {
      gc_ = xcb_generate_id(c);
      xcb_create_gc(c, gc_, window_, 0, nullptr);
    }
    // Shaped first: what is put outside the window's shape is not kept, so only the part
    // inside the shape's bounds is sent (a whole frame's clear margins are most of it).
    if (shapes_) {
      reshape(pixels, width, height, stride, x, y, part_width, part_height);
      if (shaped_) {
        const auto [x0, y0, x1, y1] = clipped_to_shape(x, y, part_width, part_height);
        pixels += std::size_t{y0 - y} * stride + std::size_t{x0 - x} * 4;
        x = x0;
        y = y0;
        part_width = x1 - x0;
        part_height = y1 - y0;
      }
    }
    // A 24- or 32-bit image is 32 bits a pixel whatever the pad, so a row is width × 4 bytes.
    const std::uint32_t row = part_width * 4;
    std::uint32_t put_at = 0;  // the sequence of the put's first request
    const bool shows = part_width != 0 && part_height != 0;  // else only the answer below goes
    if (shows && shared_ && attach(std::size_t{width} * 4 * height)) {
      for (std::uint32_t r = 0; r < part_height; ++r)
        std::memcpy(segment_ + std::size_t{r} * row, pixels + std::size_t{r} * stride, row);
      put_at = xcb_shm_put_image(c, window_, gc_, static_cast<std::uint16_t>(part_width),
                                 static_cast<std::uint16_t>(part_height), 0, 0, static_cast<std::uint16_t>(part_width),
                                 static_cast<std::uint16_t>(part_height), static_cast<std::int16_t>(x),
                                 static_cast<std::int16_t>(y), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg_, 0)
                   .sequence;
    } else if (shows) {
      put_at = put_through_socket(pixels, part_width, stride, x, y, part_height);
    }
    // One round trip a frame: frames never pile up in the server's queue, the server has read
    // the segment before it is written again, and a refusal (the window gone, a depth that
    // does not match) has arrived by the time the answer does, as have the exposures sent
    // before it.
    const auto asked = xcb_get_input_focus(c);
    if (!shows) put_at = asked.sequence;
    Reply answer(xcb_get_input_focus_reply(c, asked, nullptr));
    take_events(Put{put_at, x, y, part_width, part_height});
    if (!answer || xcb_connection_has_error(c)) gone_ = true;
    return !gone_;
  }

  bool image_lost() override {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = connection_.c;
    if (gone_ || !connection_.ok()) return true;
    // The exposure told of on the other connection was sent on this one too, before the answer.
    Reply answer(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!answer) return true;
    take_events(std::nullopt);
    return std::exchange(lost_, false);
  }

 private:
  // Coverage of at least half opacity is kept: the edge's lighter half and a shadow's faint
  // spread would show unblended, as dark fringes.
  static constexpr std::uint8_t COVERED_ALPHA = 128;

  // A put's first request and the part it covered.
  struct Put {
    std::uint32_t sequence;
    std::uint32_t x, y, width, height;
  };

  // Reads what the server sent: an error ends the sink; an exposure the put covers and came
  // before it is repaired, any other loses part of the image.
  void take_events(std::optional<Put> put) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(connection_.c)) {
      if (e->response_type == 0) gone_ = true;
      if ((e->response_type & 0x7f) == XCB_EXPOSE) {
        const auto& x = *reinterpret_cast<const xcb_expose_event_t*>(e);
        // Sequences are 32-bit here and wrap: "before" is a short way back.
        const bool before = put && static_cast<std::int32_t>(e->full_sequence - put->sequence) < 0;
        const bool inside = put && x.x >= put->x && x.y >= put->y && x.x + x.width <= put->x + put->width &&
                            x.y + x.height <= put->y + put->height;
        if (!(before && inside)) lost_ = true;
      }
      std::free(e);
    }
  }

  // One row of a put's alpha into the coverage; nonzero when the coverage changed. No branch a
  // pixel, and the frame apart from the coverage: the loop vectorises.
  static std::uint8_t fold_row(const std::uint8_t* __restrict pixels, std::uint8_t* __restrict covered,
                               std::uint32_t width) {
    std::uint8_t changed = 0;
    for (std::size_t c = 0; c < width; ++c) {
      const auto on = static_cast<std::uint8_t>(pixels[c * 4 + 3] >= COVERED_ALPHA);
      changed |= static_cast<std::uint8_t>(covered[c] ^ on);
      covered[c] = on;
    }
    return changed;
  }

  // A part of a frame cut to the bounds of the window's shape: x0, y0, x1, y1; empty when
  // they do not meet.
  std::array<std::uint32_t, 4> clipped_to_shape(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                                std::uint32_t height) const {
    std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    for (const auto& r : shape_) {
      x0 = std::min<std::uint32_t>(x0, static_cast<std::uint32_t>(r.x));
      y0 = std::min<std::uint32_t>(y0, static_cast<std::uint32_t>(r.y));
      x1 = std::max<std::uint32_t>(x1, static_cast<std::uint32_t>(r.x) + r.width);
      y1 = std::max<std::uint32_t>(y1, static_cast<std::uint32_t>(r.y) + r.height);
    }
    x0 = std::max(x0, x);
    y0 = std::max(y0, y);
    x1 = std::min(x1, x + width);
    y1 = std::min(y1, y + height);
    if (x1 <= x0 || y1 <= y0) return {x, y, x, y};
    return {x0, y0, x1, y1};
  }

  // Folds the put part's alpha into the frame's coverage and sets the window's bounding shape
  // when the covered rectangles changed.
  void reshape(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
               std::uint32_t x, std::uint32_t y, std::uint32_t part_width, std::uint32_t part_height) {
    const bool whole = x == 0 && y == 0 && part_width == width && part_height == height;
    if (covered_width_ != width || covered_height_ != height) {
      // A part of a frame of another size says nothing of the rest: shaped anew from a whole one.
      if (!whole) return;
      covered_.assign(std::size_t{width} * height, 0);
      covered_width_ = width;
      covered_height_ = height;
    }
    std::uint8_t changed = 0;
    for (std::uint32_t r = 0; r < part_height; ++r)
      changed |= fold_row(pixels + std::size_t{r} * stride, covered_.data() + std::size_t{y + r} * width + x,
                          part_width);
    if (!changed && shaped_) return;
    auto rectangles = covered_rectangles(covered_, width, height);
    const bool same = shaped_ && rectangles.size() == shape_.size() &&
                      std::equal(rectangles.begin(), rectangles.end(), shape_.begin(), [](const auto& a, const auto& b) {
                        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
                      });
    if (same) return;
    xcb_shape_rectangles(connection_.c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, window_,
                         0, 0, static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
    shape_ = std::move(rectangles);
    shaped_ = true;
  }

  // A server of the other byte order takes each pixel's bytes reversed. Answers the sequence
  // of the first request.
  std::uint32_t put_through_socket(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t stride,
                                   std::uint32_t left, std::uint32_t first, std::uint32_t count) {
    xcb_connection_t* c = connection_.c;
    const std::uint32_t row = width * 4;
    const bool reversed = xcb_get_setup(c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST;
    const std::uint64_t most = std::uint64_t{xcb_get_maximum_request_length(c)} * 4 - 64;
    const std::uint32_t band = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(most / row, 1, count));
    std::uint32_t sequence = 0;
    for (std::uint32_t y = 0; y < count; y += band) {
      const std::uint32_t rows = std::min(band, count - y);
      const std::uint8_t* data = pixels + std::size_t{y} * stride;
      if (stride != row || reversed) {
        scratch_.resize(std::size_t{rows} * row);
        for (std::uint32_t r = 0; r < rows; ++r) std::memcpy(&scratch_[std::size_t{r} * row], data + std::size_t{r} * stride, row);
        if (reversed)
          for (std::size_t i = 0; i < scratch_.size(); i += 4) std::reverse(&scratch_[i], &scratch_[i] + 4);
        data = scratch_.data();
      }
      const auto cookie = xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<std::uint16_t>(width),
                                        static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(left),
                                        static_cast<std::int16_t>(first + y), 0, depth_, rows * row, data);
      if (y == 0) sequence = cookie.sequence;
    }
    return sequence;
  }

  // A segment of at least `size` bytes, attached to the server; a refused one ends sharing.
  bool attach(std::size_t size) {
    if (segment_ && size <= segment_size_) return true;
    detach();
    xcb_connection_t* c = connection_.c;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return shared_ = false;
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return shared_ = false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 1));
    // Once both sides hold it, the segment goes when the last of them lets it go.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      std::free(error);
      shmdt(at);
      return shared_ = false;
    }
    seg_ = seg;
    segment_ = static_cast<std::uint8_t*>(at);
    segment_size_ = size;
    return true;
  }
  void detach() {
    if (!segment_) return;
    // The server maps the segment on its own: ours can go at once.
    xcb_shm_detach(connection_.c, seg_);
    shmdt(segment_);
    segment_ = nullptr;
    segment_size_ = 0;
  }

  Connection connection_;
  xcb_window_t window_;
  std::uint8_t depth_ = 32;
  xcb_gcontext_t gc_ = 0;
  std::mutex mutex_;
  bool gone_ = false;
  bool lost_ = false;  // an exposure no put repaired, since the last ask
  bool shared_ = false;
  xcb_shm_seg_t seg_ = 0;
  std::uint8_t* segment_ = nullptr;
  std::size_t segment_size_ = 0;
  std::vector<std::uint8_t> scratch_;
  // The bounding shape of a window without alpha: each pixel's coverage (0 or 1) of the frames
  // put so far, and the rectangles last sent.
  bool shapes_ = false;
  bool shaped_ = false;
  std::vector<std::uint8_t> covered_;
  std::uint32_t covered_width_ = 0, covered_height_ = 0;
  std::vector<xcb_rectangle_t> shape_;
};

}  // namespace

std::optional<std::uint32_t> composited_visual(const std::string& display_name, int screen) {
  Connection connection(display_name);
  if (!connection.ok()) return std::nullopt;
  const xcb_screen_t* s = screen_of(connection.c, screen);
  if (!s || !manager_runs(connection.c, screen)) return std::nullopt;
  const auto candidates = true_colour_32(*s);
  if (candidates.empty()) return std::nullopt;
  return with_alpha(connection.c, screen, candidates);
}

std::shared_ptr<FrameSink> frame_sink(const std::string& display_name, std::uint64_t window) {
  auto sink = std::make_shared<Sink>(display_name, static_cast<xcb_window_t>(window));
  if (!sink->ok()) return nullptr;
  return sink;
}

std::shared_ptr<FrameSink> shared_frame_sink(const std::string& display_name, std::uint64_t window) {
  auto sink = std::make_shared<Sink>(display_name, static_cast<xcb_window_t>(window));
  if (!sink->ok() || !sink->share()) return nullptr;
  return sink;
}

}  // namespace platform::ui::x11_alpha
