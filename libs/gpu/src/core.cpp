#include "core.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "commands.hpp"

namespace gpu {

std::optional<Error> ErrorScopePop::wait() {
  if (device_) (void)device_->poll(PollType{});
  return error_;
}

namespace detail {

std::string object_name(std::string_view what, const std::string& label) {
  return label.empty() ? std::string(what) : fmt::format("{} '{}'", what, label);
}

std::optional<std::string> invalid_use(const Object* object, std::string_view what) {
  if (!object) return fmt::format("no {} was given", what);
  if (!object->is_valid()) return fmt::format("{} is invalid", object_name(what, object->label()));
  return std::nullopt;
}

std::uint64_t texture_bytes(const TextureDescriptor& d) {
  const auto block = block_dimension(d.format);
  const auto bytes = block_copy_size(d.format).value_or(4);
  std::uint64_t total = 0;
  for (std::uint32_t mip = 0; mip < d.mip_level_count; ++mip) {
    const std::uint64_t w = std::max(1u, d.width >> mip), h = std::max(1u, d.height >> mip);
    total += ((w + block - 1) / block) * ((h + block - 1) / block) * bytes;
  }
  return total;
}

// ---- buffers ----

BufferBase::BufferBase(std::shared_ptr<DeviceBase> device, BufferDescriptor descriptor, bool valid)
    : ObjectBase(ObjectKind::Buffer, descriptor.label, valid),
      device_(std::move(device)),
      descriptor_(std::move(descriptor)) {
  if (valid && descriptor_.mapped_at_creation) {
    state_ = MapState::Mapped;
    mode_ = MapMode::Write;
    map_offset_ = 0;
    map_size_ = descriptor_.size;
    mapped_at_creation_ = true;
  }
}

BufferBase::MapState BufferBase::map_state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::expected<std::uint64_t, std::string> BufferBase::begin_map(MapMode mode, std::uint64_t offset,
                                                                std::uint64_t size) {
  if (!is_valid()) return std::unexpected(*invalid_use(this, "buffer"));
  if (destroyed_) return std::unexpected(fmt::format("{} is destroyed", object_name("buffer", label())));
  const auto need = mode == MapMode::Read ? buffer_usage::MAP_READ : buffer_usage::MAP_WRITE;
  if (!(descriptor_.usage & need))
    return std::unexpected(fmt::format("{} lacks the usage {}", object_name("buffer", label()),
                                       mode == MapMode::Read ? "MAP_READ" : "MAP_WRITE"));
  if (offset % MAP_ALIGNMENT || size % 4)
    return std::unexpected(fmt::format("map offset {} or size {} is misaligned", offset, size));
  if (!range_fits(offset, size, descriptor_.size))
    return std::unexpected(fmt::format("mapping {} bytes at {} is beyond the buffer's {} bytes", size,
                                       offset, descriptor_.size));
  std::lock_guard lock(mutex_);
  if (state_ != MapState::Unmapped)
    return std::unexpected(fmt::format("{} is already {}", object_name("buffer", label()),
                                       state_ == MapState::Mapped ? "mapped" : "pending a map"));
  state_ = MapState::Pending;
  mode_ = mode;
  map_offset_ = offset;
  map_size_ = size;
  return ++generation_;
}

CallbackResult BufferBase::finish_map(std::uint64_t generation, bool aborted) {
  bool fails = false;
  {
    std::lock_guard lock(mutex_);
    if (state_ != MapState::Pending || generation != generation_)
      return {CallbackStatus::Aborted, "the map was cancelled by unmap or destroy"};
    if (aborted || destroyed_) {
      state_ = MapState::Unmapped;
      return {CallbackStatus::Aborted, "the device was lost before the map completed"};
    }
  }
  fails = mapping_fails();
  std::lock_guard lock(mutex_);
  if (fails || !host_memory()) {
    state_ = MapState::Unmapped;
    return {CallbackStatus::Error, fmt::format("mapping {} failed", object_name("buffer", label()))};
  }
  invalidate_host();
  state_ = MapState::Mapped;
  return {};
}

void BufferBase::map_after(SubmissionIndex after, std::string_view call, MapMode mode,
                           std::uint64_t offset, std::uint64_t size, Callback callback) {
  if (size == 0 && offset <= descriptor_.size) size = descriptor_.size - offset;
  if (device_->is_lost()) {
    device_->defer(0, [callback = std::move(callback)](bool) {
      if (callback) callback({CallbackStatus::Aborted, "the device is lost"});
    });
    return;
  }
  auto generation = begin_map(mode, offset, size);
  if (!generation) {
    device_->report(ErrorFilter::Validation, call, label(), generation.error());
    device_->defer(0, [callback = std::move(callback), message = generation.error()](bool) {
      if (callback) callback({CallbackStatus::Error, message});
    });
    return;
  }
  device_->defer(after, [self = shared_from_this(), gen = *generation,
                         callback = std::move(callback)](bool aborted) {
    auto result = self->finish_map(gen, aborted);
    if (callback) callback(result);
  });
}

void BufferBase::map_async(MapMode mode, std::uint64_t offset, std::uint64_t size,
                           Callback callback) {
  map_after(device_->last_submitted(), "Buffer::map_async", mode, offset, size, std::move(callback));
}

std::span<std::byte> BufferBase::get_mapped_range(std::uint64_t offset, std::uint64_t size) {
  std::lock_guard lock(mutex_);
  if (state_ != MapState::Mapped || !host_memory()) return {};
  if (offset < map_offset_ || offset % MAP_ALIGNMENT) return {};
  const std::uint64_t within = offset - map_offset_;
  if (size == 0 && within <= map_size_) size = map_size_ - within;
  if (size % 4 || !range_fits(within, size, map_size_)) return {};
  return {host_memory() + offset, static_cast<std::size_t>(size)};
}

void BufferBase::unmap() {
  std::lock_guard lock(mutex_);
  if (state_ == MapState::Mapped && (mode_ == MapMode::Write || mapped_at_creation_)) flush_host();
  if (state_ == MapState::Pending) ++generation_;
  state_ = MapState::Unmapped;
  mapped_at_creation_ = false;
}

void BufferBase::destroy() {
  unmap();
  destroyed_ = true;
}

// ---- textures ----

TextureBase::TextureBase(std::shared_ptr<DeviceBase> device, TextureDescriptor descriptor,
                         bool valid)
    : ObjectBase(ObjectKind::Texture, descriptor.label, valid),
      device_(std::move(device)),
      descriptor_(std::move(descriptor)) {}

std::uint32_t TextureBase::mip_width(std::uint32_t mip) const {
  return std::max(1u, descriptor_.width >> mip);
}
std::uint32_t TextureBase::mip_height(std::uint32_t mip) const {
  return std::max(1u, descriptor_.height >> mip);
}

std::shared_ptr<TextureView> TextureBase::create_view(const TextureViewDescriptor& d) {
  TextureViewDescriptor resolved = d;
  if (!resolved.format) resolved.format = descriptor_.format;
  if (!resolved.mip_level_count && d.base_mip_level <= descriptor_.mip_level_count)
    resolved.mip_level_count = descriptor_.mip_level_count - d.base_mip_level;
  auto self = shared_from_this();
  auto invalid = [&](std::string reason) {
    if (!device_->is_lost() && !reason.empty())
      device_->report(ErrorFilter::Validation, "Texture::create_view", d.label, reason);
    return std::make_shared<TextureViewBase>(self, resolved, false);
  };
  if (device_->is_lost()) return invalid("");
  if (auto bad = invalid_use(this, "texture")) return invalid(*bad);
  if (destroyed_) return invalid(fmt::format("{} is destroyed", object_name("texture", label())));
  if (!resolved.mip_level_count || *resolved.mip_level_count == 0 ||
      !range_fits(d.base_mip_level, *resolved.mip_level_count, descriptor_.mip_level_count))
    return invalid(fmt::format("mip levels from {} are beyond the texture's {}", d.base_mip_level,
                               descriptor_.mip_level_count));
  if (*resolved.format != descriptor_.format &&
      std::ranges::find(descriptor_.view_formats, *resolved.format) == descriptor_.view_formats.end())
    return invalid(fmt::format("view format {} is not among the texture's view formats",
                               format_name(*resolved.format)));
  auto made = device_->backend_view(self, resolved);
  if (!made) {
    device_->report(made.error());
    return std::make_shared<TextureViewBase>(self, resolved, false);
  }
  return *made;
}

TextureViewBase::TextureViewBase(std::shared_ptr<TextureBase> texture, TextureViewDescriptor resolved,
                                 bool valid)
    : ObjectBase(ObjectKind::TextureView, resolved.label, valid),
      texture_(std::move(texture)),
      descriptor_(std::move(resolved)) {}

// ---- layouts and pipelines ----

const BindGroupLayoutEntry* BindGroupLayoutBase::entry(std::uint32_t binding) const {
  for (const auto& e : descriptor.entries)
    if (e.binding == binding) return &e;
  return nullptr;
}

std::uint32_t BindGroupLayoutBase::dynamic_count() const {
  return static_cast<std::uint32_t>(std::ranges::count_if(
      descriptor.entries, [](const BindGroupLayoutEntry& e) { return e.has_dynamic_offset; }));
}

bool BindGroupLayoutBase::compatible(const BindGroupLayoutBase& other) const {
  if (this == &other) return true;
  if (descriptor.entries.size() != other.descriptor.entries.size()) return false;
  for (std::size_t i = 0; i < descriptor.entries.size(); ++i) {
    const auto &a = descriptor.entries[i], &b = other.descriptor.entries[i];
    if (a.binding != b.binding || a.visibility != b.visibility || a.type != b.type ||
        a.has_dynamic_offset != b.has_dynamic_offset || a.sample_type != b.sample_type ||
        a.filtering_sampler != b.filtering_sampler || a.min_binding_size != b.min_binding_size)
      return false;
  }
  return true;
}

BindGroupLayoutBase& BindGroupBase::layout() const {
  return static_cast<BindGroupLayoutBase&>(*descriptor.layout);
}
BindGroupLayoutBase& PipelineLayoutBase::group(std::size_t i) const {
  return static_cast<BindGroupLayoutBase&>(*descriptor.bind_group_layouts[i]);
}

const ShaderUnit* ShaderModuleBase::unit(ShaderStage stage, std::string_view entry) const {
  for (const auto& u : descriptor.units)
    if (u.stage == stage && u.entry == entry) return &u;
  return nullptr;
}

PipelineLayoutBase& RenderPipelineBase::layout() const {
  return static_cast<PipelineLayoutBase&>(*descriptor.layout);
}
PipelineLayoutBase& ComputePipelineBase::layout() const {
  return static_cast<PipelineLayoutBase&>(*descriptor.layout);
}
std::shared_ptr<BindGroupLayout> RenderPipelineBase::bind_group_layout(std::uint32_t index) {
  if (!is_valid() || index >= layout().descriptor.bind_group_layouts.size()) return nullptr;
  return layout().descriptor.bind_group_layouts[index];
}
std::shared_ptr<BindGroupLayout> ComputePipelineBase::bind_group_layout(std::uint32_t index) {
  if (!is_valid() || index >= layout().descriptor.bind_group_layouts.size()) return nullptr;
  return layout().descriptor.bind_group_layouts[index];
}

// ---- copies ----

std::optional<std::string> check_texture_copy(const ImageCopyTexture& t, const Extent3d& size,
                                              std::uint32_t needed_usage) {
  if (auto bad = invalid_use(t.texture.get(), "texture")) return bad;
  auto& tex = static_cast<TextureBase&>(*t.texture);
  if (tex.destroyed()) return fmt::format("{} is destroyed", object_name("texture", tex.label()));
  if (!(tex.descriptor().usage & needed_usage))
    return fmt::format("{} lacks the usage {}", object_name("texture", tex.label()),
                       needed_usage == texture_usage::COPY_SRC ? "COPY_SRC" : "COPY_DST");
  if (t.mip_level >= tex.descriptor().mip_level_count)
    return fmt::format("mip level {} is beyond the texture's {}", t.mip_level,
                       tex.descriptor().mip_level_count);
  const auto w = tex.mip_width(t.mip_level), h = tex.mip_height(t.mip_level);
  if (size.depth_or_array_layers != 1 || t.origin.z != 0)
    return std::string("copies of 2-D textures take one layer");
  if (t.origin.x + std::uint64_t(size.width) > w || t.origin.y + std::uint64_t(size.height) > h)
    return fmt::format("copy of {}x{} at ({}, {}) is beyond the {}x{} mip level", size.width,
                       size.height, t.origin.x, t.origin.y, w, h);
  const auto block = block_dimension(tex.descriptor().format);
  if (block > 1 && (t.origin.x % block || t.origin.y % block || size.width % block ||
                    size.height % block))
    return std::string("copies of compressed textures go by whole blocks");
  return std::nullopt;
}

std::optional<std::string> check_buffer_layout(std::uint64_t buffer_size, std::uint64_t offset,
                                               std::optional<std::uint32_t>& bytes_per_row,
                                               std::optional<std::uint32_t>& rows_per_image,
                                               TextureFormat format, const Extent3d& size,
                                               bool needs_row_alignment) {
  const auto block = block_dimension(format);
  const auto texel = block_copy_size(format).value_or(4);
  const std::uint64_t row_bytes = std::uint64_t((size.width + block - 1) / block) * texel;
  const std::uint32_t rows = (size.height + block - 1) / block;
  if (!bytes_per_row) {
    if (rows > 1) return std::string("bytes_per_row is needed for more than one row");
    bytes_per_row = static_cast<std::uint32_t>(
        needs_row_alignment ? (row_bytes + COPY_BYTES_PER_ROW_ALIGNMENT - 1) /
                                  COPY_BYTES_PER_ROW_ALIGNMENT * COPY_BYTES_PER_ROW_ALIGNMENT
                            : row_bytes);
  }
  if (needs_row_alignment && *bytes_per_row % COPY_BYTES_PER_ROW_ALIGNMENT)
    return fmt::format("bytes_per_row {} is not a multiple of {}", *bytes_per_row,
                       COPY_BYTES_PER_ROW_ALIGNMENT);
  if (*bytes_per_row < row_bytes)
    return fmt::format("bytes_per_row {} is less than a row's {} bytes", *bytes_per_row, row_bytes);
  if (!rows_per_image) rows_per_image = rows;
  if (offset % texel) return fmt::format("offset {} is not a multiple of {}", offset, texel);
  const std::uint64_t needed = rows == 0 ? 0 : std::uint64_t(*bytes_per_row) * (rows - 1) + row_bytes;
  if (!range_fits(offset, needed, buffer_size))
    return fmt::format("the copy needs {} bytes from offset {}, beyond the {} bytes there", needed,
                       offset, buffer_size);
  return std::nullopt;
}

// ---- command buffers ----

CommandBufferImpl::~CommandBufferImpl() {
  if (submitted || !device) return;
  for (auto& m : maps)
    device->defer(0, [cb = std::move(m.callback)](bool) {
      if (cb) cb({CallbackStatus::Aborted, "the command buffer was never submitted"});
    });
  for (auto& cb : work_done)
    device->defer(0, [cb = std::move(cb)](bool) {
      if (cb) cb({CallbackStatus::Aborted, "the command buffer was never submitted"});
    });
}

// ---- queue ----

float QueueBase::timestamp_period() const { return device_.backend_timestamp_period(); }

void QueueBase::on_submitted_work_done(Callback callback) {
  device_.defer(device_.last_submitted(), [callback = std::move(callback)](bool aborted) {
    if (!callback) return;
    if (aborted) callback({CallbackStatus::Aborted, "the device was lost"});
    else callback({});
  });
}

static std::optional<std::string> submit_problem(const std::shared_ptr<CommandBuffer>& buffer,
                                                 DeviceBase& device) {
  auto* impl = dynamic_cast<CommandBufferImpl*>(buffer.get());
  if (!impl) return std::string("a command buffer of another implementation was given");
  if (auto bad = invalid_use(impl, "command buffer")) return bad;
  if (impl->device.get() != &device) return std::string("a command buffer of another device was given");
  if (impl->submitted) return fmt::format("{} was already submitted", object_name("command buffer", impl->label()));
  for (const auto& b : impl->buffers) {
    if (b->destroyed()) return fmt::format("{} is destroyed", object_name("buffer", b->label()));
    if (b->map_state() != BufferBase::MapState::Unmapped)
      return fmt::format("{} is mapped while submitted work uses it", object_name("buffer", b->label()));
  }
  for (const auto& t : impl->textures)
    if (t->destroyed()) return fmt::format("{} is destroyed", object_name("texture", t->label()));
  return std::nullopt;
}

SubmissionIndex QueueBase::submit(std::vector<std::shared_ptr<CommandBuffer>> buffers) {
  const auto index = submit_locked(std::move(buffers));
  device_.backend_submitted(index);
  return index;
}

SubmissionIndex QueueBase::submit_locked(std::vector<std::shared_ptr<CommandBuffer>> buffers) {
  std::lock_guard submit_lock(device_.submit_mutex_);
  std::vector<std::shared_ptr<CommandBufferImpl>> impls;
  std::optional<std::string> problem;
  for (const auto& b : buffers) {
    if (!problem) problem = submit_problem(b, device_);
    if (dynamic_cast<CommandBufferImpl*>(b.get()))
      impls.push_back(std::static_pointer_cast<CommandBufferImpl>(b));
  }
  // Consumed whatever happens; what never runs answers aborted.
  auto abort_all = [&](const char* why) {
    for (auto& impl : impls) {
      if (impl->submitted.exchange(true)) continue;
      for (auto& m : impl->maps)
        device_.defer(0, [cb = std::move(m.callback), why](bool) {
          if (cb) cb({CallbackStatus::Aborted, why});
        });
      for (auto& cb : impl->work_done)
        device_.defer(0, [cb = std::move(cb), why](bool) {
          if (cb) cb({CallbackStatus::Aborted, why});
        });
      impl->maps.clear();
      impl->work_done.clear();
    }
  };
  if (device_.is_lost()) {
    abort_all("the device is lost");
    return device_.last_submitted();
  }
  if (problem) {
    device_.report(ErrorFilter::Validation, "Queue::submit", "", *problem);
    abort_all("the submission was invalid");
    return device_.last_submitted();
  }
  const SubmissionIndex index = device_.next_submission();
  for (auto& impl : impls) impl->submitted = true;
  if (auto failure = device_.backend_submit(impls, index)) {
    device_.lose(DeviceLostReason::Unknown, *failure);
  }
  for (auto& impl : impls) {
    for (auto& m : impl->maps)
      m.buffer->map_after(index, "CommandEncoder::map_buffer_on_submit", m.mode, m.offset, m.size,
                          std::move(m.callback));
    for (auto& cb : impl->work_done)
      device_.defer(index, [cb = std::move(cb)](bool aborted) {
        if (!cb) return;
        if (aborted) cb({CallbackStatus::Aborted, "the device was lost"});
        else cb({});
      });
    impl->maps.clear();
    impl->work_done.clear();
  }
  return index;
}

void QueueBase::write_buffer(Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) {
  if (device_.is_lost()) return;
  auto fail = [&](std::string reason) {
    device_.report(ErrorFilter::Validation, "Queue::write_buffer", buffer.label(), reason);
  };
  auto* b = dynamic_cast<BufferBase*>(&buffer);
  if (!b) return fail("a buffer of another implementation was given");
  if (auto bad = invalid_use(b, "buffer")) return fail(*bad);
  if (b->destroyed()) return fail(fmt::format("{} is destroyed", object_name("buffer", b->label())));
  if (!(b->usage() & buffer_usage::COPY_DST)) return fail("the buffer lacks the usage COPY_DST");
  if (offset % 4 || data.size() % 4)
    return fail(fmt::format("offset {} and size {} must be multiples of 4", offset, data.size()));
  if (!range_fits(offset, data.size(), b->size()))
    return fail(fmt::format("writing {} bytes at {} is beyond the buffer's {} bytes", data.size(),
                            offset, b->size()));
  if (b->map_state() != BufferBase::MapState::Unmapped) return fail("the buffer is mapped");
  if (data.empty()) return;
  std::lock_guard submit_lock(device_.submit_mutex_);
  if (auto failure = device_.backend_write_buffer(*b, offset, data, device_.next_submission()))
    device_.lose(DeviceLostReason::Unknown, *failure);
}

void QueueBase::write_texture(const ImageCopyTexture& destination, std::span<const std::byte> data,
                              const TextureDataLayout& layout, const Extent3d& size) {
  if (device_.is_lost()) return;
  const auto label = destination.texture ? destination.texture->label() : std::string();
  if (auto bad = check_texture_copy(destination, size, texture_usage::COPY_DST))
    return device_.report(ErrorFilter::Validation, "Queue::write_texture", label, *bad);
  TextureDataLayout resolved = layout;
  if (auto bad = check_buffer_layout(data.size(), layout.offset, resolved.bytes_per_row,
                                     resolved.rows_per_image, destination.texture->format(), size,
                                     false))
    return device_.report(ErrorFilter::Validation, "Queue::write_texture", label, *bad);
  if (!size.width || !size.height) return;
  std::lock_guard submit_lock(device_.submit_mutex_);
  if (auto failure = device_.backend_write_texture(destination, data, resolved, size, device_.next_submission()))
    device_.lose(DeviceLostReason::Unknown, *failure);
}

// ---- device ----

DeviceBase::DeviceBase(DeviceDescriptor descriptor, AdapterInfo info)
    : descriptor_(std::move(descriptor)), info_(std::move(info)), queue_(*this) {}

DeviceBase::~DeviceBase() {
  for (auto& t : lost_threads_) t.join();
}

std::shared_ptr<Queue> DeviceBase::queue() {
  return std::shared_ptr<Queue>(shared_from_this(), &queue_);
}

SubmissionIndex DeviceBase::last_submitted() const {
  std::lock_guard lock(mutex_);
  return submitted_;
}

SubmissionIndex DeviceBase::next_submission() {
  std::lock_guard lock(mutex_);
  return ++submitted_;
}

void DeviceBase::defer(SubmissionIndex after, std::function<void(bool)> run) {
  std::lock_guard lock(mutex_);
  pending_.push_back(Pending{after, std::move(run)});
}

void DeviceBase::report(Error error) {
  if (lost_) return;
  std::shared_ptr<UncapturedErrorHandler> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = scopes_.find(std::this_thread::get_id());
    if (it != scopes_.end()) {
      for (auto scope = it->second.rbegin(); scope != it->second.rend(); ++scope) {
        if (scope->filter != error.kind) continue;
        if (!scope->error) scope->error = std::move(error);
        return;
      }
    }
    handler = handler_;
  }
  if (handler && *handler) (*handler)(error);
}

void DeviceBase::push_error_scope(ErrorFilter filter) {
  std::lock_guard lock(mutex_);
  scopes_[std::this_thread::get_id()].push_back(Scope{filter, std::nullopt});
}

ErrorScopePop DeviceBase::pop_error_scope() {
  std::optional<Error> error;
  bool empty = false;
  {
    std::lock_guard lock(mutex_);
    auto it = scopes_.find(std::this_thread::get_id());
    if (it == scopes_.end() || it->second.empty()) {
      empty = true;
    } else {
      error = std::move(it->second.back().error);
      it->second.pop_back();
      if (it->second.empty()) scopes_.erase(it);
    }
  }
  if (empty) report(ErrorFilter::Validation, "Device::pop_error_scope", "", "no error scope is open");
  return ErrorScopePop(shared_from_this(), std::move(error));
}

void DeviceBase::set_uncaptured_error_handler(UncapturedErrorHandler handler) {
  auto shared = std::make_shared<UncapturedErrorHandler>(std::move(handler));
  std::lock_guard lock(mutex_);
  handler_ = std::move(shared);
}

void DeviceBase::set_device_lost_callback(DeviceLostCallback callback) {
  auto shared = std::make_shared<DeviceLostCallback>(std::move(callback));
  std::lock_guard lock(mutex_);
  lost_callback_ = std::move(shared);
}

void DeviceBase::lose(DeviceLostReason reason, std::string message, bool own_thread) {
  std::shared_ptr<DeviceLostCallback> callback;
  {
    std::lock_guard lock(mutex_);
    if (lost_) return;
    lost_ = true;
    lost_reason_ = reason;
    lost_message_ = message;
    callback = lost_callback_;
  }
  backend_lost();
  if (!callback || !*callback) return;
  if (own_thread) {
    std::thread thread([callback, reason, message] { (*callback)(reason, message); });
    std::lock_guard lock(mutex_);
    lost_threads_.push_back(std::move(thread));
  } else {
    (*callback)(reason, message);
  }
}

void DeviceBase::destroy() {
  // Work already submitted still runs; nothing new does.
  (void)backend_wait(last_submitted(), true, std::nullopt);
  lose(DeviceLostReason::Destroyed, "the device was destroyed");
}

std::expected<PollStatus, PollError> DeviceBase::poll(const PollType& type) {
  bool timed_out = false;
  const auto last = last_submitted();
  if (type.submission_index && *type.submission_index > last)
    return std::unexpected(PollError::WrongSubmissionIndex);
  const auto target = type.submission_index.value_or(last);
  if (!lost_) {
    auto finished = backend_wait(target, type.wait, type.timeout_ns);
    if (!finished && finished.error() == PollError::Lost) {
      lose(DeviceLostReason::Unknown, "the device stopped responding");
    } else if (!finished) {
      timed_out = true;
    } else {
      std::lock_guard lock(mutex_);
      finished_ = std::max(finished_, *finished);
    }
  }
  std::vector<std::thread> threads;
  SubmissionIndex finished;
  bool lost;
  bool drain = false, wait_for_drainer = false;
  std::uint64_t queued;
  {
    std::lock_guard lock(mutex_);
    lost = lost_;
    finished = finished_;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (lost || it->after <= finished_) {
        ready_.emplace_back(std::move(it->run), lost);
        ++ready_queued_;
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    queued = ready_queued_;
    threads = std::move(lost_threads_);
    lost_threads_.clear();
    if (!draining_) {
      drain = draining_ = true;
      drainer_ = std::this_thread::get_id();
    } else {
      // A callback that polls again runs on the drainer itself: it must not wait for itself.
      wait_for_drainer = type.wait && drainer_ != std::this_thread::get_id();
    }
  }
  for (auto& t : threads) t.join();
  while (drain) {
    std::pair<std::function<void(bool)>, bool> next;
    {
      std::lock_guard lock(mutex_);
      if (ready_.empty()) {
        draining_ = false;
        break;
      }
      next = std::move(ready_.front());
      ready_.pop_front();
    }
    if (next.first) next.first(next.second);
    {
      std::lock_guard lock(mutex_);
      ++ready_run_;
    }
    ready_ran_.notify_all();
  }
  if (wait_for_drainer) {
    std::unique_lock lock(mutex_);
    ready_ran_.wait(lock, [&] { return ready_run_ >= queued; });
  }
  backend_release(finished);
  if (lost) return std::unexpected(PollError::Lost);
  if (timed_out) return std::unexpected(PollError::Timeout);
  if (type.wait) return PollStatus::WaitSucceeded;
  return finished >= last_submitted() ? PollStatus::QueueEmpty : PollStatus::Poll;
}

}  // namespace detail
}  // namespace gpu
