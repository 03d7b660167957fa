#pragma once
// The Metal and Core Animation calls of the framework's native GPU backend: devices, queues,
// command buffers with unretained references, shared events, buffers, textures, samplers,
// counter sample buffers, blit encoders, and a layer that hands out drawables. Shapes and
// enumeration values follow Metal's own. On Linux a simulation serves them
// (platform/sim/metal.hpp): host memory, real copies and fills, and an ordered command log.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::metal {

class Device;
class Texture;
class SharedEvent;
class Drawable;
class Layer;

namespace detail {
struct Machine;
struct Storage;
struct Work;
struct LayerState;
}  // namespace detail

// MTLPixelFormat values.
using PixelFormat = std::uint32_t;
inline constexpr PixelFormat PIXEL_FORMAT_INVALID = 0;
inline constexpr PixelFormat PIXEL_FORMAT_BGRA8_UNORM = 80;

// Bytes of one texel of a pixel format the simulation stores; none for any other.
std::optional<std::uint32_t> bytes_per_pixel(PixelFormat format);

enum class TextureType : std::uint32_t {
  Type1D = 0, Type1DArray = 1, Type2D = 2, Type2DArray = 3, Type2DMultisample = 4, Cube = 5,
  CubeArray = 6, Type3D = 7
};
enum class StorageMode : std::uint32_t { Shared = 0, Managed = 1, Private = 2, Memoryless = 3 };

namespace usage {
inline constexpr std::uint32_t SHADER_READ = 1, SHADER_WRITE = 2, RENDER_TARGET = 4,
                               PIXEL_FORMAT_VIEW = 16;
}

// MTLCommandBufferStatus.
enum class Status : std::uint32_t {
  NotEnqueued = 0, Enqueued = 1, Committed = 2, Scheduled = 3, Completed = 4, Error = 5
};

struct Origin {
  std::uint64_t x = 0, y = 0, z = 0;
};
struct Size {
  std::uint64_t width = 1, height = 1, depth = 1;
};
struct Range {
  std::uint64_t location = 0, length = 0;
};

struct TextureDescriptor {
  TextureType texture_type = TextureType::Type2D;
  PixelFormat pixel_format = PIXEL_FORMAT_BGRA8_UNORM;
  std::uint64_t width = 1, height = 1, depth = 1, array_length = 1, mipmap_level_count = 1;
  std::uint32_t usage = usage::SHADER_READ;
  StorageMode storage_mode = StorageMode::Private;
};

enum class AddressMode : std::uint32_t {
  ClampToEdge = 0, MirrorClampToEdge = 1, Repeat = 2, MirrorRepeat = 3, ClampToZero = 4,
  ClampToBorderColor = 5
};
enum class MinMagFilter : std::uint32_t { Nearest = 0, Linear = 1 };
enum class MipFilter : std::uint32_t { NotMipmapped = 0, Nearest = 1, Linear = 2 };
enum class CompareFunction : std::uint32_t {
  Never = 0, Less = 1, Equal = 2, LessEqual = 3, Greater = 4, NotEqual = 5, GreaterEqual = 6,
  Always = 7
};
enum class BorderColor : std::uint32_t { TransparentBlack = 0, OpaqueBlack = 1, OpaqueWhite = 2 };

struct SamplerDescriptor {
  AddressMode s = AddressMode::ClampToEdge, t = AddressMode::ClampToEdge,
              r = AddressMode::ClampToEdge;
  MinMagFilter min = MinMagFilter::Nearest, mag = MinMagFilter::Nearest;
  MipFilter mip = MipFilter::NotMipmapped;
  float lod_min = 0.0f, lod_max = 3.4028235e38f;
  std::uint32_t max_anisotropy = 1;
  std::optional<CompareFunction> compare;
  BorderColor border = BorderColor::TransparentBlack;
};

class Buffer {
 public:
  ~Buffer();
  // CPU address of the storage, fixed for the buffer's life.
  std::byte* contents() const;
  std::uint64_t length() const;
  // The number the command log names it by.
  std::uint64_t id() const { return id_; }

 private:
  friend struct detail::Machine;
  friend class BlitEncoder;
  friend class RenderCommandEncoder;
  friend class ComputeCommandEncoder;
  friend class CommandBuffer;
  friend class Device;
  Buffer(std::shared_ptr<detail::Machine> machine, std::uint64_t length);
  std::shared_ptr<detail::Machine> machine_;
  std::vector<std::byte> bytes_;
  std::uint64_t id_ = 0;
};

class Texture {
 public:
  ~Texture();
  TextureType texture_type() const;
  PixelFormat pixel_format() const;
  std::uint64_t width() const;
  std::uint64_t height() const;
  std::uint64_t depth() const;
  std::uint64_t array_length() const;
  std::uint64_t mipmap_level_count() const;
  std::uint32_t usage() const;
  // A view of levels and slices of this texture's storage; nil where Metal refuses one.
  std::shared_ptr<Texture> new_texture_view(PixelFormat format, TextureType type, Range levels,
                                            Range slices);
  // Whether this is a view over another texture's storage.
  bool is_view() const;
  // The number the command log names it by.
  std::uint64_t id() const { return id_; }
  // Test access: the bytes of one level and slice (tightly packed rows).
  std::vector<std::byte> read(std::uint64_t level, std::uint64_t slice) const;

 private:
  friend struct detail::Machine;
  friend class BlitEncoder;
  friend class Layer;
  friend class Drawable;
  friend class Device;
  friend class RenderCommandEncoder;
  friend class ComputeCommandEncoder;
  friend class CommandBuffer;
  Texture(std::shared_ptr<detail::Machine> machine, const TextureDescriptor& descriptor,
          std::shared_ptr<detail::Storage> storage, std::uint64_t base_level,
          std::uint64_t base_slice);
  std::shared_ptr<detail::Machine> machine_;
  TextureDescriptor descriptor_;
  std::shared_ptr<detail::Storage> storage_;
  std::uint64_t base_level_ = 0, base_slice_ = 0;
  std::uint64_t id_ = 0;
};

class SamplerState {
 public:
  const SamplerDescriptor& descriptor() const { return descriptor_; }
  explicit SamplerState(const SamplerDescriptor& d) : descriptor_(d) {}

 private:
  SamplerDescriptor descriptor_;
};

class CounterSet {
 public:
  explicit CounterSet(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

struct CounterSampleBufferDescriptor {
  std::shared_ptr<CounterSet> counter_set;
  StorageMode storage_mode = StorageMode::Shared;
  std::uint64_t sample_count = 1;
  std::string label;
};

class CounterSampleBuffer {
 public:
  CounterSampleBuffer(std::uint64_t count, std::string label)
      : samples_(count, 0), label_(std::move(label)) {}
  std::uint64_t sample_count() const { return samples_.size(); }
  const std::string& label() const { return label_; }

 private:
  friend class BlitEncoder;
  std::vector<std::uint64_t> samples_;
  std::string label_;
};

// A blit command encoder; every call enters the device's command log and runs, in order,
// when its command buffer executes.
class BlitEncoder {
 public:
  void copy_buffer(const std::shared_ptr<Buffer>& source, std::uint64_t source_offset,
                   const std::shared_ptr<Buffer>& destination, std::uint64_t destination_offset,
                   std::uint64_t size);
  void copy_buffer_to_texture(const std::shared_ptr<Buffer>& source, std::uint64_t source_offset,
                              std::uint64_t bytes_per_row, std::uint64_t bytes_per_image,
                              Size size, const std::shared_ptr<Texture>& destination,
                              std::uint64_t slice, std::uint64_t level, Origin origin);
  void copy_texture_to_buffer(const std::shared_ptr<Texture>& source, std::uint64_t slice,
                              std::uint64_t level, Origin origin, Size size,
                              const std::shared_ptr<Buffer>& destination,
                              std::uint64_t destination_offset, std::uint64_t bytes_per_row,
                              std::uint64_t bytes_per_image);
  void copy_texture(const std::shared_ptr<Texture>& source, std::uint64_t source_slice,
                    std::uint64_t source_level, Origin source_origin, Size size,
                    const std::shared_ptr<Texture>& destination, std::uint64_t destination_slice,
                    std::uint64_t destination_level, Origin destination_origin);
  void fill_buffer(const std::shared_ptr<Buffer>& buffer, Range range, std::uint8_t value);
  void resolve_counters(const std::shared_ptr<CounterSampleBuffer>& samples, Range range,
                        const std::shared_ptr<Buffer>& destination,
                        std::uint64_t destination_offset);
  void end_encoding();

 private:
  friend class CommandBuffer;
  explicit BlitEncoder(std::shared_ptr<detail::Work> work) : work_(std::move(work)) {}
  std::shared_ptr<detail::Work> work_;
  bool ended_ = false;
};

// A compiled function of a library.
class Function {
 public:
  explicit Function(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// A library of functions, from MSL source or from a metallib's bytes.
class Library {
 public:
  const std::vector<std::string>& function_names() const { return names_; }
  // Nil when the library has no function of that name.
  std::shared_ptr<Function> new_function_with_name(std::string_view name) const;

 private:
  friend class Device;
  explicit Library(std::vector<std::string> names) : names_(std::move(names)) {}
  std::vector<std::string> names_;
};

// Bytes handed to newLibraryWithData (dispatch_data_create copies them).
class DispatchData {
 public:
  explicit DispatchData(std::span<const std::byte> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  std::span<const std::byte> bytes() const { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};
// Nil for no bytes at all.
std::shared_ptr<DispatchData> dispatch_data_create(std::span<const std::byte> bytes);

struct CompileOptions {
  std::uint32_t language_version = 0x30000;  // MTLLanguageVersion
  bool preserve_invariance = false;
};

enum class VertexStepFunction : std::uint32_t { Constant = 0, PerVertex = 1, PerInstance = 2 };
struct VertexBufferLayout {
  std::uint64_t stride = 0;
  VertexStepFunction step_function = VertexStepFunction::PerVertex;
  std::uint64_t step_rate = 1;
  bool operator==(const VertexBufferLayout&) const = default;
};
struct VertexAttribute {
  std::uint32_t format = 0;  // MTLVertexFormat
  std::uint64_t offset = 0;
  std::uint64_t buffer_index = 0;
  bool operator==(const VertexAttribute&) const = default;
};
// Sparse tables by buffer index and by attribute location.
struct VertexDescriptor {
  std::vector<std::pair<std::uint64_t, VertexBufferLayout>> layouts;
  std::vector<std::pair<std::uint64_t, VertexAttribute>> attributes;
};

namespace color_write {
inline constexpr std::uint32_t RED = 8, GREEN = 4, BLUE = 2, ALPHA = 1, ALL = 15;
}

struct ColorAttachmentPipeline {
  PixelFormat pixel_format = PIXEL_FORMAT_INVALID;
  std::uint32_t write_mask = color_write::ALL;
  bool blending = false;
  std::uint32_t rgb_operation = 0, source_rgb = 1, destination_rgb = 0;
  std::uint32_t alpha_operation = 0, source_alpha = 1, destination_alpha = 0;
};

inline constexpr std::size_t MAX_COLOR_ATTACHMENTS = 8;

struct RenderPipelineDescriptor {
  std::shared_ptr<Function> vertex_function;
  std::shared_ptr<Function> fragment_function;
  std::optional<VertexDescriptor> vertex_descriptor;
  std::array<ColorAttachmentPipeline, MAX_COLOR_ATTACHMENTS> color_attachments{};
  std::uint32_t input_primitive_topology = 0;  // MTLPrimitiveTopologyClass
  std::uint64_t raster_sample_count = 1;
  bool alpha_to_coverage = false;
};

class RenderPipelineState {
 public:
  std::uint64_t id() const { return id_; }
  const RenderPipelineDescriptor& descriptor() const { return descriptor_; }

 private:
  friend class Device;
  RenderPipelineState(RenderPipelineDescriptor d, std::uint64_t id) : descriptor_(std::move(d)), id_(id) {}
  RenderPipelineDescriptor descriptor_;
  std::uint64_t id_ = 0;
};

struct ComputePipelineDescriptor {
  std::shared_ptr<Function> compute_function;
};

class ComputePipelineState {
 public:
  std::uint64_t id() const { return id_; }
  const std::shared_ptr<Function>& function() const { return function_; }

 private:
  friend class Device;
  ComputePipelineState(std::shared_ptr<Function> f, std::uint64_t id) : function_(std::move(f)), id_(id) {}
  std::shared_ptr<Function> function_;
  std::uint64_t id_ = 0;
};

inline constexpr std::uint64_t COUNTER_DONT_SAMPLE = ~std::uint64_t{0};

enum class LoadAction : std::uint32_t { DontCare = 0, Load = 1, Clear = 2 };
enum class StoreAction : std::uint32_t { DontCare = 0, Store = 1 };
struct ClearColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
};

struct RenderPassColorAttachment {
  std::shared_ptr<Texture> texture;  // null: unset
  std::uint64_t level = 0, slice = 0, depth_plane = 0;
  LoadAction load_action = LoadAction::DontCare;
  StoreAction store_action = StoreAction::DontCare;
  ClearColor clear_color;
};

struct SampleBufferAttachment {
  std::shared_ptr<CounterSampleBuffer> sample_buffer;
  // Render passes: start of vertex, end of vertex, start of fragment, end of fragment;
  // compute passes: start and end of encoder in the first two.
  std::array<std::uint64_t, 4> indices{COUNTER_DONT_SAMPLE, COUNTER_DONT_SAMPLE, COUNTER_DONT_SAMPLE,
                                       COUNTER_DONT_SAMPLE};
};

struct RenderPassDescriptor {
  std::array<RenderPassColorAttachment, MAX_COLOR_ATTACHMENTS> color_attachments{};
  std::optional<SampleBufferAttachment> sample_buffer;
};
struct ComputePassDescriptor {
  std::optional<SampleBufferAttachment> sample_buffer;
};

struct Viewport {
  double x = 0, y = 0, width = 0, height = 0, znear = 0, zfar = 1;
};
struct ScissorRect {
  std::uint64_t x = 0, y = 0, width = 0, height = 0;
};

// A render command encoder. Its calls only enter the command log; the attachments' clears
// and stores run when the command buffer executes.
class RenderCommandEncoder {
 public:
  void set_render_pipeline_state(const std::shared_ptr<RenderPipelineState>& state);
  void set_cull_mode(std::uint32_t mode);
  void set_front_facing_winding(std::uint32_t winding);
  void set_triangle_fill_mode(std::uint32_t mode);
  // A null buffer unbinds the index.
  void set_vertex_buffer(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset, std::uint64_t index);
  void set_fragment_buffer(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset, std::uint64_t index);
  void set_vertex_bytes(std::span<const std::byte> bytes, std::uint64_t index);
  void set_fragment_bytes(std::span<const std::byte> bytes, std::uint64_t index);
  void set_vertex_texture(const std::shared_ptr<Texture>& texture, std::uint64_t index);
  void set_fragment_texture(const std::shared_ptr<Texture>& texture, std::uint64_t index);
  void set_vertex_sampler_state(const std::shared_ptr<SamplerState>& sampler, std::uint64_t index);
  void set_fragment_sampler_state(const std::shared_ptr<SamplerState>& sampler, std::uint64_t index);
  void set_viewport(const Viewport& viewport);
  void set_scissor_rect(const ScissorRect& rect);
  void set_blend_color(float red, float green, float blue, float alpha);
  void set_stencil_reference_value(std::uint32_t value);
  void draw_primitives(std::uint32_t type, std::uint64_t vertex_start, std::uint64_t vertex_count,
                       std::uint64_t instance_count, std::uint64_t base_instance);
  void draw_indexed_primitives(std::uint32_t type, std::uint64_t index_count, std::uint32_t index_type,
                               const std::shared_ptr<Buffer>& index_buffer, std::uint64_t index_buffer_offset,
                               std::uint64_t instance_count, std::int64_t base_vertex,
                               std::uint64_t base_instance);
  void end_encoding();

 private:
  friend class CommandBuffer;
  explicit RenderCommandEncoder(std::shared_ptr<detail::Work> work) : work_(std::move(work)) {}
  void log(std::string line);
  std::shared_ptr<detail::Work> work_;
  bool ended_ = false;
};

class ComputeCommandEncoder {
 public:
  void set_compute_pipeline_state(const std::shared_ptr<ComputePipelineState>& state);
  void set_buffer(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset, std::uint64_t index);
  void set_bytes(std::span<const std::byte> bytes, std::uint64_t index);
  void set_texture(const std::shared_ptr<Texture>& texture, std::uint64_t index);
  void set_sampler_state(const std::shared_ptr<SamplerState>& sampler, std::uint64_t index);
  void set_threadgroup_memory_length(std::uint64_t length, std::uint64_t index);
  void dispatch_threadgroups(Size threadgroups, Size threads_per_threadgroup);
  void end_encoding();

 private:
  friend class CommandBuffer;
  explicit ComputeCommandEncoder(std::shared_ptr<detail::Work> work) : work_(std::move(work)) {}
  void log(std::string line);
  std::shared_ptr<detail::Work> work_;
  bool ended_ = false;
};

class CommandBuffer {
 public:
  ~CommandBuffer();
  // Nil when an encoder is still open.
  std::shared_ptr<BlitEncoder> blit_command_encoder();
  // Nil when an encoder is still open or the simulation refuses it.
  std::shared_ptr<RenderCommandEncoder> render_command_encoder(const RenderPassDescriptor& descriptor);
  std::shared_ptr<ComputeCommandEncoder> compute_command_encoder(const ComputePassDescriptor& descriptor);
  void encode_signal_event(const std::shared_ptr<SharedEvent>& event, std::uint64_t value);
  void present_drawable(const std::shared_ptr<Drawable>& drawable);
  void commit();
  Status status() const;
  void wait_until_scheduled();
  void wait_until_completed();

 private:
  friend class CommandQueue;
  explicit CommandBuffer(std::shared_ptr<detail::Work> work) : work_(std::move(work)) {}
  std::shared_ptr<detail::Work> work_;
};

class CommandQueue {
 public:
  // Nil when the simulation refuses it.
  std::shared_ptr<CommandBuffer> command_buffer_with_unretained_references();

 private:
  friend class Device;
  explicit CommandQueue(std::shared_ptr<detail::Machine> machine) : machine_(std::move(machine)) {}
  std::shared_ptr<detail::Machine> machine_;
};

class SharedEvent {
 public:
  std::uint64_t signaled_value() const;
  // Waits until the value is reached; false when the time ran out.
  bool wait_until_signaled_value(std::uint64_t value, std::uint64_t timeout_ms);

 private:
  friend class Device;
  friend struct detail::Machine;
  explicit SharedEvent(std::shared_ptr<detail::Machine> machine) : machine_(std::move(machine)) {}
  std::shared_ptr<detail::Machine> machine_;
  std::uint64_t value_ = 0;  // under the machine's lock
};

class Device : public std::enable_shared_from_this<Device> {
 public:
  const std::string& name() const;
  bool has_unified_memory() const;
  // Counter sampling at a sampling point (0: stage boundaries).
  bool supports_counter_sampling(std::uint32_t point) const;
  std::shared_ptr<CommandQueue> new_command_queue();
  std::shared_ptr<SharedEvent> new_shared_event();
  std::shared_ptr<Buffer> new_buffer(std::uint64_t length, std::uint32_t options);
  std::shared_ptr<Buffer> new_buffer_with_bytes(std::span<const std::byte> bytes,
                                                std::uint32_t options);
  std::shared_ptr<Texture> new_texture(const TextureDescriptor& descriptor);
  std::shared_ptr<SamplerState> new_sampler_state(const SamplerDescriptor& descriptor);
  // Nil with the error's description when the source does not compile.
  std::shared_ptr<Library> new_library_with_source(const std::string& source, const CompileOptions& options,
                                                   std::string* error);
  // A metallib: "MTLB", its total size as little-endian 64-bit at byte 16, a function table.
  std::shared_ptr<Library> new_library_with_data(const DispatchData& data, std::string* error);
  std::shared_ptr<RenderPipelineState> new_render_pipeline_state(const RenderPipelineDescriptor& descriptor,
                                                                 std::string* error);
  std::shared_ptr<ComputePipelineState> new_compute_pipeline_state(const ComputePipelineDescriptor& descriptor,
                                                                   std::string* error);
  // Nil when the device has no counters.
  std::optional<std::vector<std::shared_ptr<CounterSet>>> counter_sets() const;
  std::shared_ptr<CounterSampleBuffer> new_counter_sample_buffer(
      const CounterSampleBufferDescriptor& descriptor, std::string* error);

  explicit Device(std::shared_ptr<detail::Machine> machine) : machine_(std::move(machine)) {}
  const std::shared_ptr<detail::Machine>& machine() const { return machine_; }

 private:
  std::shared_ptr<detail::Machine> machine_;
};

// Every Metal device of the system, in its order (MTLCopyAllDevices).
std::vector<std::shared_ptr<Device>> copy_all_devices();

// "kern.osproductversion" through sysctlbyname: the bytes with their terminating zero, or
// none when it cannot be read.
std::optional<std::string> os_product_version();

// NSWindow's occlusionState bits.
inline constexpr std::uint64_t OCCLUSION_VISIBLE = 2;

class Window {
 public:
  std::uint64_t occlusion_state() const { return occlusion_; }
  void set_occlusion_state(std::uint64_t state) { occlusion_ = state; }

 private:
  std::uint64_t occlusion_ = OCCLUSION_VISIBLE;
};

// A layer's delegate: a view, which may sit in a window.
class View {
 public:
  std::shared_ptr<Window> window;
};

class Drawable {
 public:
  ~Drawable();
  const std::shared_ptr<Texture>& texture() const { return texture_; }
  // Shows the drawable's texture now (a transaction's present).
  void present();

 private:
  friend class Layer;
  friend class CommandBuffer;
  friend struct detail::Machine;
  Drawable(std::shared_ptr<detail::LayerState> layer, std::shared_ptr<Texture> texture)
      : layer_(std::move(layer)), texture_(std::move(texture)) {}
  std::shared_ptr<detail::LayerState> layer_;
  std::shared_ptr<Texture> texture_;
  bool presented_ = false;
};

// A CAMetalLayer.
class Layer : public std::enable_shared_from_this<Layer> {
 public:
  Layer();
  ~Layer();
  void set_device(const std::shared_ptr<Device>& device);
  void set_pixel_format(PixelFormat format);
  void set_framebuffer_only(bool only);
  void set_opaque(bool opaque);
  void set_maximum_drawable_count(std::uint64_t count);
  void set_drawable_size(std::uint64_t width, std::uint64_t height);
  void set_allows_next_drawable_timeout(bool allows);
  void set_display_sync_enabled(bool enabled);
  void set_presents_with_transaction(bool transaction);
  bool presents_with_transaction() const;
  // Waits up to a second for a free drawable of the pool; nil when none came.
  std::shared_ptr<Drawable> next_drawable();

  std::shared_ptr<Layer> superlayer;
  std::shared_ptr<View> delegate;

  // The simulation's view of the layer (platform/sim/metal.hpp reads it).
  const std::shared_ptr<detail::LayerState>& state() const { return state_; }

 private:
  std::shared_ptr<detail::LayerState> state_;
};

}  // namespace platform::metal
