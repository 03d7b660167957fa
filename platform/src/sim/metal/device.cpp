// The simulated Metal device: objects in host memory, work that runs when its command buffer
// completes, and the command log.
#include "machine.hpp"

#include <base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform::metal {
namespace detail {
namespace {

struct System {
  std::mutex mutex;
  std::vector<std::shared_ptr<Device>> devices;
  std::optional<std::string> os_version;
};

System& sim_system() {
  static System instance;
  return instance;
}

std::string origin_text(Origin o) { return fmt::format("({}, {}, {})", o.x, o.y, o.z); }
std::string size_text(Size s) { return fmt::format("{}x{}x{}", s.width, s.height, s.depth); }

template <class T>
std::shared_ptr<T> alive(const std::weak_ptr<T>& weak, const char* what) {
  auto strong = weak.lock();
  if (!strong)
    base::panic(fmt::format("GPU work used a {} that was released before it completed", what));
  return strong;
}

// The texture region a copy touches, checked against the level's size.
void check_region(const Texture& texture, const Storage& storage, std::uint64_t level,
                  std::uint64_t slice, Origin origin, Size size, std::uint64_t base_level,
                  std::uint64_t base_slice) {
  const auto at_level = base_level + level;
  const auto at_slice = base_slice + slice;
  if (level >= texture.mipmap_level_count() || at_level >= storage.levels)
    base::panic(fmt::format("a copy names level {} of a texture with {} levels", level,
                            texture.mipmap_level_count()));
  const auto slices = storage.type == TextureType::Type3D ? 1 : storage.slices;
  if (at_slice >= slices)
    base::panic(fmt::format("a copy names slice {} of a texture with {} slices", slice, slices));
  const auto w = storage.level_width(at_level), h = storage.level_height(at_level),
             d = storage.level_depth(at_level);
  if (origin.x + size.width > w || origin.y + size.height > h || origin.z + size.depth > d)
    base::panic(fmt::format("a copy of {} at {} lies outside level {} of {}x{}x{}",
                            size_text(size), origin_text(origin), level, w, h, d));
}

std::byte* texel(Storage& storage, std::uint64_t level, std::uint64_t slice, Origin o) {
  auto& image = storage.image(level, slice);
  const auto w = storage.level_width(level), h = storage.level_height(level);
  return image.data() + ((o.z * h + o.y) * w + o.x) * storage.bpp;
}

}  // namespace

void check_range(const char* what, std::uint64_t offset, std::uint64_t size, std::uint64_t length) {
  if (offset > length || size > length - offset)
    base::panic(fmt::format("{} [{}, {}) lies outside a buffer of {} bytes", what, offset,
                            offset + size, length));
}

bool Machine::made(Kind kind) {
  {
    std::lock_guard lock(mutex);
    auto& refused = refuse[static_cast<std::size_t>(kind)];
    if (refused) {
      refused = false;
      return false;
    }
  }
  count(kind, 1);
  return true;
}

void Machine::note(std::string line) {
  std::lock_guard lock(mutex);
  log.push_back(std::move(line));
}

std::uint64_t Machine::id() {
  std::lock_guard lock(mutex);
  return next_id++;
}

void Machine::finish(Work& work) {
  if (fail > 0) {
    --fail;
    work.status = Status::Error;
  } else {
    for (auto& op : work.ops) op();
    work.status = Status::Completed;
  }
  work.ops.clear();
  for (auto& [event, value] : work.signals) event->value_ = std::max(event->value_, value);
  // A failed command buffer still shows its drawables, so the layer's pool comes back.
  for (auto& drawable : work.presents) {
    const auto& t = *drawable->texture_;
    drawable->layer_->show({t.width(), t.height(), t.pixel_format(), t.storage_->image(t.base_level_, t.base_slice_)},
                           true);
    drawable->presented_ = true;
  }
  work.presents.clear();
  changed.notify_all();
}

std::size_t Machine::complete_up_to(const Work* last, std::optional<std::size_t> count) {
  std::size_t done = 0;
  while (!committed.empty() && (!count || done < *count)) {
    auto work = committed.front();
    committed.pop_front();
    finish(*work);
    ++done;
    if (work.get() == last) break;
  }
  return done;
}

void LayerState::show(platform::sim::metal::Frame frame, bool counted) {
  std::lock_guard lock(mutex);
  if (counted && in_flight > 0) --in_flight;
  ++presented;
  if (sink == Sink::Png &&
      !write_frame_png(fmt::format("{}/frame-{}.png", folder, presented), frame))
    base::panic(fmt::format("the simulated layer could not write a frame into {}", folder));
  if (sink == Sink::Memory) frames.push_back(std::move(frame));
  changed.notify_all();
}

}  // namespace detail

using detail::Kind;

std::optional<std::uint32_t> bytes_per_pixel(PixelFormat format) {
  switch (format) {
    case 10: case 12: case 13: case 14: return 1;
    case 20: case 23: case 24: case 25: case 30: case 32: case 33: case 250: return 2;
    case 53: case 54: case 55: case 60: case 63: case 65: case 70: case 71: case 72: case 73:
    case 80: case 81: case 90: case 92: case 252: return 4;
    case 103: case 105: case 110: case 113: case 115: return 8;
    case 123: case 125: return 16;
    default: return std::nullopt;
  }
}

// ---- buffers ----

Buffer::Buffer(std::shared_ptr<detail::Machine> machine, std::uint64_t length)
    : machine_(std::move(machine)), bytes_(length) {
  id_ = machine_->id();
}
Buffer::~Buffer() { machine_->count(Kind::Buffer, -1); }
std::byte* Buffer::contents() const { return const_cast<std::byte*>(bytes_.data()); }
std::uint64_t Buffer::length() const { return bytes_.size(); }

// ---- textures ----

Texture::Texture(std::shared_ptr<detail::Machine> machine, const TextureDescriptor& descriptor,
                 std::shared_ptr<detail::Storage> storage, std::uint64_t base_level,
                 std::uint64_t base_slice)
    : machine_(std::move(machine)), descriptor_(descriptor), storage_(std::move(storage)),
      base_level_(base_level), base_slice_(base_slice) {
  id_ = machine_->id();
}
Texture::~Texture() { machine_->count(Kind::Texture, -1); }
TextureType Texture::texture_type() const { return descriptor_.texture_type; }
PixelFormat Texture::pixel_format() const { return descriptor_.pixel_format; }
std::uint64_t Texture::width() const { return descriptor_.width; }
std::uint64_t Texture::height() const { return descriptor_.height; }
std::uint64_t Texture::depth() const { return descriptor_.depth; }
std::uint64_t Texture::array_length() const { return descriptor_.array_length; }
std::uint64_t Texture::mipmap_level_count() const { return descriptor_.mipmap_level_count; }
std::uint32_t Texture::usage() const { return descriptor_.usage; }
bool Texture::is_view() const { return base_level_ != 0 || base_slice_ != 0 || descriptor_.pixel_format != storage_->format || descriptor_.mipmap_level_count != storage_->levels; }

std::vector<std::byte> Texture::read(std::uint64_t level, std::uint64_t slice) const {
  std::lock_guard lock(machine_->mutex);
  return storage_->image(base_level_ + level, base_slice_ + slice);
}

std::shared_ptr<Texture> Texture::new_texture_view(PixelFormat format, TextureType type,
                                                   Range levels, Range slices) {
  const auto bpp = bytes_per_pixel(format);
  if (!bpp || *bpp != storage_->bpp) return nullptr;
  if (levels.length == 0 || levels.location + levels.length > descriptor_.mipmap_level_count)
    return nullptr;
  const auto own_slices = descriptor_.texture_type == TextureType::Type3D ? 1 : descriptor_.array_length;
  if (slices.length == 0 || slices.location + slices.length > own_slices) return nullptr;
  if (!machine_->made(Kind::Texture)) return nullptr;
  TextureDescriptor d = descriptor_;
  d.texture_type = type;
  d.pixel_format = format;
  d.width = std::max<std::uint64_t>(descriptor_.width >> levels.location, 1);
  d.height = std::max<std::uint64_t>(descriptor_.height >> levels.location, 1);
  d.mipmap_level_count = levels.length;
  d.array_length = type == TextureType::Type3D ? 1 : slices.length;
  auto view = std::shared_ptr<Texture>(new Texture(machine_, d, storage_, base_level_ + levels.location,
                                                   base_slice_ + slices.location));
  machine_->note(fmt::format("newTextureView texture {} of texture {} levels [{}, {}) slices [{}, {})",
                             view->id_, id_, levels.location, levels.location + levels.length,
                             slices.location, slices.location + slices.length));
  return view;
}

// ---- device ----

const std::string& Device::name() const { return machine_->name; }
bool Device::has_unified_memory() const { return machine_->unified; }
bool Device::supports_counter_sampling(std::uint32_t point) const {
  return point == 0 && machine_->counters;
}

std::shared_ptr<CommandQueue> Device::new_command_queue() {
  if (!machine_->made(Kind::CommandQueue)) return nullptr;
  return std::shared_ptr<CommandQueue>(new CommandQueue(machine_), [m = machine_](CommandQueue* q) {
    m->count(Kind::CommandQueue, -1);
    delete q;
  });
}

std::shared_ptr<SharedEvent> Device::new_shared_event() {
  if (!machine_->made(Kind::SharedEvent)) return nullptr;
  return std::shared_ptr<SharedEvent>(new SharedEvent(machine_), [m = machine_](SharedEvent* e) {
    m->count(Kind::SharedEvent, -1);
    delete e;
  });
}

std::shared_ptr<Buffer> Device::new_buffer(std::uint64_t length, std::uint32_t) {
  if (!machine_->made(Kind::Buffer)) return nullptr;
  auto buffer = std::shared_ptr<Buffer>(new Buffer(machine_, length));
  machine_->note(fmt::format("newBuffer buffer {} length {}", buffer->id_, length));
  return buffer;
}

std::shared_ptr<Buffer> Device::new_buffer_with_bytes(std::span<const std::byte> bytes,
                                                      std::uint32_t options) {
  if (!machine_->made(Kind::Buffer)) return nullptr;
  auto buffer = std::shared_ptr<Buffer>(new Buffer(machine_, bytes.size()));
  if (!bytes.empty()) std::memcpy(buffer->contents(), bytes.data(), bytes.size());
  machine_->note(fmt::format("newBufferWithBytes buffer {} length {}", buffer->id_, bytes.size()));
  (void)options;
  return buffer;
}

std::shared_ptr<Texture> Device::new_texture(const TextureDescriptor& d) {
  const auto bpp = bytes_per_pixel(d.pixel_format);
  if (!bpp) base::panic(fmt::format("the simulated Metal has no pixel format {}", d.pixel_format));
  if (d.width == 0 || d.height == 0 || d.depth == 0 || d.array_length == 0 || d.mipmap_level_count == 0)
    base::panic("a Metal texture needs a size, a slice and a level");
  if (!machine_->made(Kind::Texture)) return nullptr;
  auto storage = std::make_shared<detail::Storage>();
  storage->format = d.pixel_format;
  storage->bpp = *bpp;
  storage->type = d.texture_type;
  storage->width = d.width;
  storage->height = d.height;
  storage->depth = d.texture_type == TextureType::Type3D ? d.depth : 1;
  storage->slices = d.texture_type == TextureType::Type3D ? 1 : d.array_length;
  storage->levels = d.mipmap_level_count;
  storage->images.resize(storage->levels * storage->slices);
  for (std::uint64_t level = 0; level < storage->levels; ++level)
    for (std::uint64_t slice = 0; slice < storage->slices; ++slice) {
      // Fresh storage is not zero on a GPU; a marker byte shows a missing clear.
      storage->image(level, slice).assign(storage->level_width(level) * storage->level_height(level) *
                                              storage->level_depth(level) * storage->bpp,
                                          std::byte{0xCD});
    }
  auto texture = std::shared_ptr<Texture>(new Texture(machine_, d, std::move(storage), 0, 0));
  machine_->note(fmt::format("newTexture texture {} type {} format {} {}x{}x{} slices {} levels {} usage {}",
                             texture->id_, static_cast<std::uint32_t>(d.texture_type), d.pixel_format,
                             d.width, d.height, d.depth, d.array_length, d.mipmap_level_count, d.usage));
  return texture;
}

std::shared_ptr<SamplerState> Device::new_sampler_state(const SamplerDescriptor& descriptor) {
  if (!machine_->made(Kind::Sampler)) return nullptr;
  return std::shared_ptr<SamplerState>(new SamplerState(descriptor), [m = machine_](SamplerState* s) {
    m->count(Kind::Sampler, -1);
    delete s;
  });
}

std::optional<std::vector<std::shared_ptr<CounterSet>>> Device::counter_sets() const {
  if (!machine_->counters) return std::nullopt;
  return std::vector{std::make_shared<CounterSet>("statistic"), std::make_shared<CounterSet>("timestamp")};
}

std::shared_ptr<CounterSampleBuffer> Device::new_counter_sample_buffer(
    const CounterSampleBufferDescriptor& d, std::string* error) {
  if (!d.counter_set || d.counter_set->name() != "timestamp") {
    if (error) *error = "the counter set cannot be sampled";
    return nullptr;
  }
  if (!machine_->made(Kind::CounterSampleBuffer)) {
    if (error) *error = "the device refused the sample buffer";
    return nullptr;
  }
  return std::shared_ptr<CounterSampleBuffer>(new CounterSampleBuffer(d.sample_count, d.label),
                                              [m = machine_](CounterSampleBuffer* b) {
                                                m->count(Kind::CounterSampleBuffer, -1);
                                                delete b;
                                              });
}

std::vector<std::shared_ptr<Device>> copy_all_devices() {
  auto& system = detail::sim_system();
  std::lock_guard lock(system.mutex);
  return system.devices;
}

std::optional<std::string> os_product_version() {
  auto& system = detail::sim_system();
  std::lock_guard lock(system.mutex);
  if (!system.os_version) return std::nullopt;
  return *system.os_version + std::string(1, '\0');
}

// ---- command queues and buffers ----

std::shared_ptr<CommandBuffer> CommandQueue::command_buffer_with_unretained_references() {
  if (!machine_->made(Kind::CommandBuffer)) return nullptr;
  auto work = std::make_shared<detail::Work>();
  work->machine = machine_;
  work->id = machine_->id();
  machine_->note(fmt::format("commandBuffer {}", work->id));
  return std::shared_ptr<CommandBuffer>(new CommandBuffer(std::move(work)));
}

CommandBuffer::~CommandBuffer() { work_->machine->count(Kind::CommandBuffer, -1); }

std::shared_ptr<BlitEncoder> CommandBuffer::blit_command_encoder() {
  auto& m = *work_->machine;
  if (work_->encoding || work_->status != Status::NotEnqueued) return nullptr;
  if (!m.made(Kind::BlitEncoder)) return nullptr;
  work_->encoding = true;
  m.note(fmt::format("blitCommandEncoder on {}", work_->id));
  return std::shared_ptr<BlitEncoder>(new BlitEncoder(work_), [mm = work_->machine](BlitEncoder* e) {
    mm->count(Kind::BlitEncoder, -1);
    delete e;
  });
}

void CommandBuffer::encode_signal_event(const std::shared_ptr<SharedEvent>& event, std::uint64_t value) {
  if (work_->encoding) base::panic("encodeSignalEvent while an encoder is open");
  work_->signals.emplace_back(event, value);
  work_->machine->note(fmt::format("encodeSignalEvent {} on {}", value, work_->id));
}

void CommandBuffer::present_drawable(const std::shared_ptr<Drawable>& drawable) {
  if (!drawable) base::panic("presentDrawable with no drawable");
  work_->presents.push_back(drawable);
  work_->machine->note(fmt::format("presentDrawable on {}", work_->id));
}

void CommandBuffer::commit() {
  auto& m = *work_->machine;
  if (work_->encoding) base::panic("a command buffer committed with an encoder open");
  if (work_->status != Status::NotEnqueued) base::panic("a command buffer committed twice");
  for (auto& drawable : work_->presents) {
    std::lock_guard lock(drawable->layer_->mutex);
    auto& state = *drawable->layer_;
    state.max_in_flight = std::max(state.max_in_flight, ++state.in_flight);
  }
  std::lock_guard lock(m.mutex);
  m.log.push_back(fmt::format("commit {}", work_->id));
  work_->status = Status::Committed;
  m.committed.push_back(work_);
  if (!m.manual) m.complete_up_to(nullptr, std::nullopt);
}

Status CommandBuffer::status() const {
  std::lock_guard lock(work_->machine->mutex);
  return work_->status;
}

void CommandBuffer::wait_until_scheduled() {
  std::lock_guard lock(work_->machine->mutex);
  if (work_->status == Status::NotEnqueued) base::panic("waitUntilScheduled on an uncommitted command buffer");
}

void CommandBuffer::wait_until_completed() {
  auto& m = *work_->machine;
  std::unique_lock lock(m.mutex);
  if (work_->status == Status::NotEnqueued) base::panic("waitUntilCompleted on an uncommitted command buffer");
  if (work_->status == Status::Committed && m.complete_on_wait) m.complete_up_to(work_.get(), std::nullopt);
  m.changed.wait(lock, [&] { return work_->status == Status::Completed || work_->status == Status::Error; });
}

std::uint64_t SharedEvent::signaled_value() const {
  std::lock_guard lock(machine_->mutex);
  return value_;
}

bool SharedEvent::wait_until_signaled_value(std::uint64_t value, std::uint64_t timeout_ms) {
  std::unique_lock lock(machine_->mutex);
  return machine_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                    [&] { return value_ >= value; });
}

// ---- blits ----

void BlitEncoder::copy_buffer(const std::shared_ptr<Buffer>& source, std::uint64_t source_offset,
                              const std::shared_ptr<Buffer>& destination,
                              std::uint64_t destination_offset, std::uint64_t size) {
  if (ended_) base::panic("a blit after endEncoding");
  detail::check_range("a copy's source", source_offset, size, source->length());
  detail::check_range("a copy's destination", destination_offset, size, destination->length());
  work_->machine->note(fmt::format("copyFromBuffer {} offset {} toBuffer {} offset {} size {}",
                                   source->id_, source_offset, destination->id_, destination_offset, size));
  work_->ops.push_back([src = std::weak_ptr(source), dst = std::weak_ptr(destination), source_offset,
                        destination_offset, size] {
    auto s = detail::alive(src, "buffer");
    auto d = detail::alive(dst, "buffer");
    std::memmove(d->contents() + destination_offset, s->contents() + source_offset, size);
  });
}

void BlitEncoder::copy_buffer_to_texture(const std::shared_ptr<Buffer>& source,
                                         std::uint64_t source_offset, std::uint64_t bytes_per_row,
                                         std::uint64_t bytes_per_image, Size size,
                                         const std::shared_ptr<Texture>& destination,
                                         std::uint64_t slice, std::uint64_t level, Origin origin) {
  if (ended_) base::panic("a blit after endEncoding");
  auto& storage = *destination->storage_;
  detail::check_region(*destination, storage, level, slice, origin, size, destination->base_level_,
                       destination->base_slice_);
  const auto row = size.width * storage.bpp;
  if (bytes_per_row < row) base::panic(fmt::format("rows of {} bytes hold fewer than {} texels", bytes_per_row, size.width));
  if (size.depth > 1 && bytes_per_image < bytes_per_row * size.height)
    base::panic(fmt::format("images of {} bytes hold fewer than {} rows", bytes_per_image, size.height));
  const auto span = (size.depth - 1) * bytes_per_image + (size.height - 1) * bytes_per_row + row;
  detail::check_range("a copy's source", source_offset, span, source->length());
  work_->machine->note(fmt::format(
      "copyFromBuffer {} offset {} bytesPerRow {} bytesPerImage {} size {} toTexture {} slice {} level {} origin {}",
      source->id_, source_offset, bytes_per_row, bytes_per_image, detail::size_text(size), destination->id_,
      slice, level, detail::origin_text(origin)));
  const auto at_level = destination->base_level_ + level, at_slice = destination->base_slice_ + slice;
  work_->ops.push_back([src = std::weak_ptr(source), dst = std::weak_ptr(destination), source_offset,
                        bytes_per_row, bytes_per_image, size, at_level, at_slice, origin, row] {
    auto s = detail::alive(src, "buffer");
    auto d = detail::alive(dst, "texture");
    for (std::uint64_t z = 0; z < size.depth; ++z)
      for (std::uint64_t y = 0; y < size.height; ++y)
        std::memcpy(detail::texel(*d->storage_, at_level, at_slice, {origin.x, origin.y + y, origin.z + z}),
                    s->contents() + source_offset + z * bytes_per_image + y * bytes_per_row, row);
  });
}

void BlitEncoder::copy_texture_to_buffer(const std::shared_ptr<Texture>& source, std::uint64_t slice,
                                         std::uint64_t level, Origin origin, Size size,
                                         const std::shared_ptr<Buffer>& destination,
                                         std::uint64_t destination_offset,
                                         std::uint64_t bytes_per_row, std::uint64_t bytes_per_image) {
  if (ended_) base::panic("a blit after endEncoding");
  auto& storage = *source->storage_;
  detail::check_region(*source, storage, level, slice, origin, size, source->base_level_, source->base_slice_);
  const auto row = size.width * storage.bpp;
  if (bytes_per_row < row) base::panic(fmt::format("rows of {} bytes hold fewer than {} texels", bytes_per_row, size.width));
  if (size.depth > 1 && bytes_per_image < bytes_per_row * size.height)
    base::panic(fmt::format("images of {} bytes hold fewer than {} rows", bytes_per_image, size.height));
  const auto span = (size.depth - 1) * bytes_per_image + (size.height - 1) * bytes_per_row + row;
  detail::check_range("a copy's destination", destination_offset, span, destination->length());
  work_->machine->note(fmt::format(
      "copyFromTexture {} slice {} level {} origin {} size {} toBuffer {} offset {} bytesPerRow {} bytesPerImage {}",
      source->id_, slice, level, detail::origin_text(origin), detail::size_text(size), destination->id_,
      destination_offset, bytes_per_row, bytes_per_image));
  const auto at_level = source->base_level_ + level, at_slice = source->base_slice_ + slice;
  work_->ops.push_back([src = std::weak_ptr(source), dst = std::weak_ptr(destination), destination_offset,
                        bytes_per_row, bytes_per_image, size, at_level, at_slice, origin, row] {
    auto s = detail::alive(src, "texture");
    auto d = detail::alive(dst, "buffer");
    for (std::uint64_t z = 0; z < size.depth; ++z)
      for (std::uint64_t y = 0; y < size.height; ++y)
        std::memcpy(d->contents() + destination_offset + z * bytes_per_image + y * bytes_per_row,
                    detail::texel(*s->storage_, at_level, at_slice, {origin.x, origin.y + y, origin.z + z}), row);
  });
}

void BlitEncoder::copy_texture(const std::shared_ptr<Texture>& source, std::uint64_t source_slice,
                               std::uint64_t source_level, Origin source_origin, Size size,
                               const std::shared_ptr<Texture>& destination,
                               std::uint64_t destination_slice, std::uint64_t destination_level,
                               Origin destination_origin) {
  if (ended_) base::panic("a blit after endEncoding");
  detail::check_region(*source, *source->storage_, source_level, source_slice, source_origin, size,
                       source->base_level_, source->base_slice_);
  detail::check_region(*destination, *destination->storage_, destination_level, destination_slice,
                       destination_origin, size, destination->base_level_, destination->base_slice_);
  if (source->storage_->bpp != destination->storage_->bpp)
    base::panic("a texture copy between formats of different texel sizes");
  work_->machine->note(fmt::format("copyFromTexture {} slice {} level {} origin {} size {} toTexture {} slice {} level {} origin {}",
                                   source->id_, source_slice, source_level, detail::origin_text(source_origin),
                                   detail::size_text(size), destination->id_, destination_slice,
                                   destination_level, detail::origin_text(destination_origin)));
  const auto sl = source->base_level_ + source_level, ss = source->base_slice_ + source_slice;
  const auto dl = destination->base_level_ + destination_level, ds = destination->base_slice_ + destination_slice;
  work_->ops.push_back([src = std::weak_ptr(source), dst = std::weak_ptr(destination), sl, ss, dl, ds,
                        source_origin, destination_origin, size] {
    auto s = detail::alive(src, "texture");
    auto d = detail::alive(dst, "texture");
    const auto row = size.width * s->storage_->bpp;
    for (std::uint64_t z = 0; z < size.depth; ++z)
      for (std::uint64_t y = 0; y < size.height; ++y)
        std::memmove(detail::texel(*d->storage_, dl, ds, {destination_origin.x, destination_origin.y + y, destination_origin.z + z}),
                     detail::texel(*s->storage_, sl, ss, {source_origin.x, source_origin.y + y, source_origin.z + z}), row);
  });
}

void BlitEncoder::fill_buffer(const std::shared_ptr<Buffer>& buffer, Range range, std::uint8_t value) {
  if (ended_) base::panic("a blit after endEncoding");
  detail::check_range("a fill", range.location, range.length, buffer->length());
  work_->machine->note(fmt::format("fillBuffer {} range [{}, {}) value {}", buffer->id_, range.location,
                                   range.location + range.length, value));
  work_->ops.push_back([dst = std::weak_ptr(buffer), range, value] {
    auto d = detail::alive(dst, "buffer");
    std::memset(d->contents() + range.location, value, range.length);
  });
}

void BlitEncoder::resolve_counters(const std::shared_ptr<CounterSampleBuffer>& samples, Range range,
                                   const std::shared_ptr<Buffer>& destination,
                                   std::uint64_t destination_offset) {
  if (ended_) base::panic("a blit after endEncoding");
  if (range.location + range.length > samples->sample_count())
    base::panic(fmt::format("counters [{}, {}) lie outside {} samples", range.location,
                            range.location + range.length, samples->sample_count()));
  detail::check_range("a counter resolve", destination_offset, range.length * 8, destination->length());
  work_->machine->note(fmt::format("resolveCounters [{}, {}) toBuffer {} offset {}", range.location,
                                   range.location + range.length, destination->id_, destination_offset));
  work_->ops.push_back([src = std::weak_ptr(samples), dst = std::weak_ptr(destination), range, destination_offset] {
    auto s = detail::alive(src, "counter sample buffer");
    auto d = detail::alive(dst, "buffer");
    std::memcpy(d->contents() + destination_offset, s->samples_.data() + range.location, range.length * 8);
  });
}

void BlitEncoder::end_encoding() {
  if (ended_) base::panic("endEncoding twice");
  ended_ = true;
  work_->encoding = false;
  work_->machine->note(fmt::format("endEncoding on {}", work_->id));
}

}  // namespace platform::metal

namespace platform::sim::metal {

using platform::metal::detail::Machine;

void install(Setup setup) {
  auto& system = platform::metal::detail::sim_system();
  std::vector<std::shared_ptr<platform::metal::Device>> devices;
  for (auto& spec : setup.devices) {
    auto machine = std::make_shared<Machine>();
    machine->name = spec.name;
    machine->unified = spec.unified_memory;
    machine->counters = spec.counter_sampling;
    devices.push_back(std::make_shared<platform::metal::Device>(std::move(machine)));
  }
  std::lock_guard lock(system.mutex);
  system.devices = std::move(devices);
  system.os_version = std::move(setup.os_version);
}

void uninstall() {
  auto& system = platform::metal::detail::sim_system();
  std::lock_guard lock(system.mutex);
  system.devices.clear();
}

void set_os_version(std::optional<std::string> version) {
  auto& system = platform::metal::detail::sim_system();
  std::lock_guard lock(system.mutex);
  system.os_version = std::move(version);
}

void set_manual(platform::metal::Device& device, bool manual) {
  auto& m = *device.machine();
  std::lock_guard lock(m.mutex);
  m.manual = manual;
  if (!manual) m.complete_up_to(nullptr, std::nullopt);
}

void set_complete_on_wait(platform::metal::Device& device, bool complete) {
  std::lock_guard lock(device.machine()->mutex);
  device.machine()->complete_on_wait = complete;
}

std::size_t complete(platform::metal::Device& device, std::optional<std::size_t> count) {
  auto& m = *device.machine();
  std::lock_guard lock(m.mutex);
  return m.complete_up_to(nullptr, count);
}

std::size_t in_flight(platform::metal::Device& device) {
  std::lock_guard lock(device.machine()->mutex);
  return device.machine()->committed.size();
}

void fail_next(platform::metal::Device& device, std::size_t n) {
  std::lock_guard lock(device.machine()->mutex);
  device.machine()->fail += n;
}

void refuse_next(platform::metal::Device& device, Kind kind) {
  std::lock_guard lock(device.machine()->mutex);
  device.machine()->refuse[static_cast<std::size_t>(kind)] = true;
}

std::int64_t live(const platform::metal::Device& device, Kind kind) {
  return device.machine()->live[static_cast<std::size_t>(kind)].load();
}

std::vector<std::string> command_log(const platform::metal::Device& device) {
  std::lock_guard lock(device.machine()->mutex);
  return device.machine()->log;
}

std::vector<std::string> take_command_log(platform::metal::Device& device) {
  std::lock_guard lock(device.machine()->mutex);
  return std::exchange(device.machine()->log, {});
}

}  // namespace platform::sim::metal
