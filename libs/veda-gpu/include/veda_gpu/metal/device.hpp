#pragma once
// The native instance, adapter and device on Metal, and the per-device state every native
// object shares: queue, shared-event timeline, submission state, zero buffer and counters.
#include <veda_gpu/metal/resource.hpp>

#include <gpu/instance.hpp>
#include <gpu/surface.hpp>

#include <deque>
#include <expected>
#include <functional>
#include <mutex>

namespace veda_gpu::metal {

class MetalQueue;

// The shading-language version the translator writes for.
struct Msl {
  std::uint8_t major = 3;
  std::uint8_t minor = 0;
  std::uint32_t language = 0x30000;  // MTLLanguageVersion: major << 16 | minor
  bool operator==(const Msl&) const = default;
};
// The version for a "kern.osproductversion" read (its bytes with the terminating zero).
Msl msl_for(const std::optional<std::string>& product_version);

// A callback due once work up to `value` has retired.
struct Due {
  std::uint64_t value = 0;
  gpu::Callback callback;
  bool map = false;
};

struct Pending {
  KeepList keep;
  std::shared_ptr<mtl::CommandBuffer> cb;
  std::uint64_t value = 0;
  std::shared_ptr<mtl::Drawable> drawable;
};

struct Held {
  std::shared_ptr<mtl::CommandBuffer> cb;
  std::uint64_t value = 0;
  KeepList keep;
};

struct Uploads {
  KeepList keep;
  std::shared_ptr<mtl::BlitEncoder> blit;
  std::shared_ptr<mtl::CommandBuffer> cb;
};

struct State {
  std::deque<Pending> pending;
  std::deque<Due> callbacks;
  std::deque<std::uint64_t> presented;
  std::vector<KeepList> spares;
  std::optional<Held> held;
  std::optional<Uploads> uploads;
  std::uint64_t last = 0;
  std::uint64_t retired = 0;
  std::vector<std::uint64_t> failed;  // values that retired in the error status
};

// Why a waiting poll failed; a wrong index carries the index asked and the last one made.
struct WaitError {
  gpu::PollError kind = gpu::PollError::Timeout;
  std::uint64_t index = 0;
  std::uint64_t last = 0;
  bool operator==(const WaitError&) const = default;
};

inline constexpr std::uint64_t ZERO_BUFFER_SIZE = 262144;
inline constexpr std::size_t SPARE_KEEP_LISTS = 8;

struct Shared {
  std::shared_ptr<mtl::Device> device;
  std::shared_ptr<mtl::CommandQueue> queue;
  std::shared_ptr<mtl::SharedEvent> event;
  Msl msl;
  std::mutex mutex;  // guards `state`
  State state;
  Live buffers, bind_groups, textures;
  std::atomic<std::int64_t> recording{0};
  std::atomic<std::uint64_t> translations{0};  // stages compiled from source
  // The built-in library, loaded on the first hit; null when it did not load.
  std::once_flag builtin_once;
  std::shared_ptr<mtl::Library> builtin;

  explicit Shared(std::shared_ptr<mtl::Device> device);
  // Commits what is held and batched, waits for all of it and retires it.
  ~Shared();
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  std::shared_ptr<mtl::CommandBuffer> command_buffer();
  // These take `state` as the caller holds it locked.
  std::uint64_t next_value(State& s) { return ++s.last; }
  void commit_pending(State& s, std::uint64_t value, std::shared_ptr<mtl::CommandBuffer> cb,
                      KeepList keep, std::shared_ptr<mtl::Drawable> drawable);
  void commit_uploads(State& s);
  void commit_held(State& s);

  // Adds one copy to the upload batch.
  void upload(const std::function<void(mtl::BlitEncoder&)>& step, Handle first, Handle second);
  // Waits for the oldest present in flight when two are.
  void pace();
  // Runs the callback once the work submitted so far has retired.
  void after(gpu::Callback callback, bool map);
  void flush();
  KeepList keep_list();
  void recycle(KeepList&& keep);
  std::uint64_t retire_inner(bool all);
  std::expected<gpu::PollStatus, WaitError> poll(const gpu::PollType& type);
  // The 256 KiB zero buffer, made on first use.
  const std::shared_ptr<BufferRaw>& zeros();

 private:
  void store_spare(KeepList&& keep);
  std::once_flag zeros_once_;
  std::shared_ptr<BufferRaw> zeros_;
};

class MetalDevice final : public gpu::Device {
 public:
  MetalDevice(std::shared_ptr<mtl::Device> device, const gpu::DeviceDescriptor& descriptor);
  const std::shared_ptr<Shared>& shared() const { return shared_; }

  gpu::AdapterInfo adapter_info() const override;
  gpu::Features features() const override { return features_; }
  gpu::Limits limits() const override { return limits_; }
  std::shared_ptr<gpu::Queue> queue() override;

  std::shared_ptr<gpu::Buffer> create_buffer(const gpu::BufferDescriptor& descriptor) override;
  std::shared_ptr<gpu::Texture> create_texture(const gpu::TextureDescriptor& descriptor) override;
  std::shared_ptr<gpu::Sampler> create_sampler(const gpu::SamplerDescriptor& descriptor) override;
  std::shared_ptr<gpu::QuerySet> create_query_set(const gpu::QuerySetDescriptor& descriptor) override;
  std::shared_ptr<gpu::BindGroupLayout> create_bind_group_layout(
      const gpu::BindGroupLayoutDescriptor& descriptor) override;
  std::shared_ptr<gpu::BindGroup> create_bind_group(const gpu::BindGroupDescriptor& descriptor) override;
  std::shared_ptr<gpu::PipelineLayout> create_pipeline_layout(
      const gpu::PipelineLayoutDescriptor& descriptor) override;
  std::shared_ptr<gpu::ShaderModule> create_shader_module(
      const gpu::ShaderModuleDescriptor& descriptor) override;
  std::shared_ptr<gpu::RenderPipeline> create_render_pipeline(
      const gpu::RenderPipelineDescriptor& descriptor) override;
  std::shared_ptr<gpu::ComputePipeline> create_compute_pipeline(
      const gpu::ComputePipelineDescriptor& descriptor) override;
  std::shared_ptr<gpu::CommandEncoder> create_command_encoder(
      const gpu::CommandEncoderDescriptor& descriptor) override;

  void push_error_scope(gpu::ErrorFilter) override {}
  gpu::ErrorScopePop pop_error_scope() override;
  void set_uncaptured_error_handler(gpu::UncapturedErrorHandler) override {}
  void set_device_lost_callback(gpu::DeviceLostCallback) override {}
  std::expected<gpu::PollStatus, gpu::PollError> poll(const gpu::PollType& type) override;
  void destroy() override {}
  bool is_lost() const override { return false; }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<MetalQueue> queue_;
  gpu::Features features_;
  gpu::Limits limits_;
};

class MetalAdapter final : public gpu::Adapter {
 public:
  explicit MetalAdapter(std::shared_ptr<mtl::Device> device) : device_(std::move(device)) {}
  const std::shared_ptr<mtl::Device>& device() const { return device_; }

  gpu::AdapterInfo info() const override;
  gpu::Features features() const override;
  gpu::Limits limits() const override;
  gpu::TextureFormatFeatures texture_format_features(gpu::TextureFormat format) const override;
  bool is_surface_supported(const gpu::Surface&) const override { return true; }
  std::expected<std::shared_ptr<gpu::Device>, std::string> request_device(
      const gpu::DeviceDescriptor& descriptor) override;

 private:
  std::shared_ptr<mtl::Device> device_;
};

class MetalInstance final : public gpu::Instance {
 public:
  std::expected<std::shared_ptr<gpu::Adapter>, std::string> request_adapter(
      const gpu::RequestAdapterOptions& options) override;
  std::vector<std::shared_ptr<gpu::Adapter>> enumerate_adapters() override;
  std::expected<std::shared_ptr<gpu::Surface>, std::string> create_surface(
      const gpu::SurfaceTarget& target) override;
};

// The native instance; installs write_in_place as the staging library's direct writer.
std::shared_ptr<gpu::Instance> instance();
// The adapter information of a Metal device.
gpu::AdapterInfo info(const mtl::Device& device);
// What the native adapter offers.
gpu::Limits adapter_limits();
// The write-ahead write for a native buffer; false for any other (the staging copy serves).
bool write_in_place(gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::byte> bytes);
// Wraps an existing Metal texture, kept with its owner, as a native texture.
std::shared_ptr<gpu::Texture> texture_from_raw(std::shared_ptr<mtl::Texture> texture,
                                               const gpu::TextureDescriptor& descriptor, Handle owner);
// The Metal device behind a native device; null for any other.
std::shared_ptr<mtl::Device> metal_device(const gpu::Device& device);
// The layer of a native surface; null for any other.
std::shared_ptr<mtl::Layer> layer(const gpu::Surface& surface);
// The native backend's wait, whose wrong-index error says which index and the last one.
std::expected<gpu::PollStatus, WaitError> wait(gpu::Device& device, const gpu::PollType& type);

}  // namespace veda_gpu::metal
