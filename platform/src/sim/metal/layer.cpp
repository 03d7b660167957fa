// The simulated CAMetalLayer: a pool of drawables and a sink for what it shows.
#include "machine.hpp"

#include <base/panic.hpp>

#include <png.h>

#include <chrono>
#include <cstdio>

namespace platform::metal {

namespace detail {

bool write_frame_png(const std::string& path, const platform::sim::metal::Frame& frame) {
  const bool bgra = frame.format == 80 || frame.format == 81;
  if (!bgra && frame.format != 70 && frame.format != 71) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (bgra) png_set_bgr(png);
    for (std::uint64_t y = 0; y < frame.height; ++y)
      png_write_row(png, reinterpret_cast<png_const_bytep>(frame.bytes.data() + y * frame.width * 4));
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return ok;
}

}  // namespace detail

Layer::Layer() : state_(std::make_shared<detail::LayerState>()) {}
Layer::~Layer() = default;

void Layer::set_device(const std::shared_ptr<Device>& device) {
  std::lock_guard lock(state_->mutex);
  state_->settings.device = device;
}
void Layer::set_pixel_format(PixelFormat format) {
  std::lock_guard lock(state_->mutex);
  state_->settings.pixel_format = format;
}
void Layer::set_framebuffer_only(bool only) {
  std::lock_guard lock(state_->mutex);
  state_->settings.framebuffer_only = only;
}
void Layer::set_opaque(bool opaque) {
  std::lock_guard lock(state_->mutex);
  state_->settings.opaque = opaque;
}
void Layer::set_maximum_drawable_count(std::uint64_t count) {
  if (count < 2 || count > 3) base::panic("a layer keeps two or three drawables");
  std::lock_guard lock(state_->mutex);
  state_->settings.maximum_drawable_count = count;
}
void Layer::set_drawable_size(std::uint64_t width, std::uint64_t height) {
  std::lock_guard lock(state_->mutex);
  state_->settings.width = width;
  state_->settings.height = height;
}
void Layer::set_allows_next_drawable_timeout(bool allows) {
  std::lock_guard lock(state_->mutex);
  state_->settings.allows_next_drawable_timeout = allows;
}
void Layer::set_display_sync_enabled(bool enabled) {
  std::lock_guard lock(state_->mutex);
  state_->settings.display_sync_enabled = enabled;
}
void Layer::set_presents_with_transaction(bool transaction) {
  std::lock_guard lock(state_->mutex);
  state_->transaction = transaction;
}
bool Layer::presents_with_transaction() const {
  std::lock_guard lock(state_->mutex);
  return state_->transaction;
}

std::shared_ptr<Drawable> Layer::next_drawable() {
  std::unique_lock lock(state_->mutex);
  auto& s = *state_;
  if (!s.settings.device || s.settings.width == 0 || s.settings.height == 0) return nullptr;
  const auto pool = s.pool.value_or(s.settings.maximum_drawable_count);
  if (!s.changed.wait_for(lock, std::chrono::milliseconds(1000), [&] { return s.out < pool; })) return nullptr;
  auto machine = s.settings.device->machine();
  ++s.out;
  const auto settings = s.settings;
  lock.unlock();
  // The machine's lock is taken before a layer's when work completes, never after.
  const bool made = machine->made(platform::sim::metal::Kind::Drawable);
  if (!made || !machine->made(platform::sim::metal::Kind::Texture)) {
    if (made) machine->count(platform::sim::metal::Kind::Drawable, -1);
    lock.lock();
    --s.out;
    s.changed.notify_all();
    return nullptr;
  }
  TextureDescriptor d;
  d.pixel_format = settings.pixel_format;
  d.width = settings.width;
  d.height = settings.height;
  d.usage = usage::RENDER_TARGET | usage::SHADER_READ;
  auto storage = std::make_shared<detail::Storage>();
  storage->format = d.pixel_format;
  storage->bpp = bytes_per_pixel(d.pixel_format).value_or(4);
  storage->width = d.width;
  storage->height = d.height;
  storage->images.assign(1, std::vector<std::byte>(d.width * d.height * storage->bpp, std::byte{0xCD}));
  auto texture = std::shared_ptr<Texture>(new Texture(machine, d, std::move(storage), 0, 0));
  return std::shared_ptr<Drawable>(new Drawable(state_, std::move(texture)));
}

Drawable::~Drawable() {
  texture_->machine_->count(platform::sim::metal::Kind::Drawable, -1);
  std::lock_guard lock(layer_->mutex);
  --layer_->out;
  layer_->changed.notify_all();
}

void Drawable::present() {
  if (presented_) return;
  presented_ = true;
  layer_->show({texture_->width(), texture_->height(), texture_->pixel_format(), texture_->read(0, 0)}, false);
}

}  // namespace platform::metal

namespace platform::sim::metal {

LayerSettings settings(const platform::metal::Layer& layer) {
  std::lock_guard lock(layer.state()->mutex);
  return layer.state()->settings;
}

void set_pool_size(platform::metal::Layer& layer, std::optional<std::uint64_t> size) {
  std::lock_guard lock(layer.state()->mutex);
  layer.state()->pool = size;
  layer.state()->changed.notify_all();
}

void sink_to_memory(platform::metal::Layer& layer) {
  std::lock_guard lock(layer.state()->mutex);
  layer.state()->sink = platform::metal::detail::LayerState::Sink::Memory;
}

void sink_to_png(platform::metal::Layer& layer, std::string folder) {
  std::lock_guard lock(layer.state()->mutex);
  layer.state()->sink = platform::metal::detail::LayerState::Sink::Png;
  layer.state()->folder = std::move(folder);
}

bool write_png(const std::string& path, const Frame& frame) {
  return platform::metal::detail::write_frame_png(path, frame);
}

std::vector<Frame> frames(const platform::metal::Layer& layer) {
  std::lock_guard lock(layer.state()->mutex);
  return layer.state()->frames;
}

std::uint64_t presented(const platform::metal::Layer& layer) {
  std::lock_guard lock(layer.state()->mutex);
  return layer.state()->presented;
}

std::uint64_t presents_in_flight(const platform::metal::Layer& layer) {
  std::lock_guard lock(layer.state()->mutex);
  return layer.state()->in_flight;
}

std::uint64_t max_presents_in_flight(const platform::metal::Layer& layer) {
  std::lock_guard lock(layer.state()->mutex);
  return layer.state()->max_in_flight;
}

std::uint64_t drawables_out(const platform::metal::Layer& layer) {
  std::lock_guard lock(layer.state()->mutex);
  return layer.state()->out;
}

}  // namespace platform::sim::metal
