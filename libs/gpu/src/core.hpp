// Rules both implementations share: object validity, error scopes, the uncaptured handler,
// device loss, callbacks that run once inside poll, and the live counters. Backends derive
// from these bases and fill in the hooks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/surface.hpp>

namespace gpu::detail {

void count_live(ObjectKind kind, int delta);
// Device memory taken (positive) or given back (negative) by a buffer or texture.
void count_memory(std::int64_t delta);

// Counts one object of a kind for as long as it lives.
class LiveToken {
 public:
  explicit LiveToken(ObjectKind kind) : kind_(kind) { count_live(kind_, 1); }
  ~LiveToken() { count_live(kind_, -1); }
  LiveToken(const LiveToken&) = delete;
  LiveToken& operator=(const LiveToken&) = delete;

 private:
  ObjectKind kind_;
};

class DeviceBase;

template <class Interface>
class ObjectBase : public Interface {
 public:
  ObjectBase(ObjectKind kind, std::string label, bool valid)
      : token_(kind), label_(std::move(label)), valid_(valid) {}
  const std::string& label() const override { return label_; }
  bool is_valid() const override { return valid_; }

 private:
  LiveToken token_;
  std::string label_;
  bool valid_;
};

std::string object_name(std::string_view what, const std::string& label);

// Whether [offset, offset + size) lies inside [0, total), with no sum that can wrap.
inline bool range_fits(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
  return offset <= total && size <= total - offset;
}

// ---- resources ----

class BufferBase : public ObjectBase<Buffer>, public std::enable_shared_from_this<BufferBase> {
 public:
  enum class MapState : std::uint8_t { Unmapped, Pending, Mapped };
  BufferBase(std::shared_ptr<DeviceBase> device, BufferDescriptor descriptor, bool valid);
  std::uint64_t size() const override { return descriptor_.size; }
  std::uint32_t usage() const override { return descriptor_.usage; }
  void map_async(MapMode mode, std::uint64_t offset, std::uint64_t size, Callback callback) override;
  std::span<std::byte> get_mapped_range(std::uint64_t offset, std::uint64_t size) override;
  void unmap() override;
  void destroy() override;

  const BufferDescriptor& descriptor() const { return descriptor_; }
  bool destroyed() const { return destroyed_.load(); }
  MapState map_state() const;
  // Checks a map request; on success the buffer is pending and `finish_map` completes it.
  // Checks a map request; on success the buffer is pending under the returned generation.
  std::expected<std::uint64_t, std::string> begin_map(MapMode mode, std::uint64_t offset,
                                                      std::uint64_t size);
  // Completes the pending map of that generation: mapped, or unmapped with the reason.
  CallbackResult finish_map(std::uint64_t generation, bool aborted);
  // Maps and defers the callback after the given submission (map_async and map-on-submit).
  void map_after(SubmissionIndex after, std::string_view call, MapMode mode,
                 std::uint64_t offset, std::uint64_t size, Callback callback);

  // The buffer's bytes as the host sees them (null when not host-visible).
  virtual std::byte* host_memory() { return nullptr; }
  // Before a range becomes readable / after it was written by the host.
  virtual void invalidate_host() {}
  virtual void flush_host() {}
  // Whether this mapping fails (injected).
  virtual bool mapping_fails() { return false; }

 protected:
  std::shared_ptr<DeviceBase> device_;
  BufferDescriptor descriptor_;
  mutable std::mutex mutex_;
  MapState state_ = MapState::Unmapped;
  MapMode mode_ = MapMode::Read;
  std::uint64_t map_offset_ = 0, map_size_ = 0;
  std::uint64_t generation_ = 0;
  bool mapped_at_creation_ = false;
  std::atomic<bool> destroyed_{false};
};

class TextureViewBase;

class TextureBase : public ObjectBase<Texture>, public std::enable_shared_from_this<TextureBase> {
 public:
  TextureBase(std::shared_ptr<DeviceBase> device, TextureDescriptor descriptor, bool valid);
  const TextureDescriptor& descriptor() const override { return descriptor_; }
  std::shared_ptr<TextureView> create_view(const TextureViewDescriptor& descriptor) override;
  void destroy() override { destroyed_ = true; }
  bool destroyed() const { return destroyed_.load(); }
  std::uint32_t mip_width(std::uint32_t mip) const;
  std::uint32_t mip_height(std::uint32_t mip) const;

 protected:
  std::shared_ptr<DeviceBase> device_;
  TextureDescriptor descriptor_;
  std::atomic<bool> destroyed_{false};
};

class TextureViewBase : public ObjectBase<TextureView> {
 public:
  TextureViewBase(std::shared_ptr<TextureBase> texture, TextureViewDescriptor resolved, bool valid);
  std::shared_ptr<Texture> texture() const override { return texture_; }
  TextureFormat format() const override { return *descriptor_.format; }
  TextureBase& base() const { return *texture_; }
  const TextureViewDescriptor& descriptor() const { return descriptor_; }

 protected:
  std::shared_ptr<TextureBase> texture_;
  TextureViewDescriptor descriptor_;  // format and mip count filled in
};

class SamplerBase : public ObjectBase<Sampler> {
 public:
  SamplerBase(SamplerDescriptor d, bool valid)
      : ObjectBase(ObjectKind::Sampler, d.label, valid), descriptor(std::move(d)) {}
  SamplerDescriptor descriptor;
};

class QuerySetBase : public ObjectBase<QuerySet> {
 public:
  QuerySetBase(QuerySetDescriptor d, bool valid)
      : ObjectBase(ObjectKind::QuerySet, d.label, valid), descriptor(std::move(d)) {}
  std::uint32_t count() const override { return descriptor.count; }
  QuerySetDescriptor descriptor;
};

class BindGroupLayoutBase : public ObjectBase<BindGroupLayout> {
 public:
  BindGroupLayoutBase(BindGroupLayoutDescriptor d, bool valid)
      : ObjectBase(ObjectKind::BindGroupLayout, d.label, valid), descriptor(std::move(d)) {}
  const BindGroupLayoutEntry* entry(std::uint32_t binding) const;
  std::uint32_t dynamic_count() const;
  // Same entries: bind groups of one fit pipelines made with the other.
  bool compatible(const BindGroupLayoutBase& other) const;
  BindGroupLayoutDescriptor descriptor;
};

class BindGroupBase : public ObjectBase<BindGroup> {
 public:
  BindGroupBase(BindGroupDescriptor d, bool valid)
      : ObjectBase(ObjectKind::BindGroup, d.label, valid), descriptor(std::move(d)) {}
  BindGroupLayoutBase& layout() const;
  BindGroupDescriptor descriptor;  // entries sorted by binding
};

class PipelineLayoutBase : public ObjectBase<PipelineLayout> {
 public:
  PipelineLayoutBase(PipelineLayoutDescriptor d, bool valid)
      : ObjectBase(ObjectKind::PipelineLayout, d.label, valid), descriptor(std::move(d)) {}
  BindGroupLayoutBase& group(std::size_t i) const;
  PipelineLayoutDescriptor descriptor;
};

class ShaderModuleBase : public ObjectBase<ShaderModule> {
 public:
  ShaderModuleBase(ShaderModuleDescriptor d, bool valid)
      : ObjectBase(ObjectKind::ShaderModule, d.label, valid), descriptor(std::move(d)) {}
  const ShaderUnit* unit(ShaderStage stage, std::string_view entry) const;
  ShaderModuleDescriptor descriptor;
};

class RenderPipelineBase : public ObjectBase<RenderPipeline> {
 public:
  RenderPipelineBase(RenderPipelineDescriptor d, bool valid)
      : ObjectBase(ObjectKind::RenderPipeline, d.label, valid), descriptor(std::move(d)) {}
  std::shared_ptr<BindGroupLayout> bind_group_layout(std::uint32_t index) override;
  PipelineLayoutBase& layout() const;
  RenderPipelineDescriptor descriptor;
};

class ComputePipelineBase : public ObjectBase<ComputePipeline> {
 public:
  ComputePipelineBase(ComputePipelineDescriptor d, bool valid)
      : ObjectBase(ObjectKind::ComputePipeline, d.label, valid), descriptor(std::move(d)) {}
  std::shared_ptr<BindGroupLayout> bind_group_layout(std::uint32_t index) override;
  PipelineLayoutBase& layout() const;
  ComputePipelineDescriptor descriptor;
};

// ---- queue ----

class CommandBufferImpl;

class QueueBase : public Queue {
 public:
  explicit QueueBase(DeviceBase& device) : token_(ObjectKind::Queue), device_(device) {}
  SubmissionIndex submit(std::vector<std::shared_ptr<CommandBuffer>> buffers) override;
  void write_buffer(Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) override;
  void write_texture(const ImageCopyTexture& destination, std::span<const std::byte> data,
                     const TextureDataLayout& layout, const Extent3d& size) override;
  void on_submitted_work_done(Callback callback) override;
  float timestamp_period() const override;

 private:
  SubmissionIndex submit_locked(std::vector<std::shared_ptr<CommandBuffer>> buffers);
  LiveToken token_;
  DeviceBase& device_;
};

// ---- device ----

template <class T>
using Made = std::expected<std::shared_ptr<T>, Error>;

class DeviceBase : public Device {
 public:
  DeviceBase(DeviceDescriptor descriptor, AdapterInfo info);
  ~DeviceBase() override;

  AdapterInfo adapter_info() const override { return info_; }
  Features features() const override { return descriptor_.required_features; }
  Limits limits() const override { return descriptor_.required_limits; }
  std::shared_ptr<Queue> queue() override;

  std::shared_ptr<Buffer> create_buffer(const BufferDescriptor& descriptor) override;
  std::shared_ptr<Texture> create_texture(const TextureDescriptor& descriptor) override;
  std::shared_ptr<Sampler> create_sampler(const SamplerDescriptor& descriptor) override;
  std::shared_ptr<QuerySet> create_query_set(const QuerySetDescriptor& descriptor) override;
  std::shared_ptr<BindGroupLayout> create_bind_group_layout(
      const BindGroupLayoutDescriptor& descriptor) override;
  std::shared_ptr<BindGroup> create_bind_group(const BindGroupDescriptor& descriptor) override;
  std::shared_ptr<PipelineLayout> create_pipeline_layout(
      const PipelineLayoutDescriptor& descriptor) override;
  std::shared_ptr<ShaderModule> create_shader_module(
      const ShaderModuleDescriptor& descriptor) override;
  std::shared_ptr<RenderPipeline> create_render_pipeline(
      const RenderPipelineDescriptor& descriptor) override;
  std::shared_ptr<ComputePipeline> create_compute_pipeline(
      const ComputePipelineDescriptor& descriptor) override;
  std::shared_ptr<CommandEncoder> create_command_encoder(
      const CommandEncoderDescriptor& descriptor) override;

  void push_error_scope(ErrorFilter filter) override;
  ErrorScopePop pop_error_scope() override;
  void set_uncaptured_error_handler(UncapturedErrorHandler handler) override;
  void set_device_lost_callback(DeviceLostCallback callback) override;
  std::expected<PollStatus, PollError> poll(const PollType& type) override;
  void destroy() override;
  bool is_lost() const override { return lost_.load(); }

  // Routes an error to the innermost matching scope of this thread, else the handler.
  void report(Error error);
  void report(ErrorFilter kind, std::string_view call, std::string_view label,
              std::string_view reason) {
    report(make_error(kind, call, label, reason));
  }
  // Loses the device; the lost callback runs once (on this thread, or a thread of its own).
  void lose(DeviceLostReason reason, std::string message, bool own_thread = false);
  // Runs `run` inside the poll that sees submission `after` done (aborted: device lost or the
  // work never ran). Index 0: at the next poll.
  void defer(SubmissionIndex after, std::function<void(bool aborted)> run);
  SubmissionIndex last_submitted() const;
  // Takes the next submission index (the caller holds the submission order).
  SubmissionIndex next_submission();
  std::shared_ptr<DeviceBase> self() {
    return std::static_pointer_cast<DeviceBase>(shared_from_this());
  }
  QueueBase& queue_base() { return queue_; }

  // ---- hooks for the backend ----
  virtual Made<BufferBase> backend_buffer(const BufferDescriptor& d) = 0;
  virtual Made<TextureBase> backend_texture(const TextureDescriptor& d) = 0;
  virtual Made<TextureViewBase> backend_view(std::shared_ptr<TextureBase> texture,
                                             const TextureViewDescriptor& resolved) = 0;
  virtual Made<SamplerBase> backend_sampler(const SamplerDescriptor& d) = 0;
  virtual Made<QuerySetBase> backend_query_set(const QuerySetDescriptor& d) = 0;
  virtual Made<BindGroupLayoutBase> backend_bind_group_layout(const BindGroupLayoutDescriptor& d) = 0;
  virtual Made<BindGroupBase> backend_bind_group(const BindGroupDescriptor& d) = 0;
  virtual Made<PipelineLayoutBase> backend_pipeline_layout(const PipelineLayoutDescriptor& d) = 0;
  virtual Made<ShaderModuleBase> backend_shader_module(const ShaderModuleDescriptor& d) = 0;
  virtual Made<RenderPipelineBase> backend_render_pipeline(const RenderPipelineDescriptor& d) = 0;
  virtual Made<ComputePipelineBase> backend_compute_pipeline(const ComputePipelineDescriptor& d) = 0;
  // Runs validated command buffers as submission `index`. An error text loses the device.
  virtual std::optional<std::string> backend_submit(
      std::span<const std::shared_ptr<CommandBufferImpl>> buffers, SubmissionIndex index) = 0;
  // Queue writes are submissions of their own, ordered with the others.
  virtual std::optional<std::string> backend_write_buffer(BufferBase& buffer, std::uint64_t offset,
                                                          std::span<const std::byte> data,
                                                          SubmissionIndex index) = 0;
  virtual std::optional<std::string> backend_write_texture(const ImageCopyTexture& destination,
                                                           std::span<const std::byte> data,
                                                           const TextureDataLayout& layout,
                                                           const Extent3d& size,
                                                           SubmissionIndex index) = 0;
  // Waits (when asked) for submission `target`; answers the highest finished submission,
  // Timeout, or Lost (the backend saw the device go).
  virtual std::expected<SubmissionIndex, PollError> backend_wait(
      SubmissionIndex target, bool wait, std::optional<std::uint64_t> timeout_ns) = 0;
  // Drops what finished submissions held (after their callbacks ran).
  virtual void backend_release(SubmissionIndex finished) = 0;
  virtual void backend_lost() {}
  // A submit returned (its lock let go) on this thread as submission `index`.
  virtual void backend_submitted(SubmissionIndex /*index*/) {}
  virtual float backend_timestamp_period() const { return 1.0f; }
  // Bytes of a texture as the backend can write them (for budgets and host-visible checks).

 protected:
  DeviceDescriptor descriptor_;
  AdapterInfo info_;

 private:
  struct Scope {
    ErrorFilter filter;
    std::optional<Error> error;
  };
  struct Pending {
    SubmissionIndex after;
    std::function<void(bool)> run;
  };
  LiveToken token_{ObjectKind::Device};
  QueueBase queue_;
  mutable std::mutex mutex_;
  std::map<std::thread::id, std::vector<Scope>> scopes_;
  std::shared_ptr<UncapturedErrorHandler> handler_;
  std::shared_ptr<DeviceLostCallback> lost_callback_;
  std::atomic<bool> lost_{false};
  DeviceLostReason lost_reason_ = DeviceLostReason::Unknown;
  std::string lost_message_;
  SubmissionIndex submitted_ = 0;
  SubmissionIndex finished_ = 0;
  std::deque<Pending> pending_;
  // Ready callbacks, run by one polling thread at a time (no lock held) so they keep their
  // order; a poll that finds another thread draining leaves them to it, and if it waits, it
  // returns only once the drainer has run every callback queued by then: a map it waited
  // for is mapped when it returns.
  std::deque<std::pair<std::function<void(bool)>, bool>> ready_;
  bool draining_ = false;
  std::thread::id drainer_;
  std::uint64_t ready_queued_ = 0, ready_run_ = 0;
  std::condition_variable ready_ran_;
  std::mutex submit_mutex_;  // submissions keep their index order
  std::vector<std::thread> lost_threads_;
  friend class QueueBase;
};

// ---- validation shared by creation calls and encoders ----

// A problem with using `object`: none when it is valid and of this device.
std::optional<std::string> invalid_use(const Object* object, std::string_view what);
std::optional<std::string> check_texture_copy(const ImageCopyTexture& t, const Extent3d& size,
                                              std::uint32_t needed_usage);
// Checks a buffer's side of a texture copy; fills in the row pitch.
std::optional<std::string> check_buffer_layout(std::uint64_t buffer_size, std::uint64_t offset,
                                               std::optional<std::uint32_t>& bytes_per_row,
                                               std::optional<std::uint32_t>& rows_per_image,
                                               TextureFormat format, const Extent3d& size,
                                               bool needs_row_alignment);
std::uint64_t texture_bytes(const TextureDescriptor& d);

}  // namespace gpu::detail
