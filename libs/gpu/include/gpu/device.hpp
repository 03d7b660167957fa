// Devices, queues and the resources they make.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gpu/records.hpp>

namespace gpu {

class CommandBuffer;
class CommandEncoder;
class Device;

// Every object answers its label and whether its creation succeeded.
class Object {
 public:
  virtual ~Object() = default;
  virtual const std::string& label() const = 0;
  virtual bool is_valid() const = 0;
};

class Buffer : public Object {
 public:
  virtual std::uint64_t size() const = 0;
  virtual std::uint32_t usage() const = 0;
  // Maps [offset, offset + size) (size 0: the rest); the callback runs once, inside poll.
  virtual void map_async(MapMode mode, std::uint64_t offset, std::uint64_t size,
                         Callback callback) = 0;
  // The mapped bytes of a range inside the mapped one; empty when not mapped there.
  virtual std::span<std::byte> get_mapped_range(std::uint64_t offset, std::uint64_t size) = 0;
  virtual void unmap() = 0;
  virtual void destroy() = 0;
};

class Texture : public Object {
 public:
  virtual const TextureDescriptor& descriptor() const = 0;
  std::uint32_t width() const { return descriptor().width; }
  std::uint32_t height() const { return descriptor().height; }
  TextureFormat format() const { return descriptor().format; }
  virtual std::shared_ptr<TextureView> create_view(const TextureViewDescriptor& descriptor) = 0;
  virtual void destroy() = 0;
};

class TextureView : public Object {
 public:
  virtual std::shared_ptr<Texture> texture() const = 0;
  virtual TextureFormat format() const = 0;
};

class Sampler : public Object {};
class QuerySet : public Object {
 public:
  virtual std::uint32_t count() const = 0;
};
class BindGroupLayout : public Object {};
class BindGroup : public Object {};
class PipelineLayout : public Object {};
class ShaderModule : public Object {};

class RenderPipeline : public Object {
 public:
  virtual std::shared_ptr<BindGroupLayout> bind_group_layout(std::uint32_t index) = 0;
};
class ComputePipeline : public Object {
 public:
  virtual std::shared_ptr<BindGroupLayout> bind_group_layout(std::uint32_t index) = 0;
};

// The answer of pop_error_scope: the scope's first error, if any.
class ErrorScopePop {
 public:
  ErrorScopePop(std::shared_ptr<Device> device, std::optional<Error> error)
      : device_(std::move(device)), error_(std::move(error)) {}
  // Polls the device until the answer is in, then gives it.
  std::optional<Error> wait();

 private:
  std::shared_ptr<Device> device_;
  std::optional<Error> error_;
};

using SubmissionIndex = std::uint64_t;

class Queue {
 public:
  virtual ~Queue() = default;
  virtual SubmissionIndex submit(std::vector<std::shared_ptr<CommandBuffer>> buffers) = 0;
  virtual void write_buffer(Buffer& buffer, std::uint64_t offset,
                            std::span<const std::byte> data) = 0;
  virtual void write_texture(const ImageCopyTexture& destination, std::span<const std::byte> data,
                             const TextureDataLayout& layout, const Extent3d& size) = 0;
  // Runs once all work submitted so far is done (or the device is lost), inside poll.
  virtual void on_submitted_work_done(Callback callback) = 0;
  // Nanoseconds per timestamp tick.
  virtual float timestamp_period() const = 0;
};

using UncapturedErrorHandler = std::function<void(const Error&)>;
using DeviceLostCallback = std::function<void(DeviceLostReason, const std::string&)>;

class Device : public std::enable_shared_from_this<Device> {
 public:
  virtual ~Device() = default;
  virtual AdapterInfo adapter_info() const = 0;
  virtual Features features() const = 0;
  virtual Limits limits() const = 0;
  virtual std::shared_ptr<Queue> queue() = 0;

  virtual std::shared_ptr<Buffer> create_buffer(const BufferDescriptor& descriptor) = 0;
  virtual std::shared_ptr<Texture> create_texture(const TextureDescriptor& descriptor) = 0;
  virtual std::shared_ptr<Sampler> create_sampler(const SamplerDescriptor& descriptor) = 0;
  virtual std::shared_ptr<QuerySet> create_query_set(const QuerySetDescriptor& descriptor) = 0;
  virtual std::shared_ptr<BindGroupLayout> create_bind_group_layout(
      const BindGroupLayoutDescriptor& descriptor) = 0;
  virtual std::shared_ptr<BindGroup> create_bind_group(const BindGroupDescriptor& descriptor) = 0;
  virtual std::shared_ptr<PipelineLayout> create_pipeline_layout(
      const PipelineLayoutDescriptor& descriptor) = 0;
  virtual std::shared_ptr<ShaderModule> create_shader_module(
      const ShaderModuleDescriptor& descriptor) = 0;
  virtual std::shared_ptr<RenderPipeline> create_render_pipeline(
      const RenderPipelineDescriptor& descriptor) = 0;
  virtual std::shared_ptr<ComputePipeline> create_compute_pipeline(
      const ComputePipelineDescriptor& descriptor) = 0;
  virtual std::shared_ptr<CommandEncoder> create_command_encoder(
      const CommandEncoderDescriptor& descriptor) = 0;

  // Error scopes are per device and thread.
  virtual void push_error_scope(ErrorFilter filter) = 0;
  virtual ErrorScopePop pop_error_scope() = 0;
  // Called (from any thread, no lock held) for an error no scope captured.
  virtual void set_uncaptured_error_handler(UncapturedErrorHandler handler) = 0;
  // Called once, when the device is lost.
  virtual void set_device_lost_callback(DeviceLostCallback callback) = 0;

  // Runs the callbacks of finished work, waiting for the work when asked.
  virtual std::expected<PollStatus, PollError> poll(const PollType& type) = 0;
  // Loses the device with reason Destroyed.
  virtual void destroy() = 0;
  virtual bool is_lost() const = 0;
  // What the driver's pipeline cache holds now, to save for the next run (empty: no cache).
  virtual std::vector<std::byte> pipeline_cache_data() const { return {}; }
};

}  // namespace gpu
