// Shared records of the GPU interface: formats, features, limits, descriptors and errors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gpu {

class Buffer;
class Texture;
class TextureView;
class Sampler;
class QuerySet;
class BindGroupLayout;
class BindGroup;
class PipelineLayout;
class ShaderModule;
class Surface;

// The stock path's four-letter name, as logs and VEDA_GPU_BACKEND spell it.
inline constexpr std::string_view STOCK_PATH_NAME = "kiln";
// Case-insensitive substring of the adapter name that forces an adapter.
inline constexpr std::string_view ADAPTER_NAME_VARIABLE = "GPU_ADAPTER_NAME";
// "low", "high" or "none" (case-insensitive): the preference adapter requests default to.
inline constexpr std::string_view POWER_PREFERENCE_VARIABLE = "GPU_POWER_PREFERENCE";

enum class Backend : std::uint8_t { Noop, Vulkan, Metal, Dx12, Gl };
enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
enum class PowerPreference : std::uint8_t { None, LowPower, HighPerformance };

std::string_view backend_name(Backend backend);
std::string_view device_type_name(DeviceType type);
// The preference named by POWER_PREFERENCE_VARIABLE, or none when unset or unrecognised.
std::optional<PowerPreference> power_preference_from_env();

// What an adapter (or a device, for its adapter) says about itself.
struct AdapterInfo {
  std::string name;
  std::uint32_t vendor = 0;
  std::uint32_t device = 0;
  DeviceType device_type = DeviceType::Other;
  std::string driver;
  std::string driver_info;
  Backend backend = Backend::Noop;
  std::string pci_bus_id;  // "" when unknown
  // Whose pipeline cache data this device takes: the driver's build, as Vulkan names it.
  std::array<std::uint8_t, 16> pipeline_cache_uuid{};
  bool operator==(const AdapterInfo&) const = default;
};

// Optional device features, a bit set.
enum class Feature : std::uint32_t {
  DualSourceBlending = 1u << 0,
  TimestampQuery = 1u << 1,
  Immediates = 1u << 2,
  PassthroughShaders = 1u << 3,
};

struct Features {
  std::uint32_t bits = 0;
  constexpr Features() = default;
  constexpr Features(Feature f) : bits(static_cast<std::uint32_t>(f)) {}
  constexpr explicit Features(std::uint32_t b) : bits(b) {}
  constexpr bool contains(Features other) const { return (bits & other.bits) == other.bits; }
  constexpr bool empty() const { return bits == 0; }
  constexpr Features operator|(Features o) const { return Features(bits | o.bits); }
  constexpr Features operator&(Features o) const { return Features(bits & o.bits); }
  constexpr Features without(Features o) const { return Features(bits & ~o.bits); }
  bool operator==(const Features&) const = default;
};
constexpr Features operator|(Feature a, Feature b) { return Features(a) | Features(b); }

// Flag names joined by " | " ("DUAL_SOURCE_BLENDING | TIMESTAMP_QUERY"); "" for none.
std::string features_text(Features features);

// Device limits; the defaults are WebGPU's.
struct Limits {
  std::uint32_t max_texture_dimension_1d = 8192;
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_texture_dimension_3d = 2048;
  std::uint32_t max_texture_array_layers = 256;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_bindings_per_bind_group = 1000;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 4;
  std::uint32_t max_sampled_textures_per_shader_stage = 16;
  std::uint32_t max_samplers_per_shader_stage = 16;
  std::uint32_t max_storage_buffers_per_shader_stage = 8;
  std::uint32_t max_uniform_buffers_per_shader_stage = 12;
  std::uint64_t max_uniform_buffer_binding_size = 64 << 10;
  std::uint64_t max_storage_buffer_binding_size = 128 << 20;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::uint32_t min_storage_buffer_offset_alignment = 256;
  std::uint32_t max_vertex_buffers = 8;
  std::uint64_t max_buffer_size = 256 << 20;
  std::uint32_t max_vertex_attributes = 16;
  std::uint32_t max_vertex_buffer_array_stride = 2048;
  std::uint32_t max_color_attachments = 8;
  std::uint32_t max_compute_workgroup_storage_size = 16384;
  std::uint32_t max_compute_invocations_per_workgroup = 256;
  std::uint32_t max_compute_workgroup_size_x = 256;
  std::uint32_t max_compute_workgroup_size_y = 256;
  std::uint32_t max_compute_workgroup_size_z = 64;
  std::uint32_t max_compute_workgroups_per_dimension = 65535;
  std::uint32_t max_immediate_size = 0;
  bool operator==(const Limits&) const = default;
  // Whether every limit here is within what `supported` offers (alignments: not below).
  bool within(const Limits& supported) const;
  // The first limit that is not within `supported`, by name, or "".
  std::string first_exceeding(const Limits& supported) const;
};

// Colour formats (depth and stencil are left out).
enum class TextureFormat : std::uint8_t {
  R8Unorm, R8Snorm, R8Uint, R8Sint,
  R16Uint, R16Sint, R16Float, Rg8Unorm, Rg8Snorm, Rg8Uint, Rg8Sint,
  R32Uint, R32Sint, R32Float, Rg16Uint, Rg16Sint, Rg16Float,
  Rgba8Unorm, Rgba8UnormSrgb, Rgba8Snorm, Rgba8Uint, Rgba8Sint,
  Bgra8Unorm, Bgra8UnormSrgb, Rgb10a2Unorm, Rg11b10Ufloat, Rgb9e5Ufloat,
  Rg32Uint, Rg32Sint, Rg32Float, Rgba16Uint, Rgba16Sint, Rgba16Float,
  Rgba32Uint, Rgba32Sint, Rgba32Float,
  Bc1RgbaUnorm, Bc1RgbaUnormSrgb, Bc2RgbaUnorm, Bc2RgbaUnormSrgb, Bc3RgbaUnorm,
  Bc3RgbaUnormSrgb, Bc4RUnorm, Bc4RSnorm, Bc5RgUnorm, Bc5RgSnorm, Bc6hRgbUfloat,
  Bc6hRgbFloat, Bc7RgbaUnorm, Bc7RgbaUnormSrgb,
  Etc2Rgb8Unorm, Etc2Rgb8UnormSrgb, Etc2Rgb8A1Unorm, Etc2Rgb8A1UnormSrgb,
  Etc2Rgba8Unorm, Etc2Rgba8UnormSrgb, EacR11Unorm, EacR11Snorm, EacRg11Unorm, EacRg11Snorm,
  Astc4x4Unorm, Astc4x4UnormSrgb,
};

std::string_view format_name(TextureFormat format);
// Bytes per texel, or per block for compressed formats.
std::optional<std::uint32_t> block_copy_size(TextureFormat format);
// Texels per block side: 1 for uncompressed formats, 4 for the compressed ones.
std::uint32_t block_dimension(TextureFormat format);
bool is_srgb(TextureFormat format);
// The non-sRGB twin (Rgba8UnormSrgb -> Rgba8Unorm, ...); other formats are their own.
TextureFormat remove_srgb_suffix(TextureFormat format);
// The sRGB twin, or the format itself when it has none.
TextureFormat add_srgb_suffix(TextureFormat format);

namespace buffer_usage {
inline constexpr std::uint32_t MAP_READ = 1u << 0;
inline constexpr std::uint32_t MAP_WRITE = 1u << 1;
inline constexpr std::uint32_t COPY_SRC = 1u << 2;
inline constexpr std::uint32_t COPY_DST = 1u << 3;
inline constexpr std::uint32_t INDEX = 1u << 4;
inline constexpr std::uint32_t VERTEX = 1u << 5;
inline constexpr std::uint32_t UNIFORM = 1u << 6;
inline constexpr std::uint32_t STORAGE = 1u << 7;
inline constexpr std::uint32_t INDIRECT = 1u << 8;
inline constexpr std::uint32_t QUERY_RESOLVE = 1u << 9;
}  // namespace buffer_usage

namespace texture_usage {
inline constexpr std::uint32_t COPY_SRC = 1u << 0;
inline constexpr std::uint32_t COPY_DST = 1u << 1;
inline constexpr std::uint32_t TEXTURE_BINDING = 1u << 2;
inline constexpr std::uint32_t STORAGE_BINDING = 1u << 3;
inline constexpr std::uint32_t RENDER_ATTACHMENT = 1u << 4;
}  // namespace texture_usage

namespace shader_stage {
inline constexpr std::uint32_t VERTEX = 1u << 0;
inline constexpr std::uint32_t FRAGMENT = 1u << 1;
inline constexpr std::uint32_t COMPUTE = 1u << 2;
}  // namespace shader_stage

struct TextureFormatFeatures {
  std::uint32_t allowed_usages = 0;  // texture_usage bits
  bool filterable = false;
  bool blendable = false;
  bool operator==(const TextureFormatFeatures&) const = default;
};

// ---- errors ----

enum class ErrorFilter : std::uint8_t { OutOfMemory, Validation, Internal };

// One error of a device: its kind and its text. The text names the call and label on its first
// line, then "Caused by:" and the reason.
struct Error {
  ErrorFilter kind = ErrorFilter::Validation;
  std::string message;
  bool operator==(const Error&) const = default;
};
Error make_error(ErrorFilter kind, std::string_view call, std::string_view label,
                 std::string_view reason);

enum class DeviceLostReason : std::uint8_t { Unknown, Destroyed };
std::string_view lost_reason_name(DeviceLostReason reason);

// How a map or work-done callback ended.
enum class CallbackStatus : std::uint8_t { Success, Error, Aborted };
struct CallbackResult {
  CallbackStatus status = CallbackStatus::Success;
  std::string message;
  bool ok() const { return status == CallbackStatus::Success; }
};
using Callback = std::function<void(const CallbackResult&)>;

enum class MapMode : std::uint8_t { Read, Write };

struct PollType {
  bool wait = false;
  std::optional<std::uint64_t> timeout_ns;  // none: wait as long as it takes
  std::optional<std::uint64_t> submission_index;  // a wait's target; none: all submitted work
};
enum class PollStatus : std::uint8_t { QueueEmpty, WaitSucceeded, Poll };
// WrongSubmissionIndex: a wait for a submission that was never made.
enum class PollError : std::uint8_t { Timeout, Lost, WrongSubmissionIndex };

// ---- descriptors ----

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::None;
  bool force_fallback_adapter = false;
  Surface* compatible_surface = nullptr;
};

struct DeviceDescriptor {
  std::string label;
  Features required_features;
  Limits required_limits;
  // Pipeline cache data saved by an earlier run; taken only when its header names this
  // adapter's driver (pipeline_cache::fits), else the device starts with an empty cache.
  std::vector<std::byte> pipeline_cache;
};

namespace pipeline_cache {
// Whether saved cache data opens with the driver's own header for this adapter: header size
// and version, vendor and device ids and the cache UUID. Data from another driver, another
// build of it, or cut short inside its header is refused.
bool fits(std::span<const std::byte> data, const AdapterInfo& adapter);
}  // namespace pipeline_cache

struct BufferDescriptor {
  std::string label;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;  // buffer_usage bits
  bool mapped_at_creation = false;
};

enum class TextureDimension : std::uint8_t { D1, D2, D3 };

struct TextureDescriptor {
  std::string label;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth_or_array_layers = 1;  // the stock path takes 1 only
  TextureDimension dimension = TextureDimension::D2;  // the stock path takes D2 only
  std::uint32_t mip_level_count = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t usage = 0;  // texture_usage bits
  std::vector<TextureFormat> view_formats;
};

struct TextureViewDescriptor {
  std::string label;
  std::optional<TextureFormat> format;  // the texture's when none
  std::uint32_t base_mip_level = 0;
  std::optional<std::uint32_t> mip_level_count;  // the rest when none
};

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t {
  Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always
};
enum class BorderColor : std::uint8_t { TransparentBlack, OpaqueBlack, OpaqueWhite };

struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  std::optional<CompareFunction> compare;  // the stock path takes none
  std::optional<BorderColor> border_color;
};

struct QuerySetDescriptor {
  std::string label;
  std::uint32_t count = 0;  // timestamp queries
};

enum class BindingType : std::uint8_t {
  UniformBuffer, StorageBuffer, ReadOnlyStorageBuffer, Texture, Sampler
};
enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat, Uint, Sint };

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  std::uint32_t visibility = 0;  // shader_stage bits
  BindingType type = BindingType::UniformBuffer;
  bool has_dynamic_offset = false;
  std::uint64_t min_binding_size = 0;
  TextureSampleType sample_type = TextureSampleType::Float;
  bool filtering_sampler = true;
};

struct BindGroupLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

struct BindGroupEntry {
  std::uint32_t binding = 0;
  std::shared_ptr<Buffer> buffer;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;  // 0: the rest of the buffer
  std::shared_ptr<TextureView> texture_view;
  std::shared_ptr<Sampler> sampler;
};

struct BindGroupDescriptor {
  std::string label;
  std::shared_ptr<BindGroupLayout> layout;
  std::vector<BindGroupEntry> entries;
};

struct PipelineLayoutDescriptor {
  std::string label;
  std::vector<std::shared_ptr<BindGroupLayout>> bind_group_layouts;
  std::uint32_t immediate_size = 0;  // bytes of immediate data (push constants)
};

enum class ShaderStage : std::uint8_t { Vertex, Fragment, Compute };

// One compiled entry point: SPIR-V words and the GLSL they came from.
struct ShaderUnit {
  ShaderStage stage = ShaderStage::Vertex;
  std::string entry;
  std::span<const std::uint32_t> words;
  std::string_view glsl;
};

// Checks a shader gets at run time; a backend that cannot drop one keeps it.
struct ShaderRuntimeChecks {
  bool bounds_checks = true;
  bool force_loop_bounding = true;
  bool ray_query_initialization_tracking = true;
  bool task_shader_dispatch_tracking = true;
  bool mesh_shader_primitive_indices_clamp = true;
  bool integer_division_checks = true;
};

// An entry point of a precompiled library, with its workgroup size (0, 0, 0 for graphics).
struct PassthroughEntry {
  std::string name;
  std::array<std::uint32_t, 3> workgroup_size{0, 0, 0};
};

struct ShaderModuleDescriptor {
  std::string label;
  std::vector<ShaderUnit> units;
  std::vector<std::uint8_t> passthrough;  // a precompiled library; needs PassthroughShaders
  std::vector<PassthroughEntry> passthrough_entries;
  ShaderRuntimeChecks checks;
};

enum class VertexFormat : std::uint8_t {
  Float32, Float32x2, Float32x3, Float32x4, Uint32, Uint32x2, Uint32x4, Sint32,
  Unorm8x4, Uint8x4, Float16x2, Float16x4
};
enum class VertexStepMode : std::uint8_t { Vertex, Instance };

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x2;
  std::uint64_t offset = 0;
  std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  std::uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};

// An overridable constant by name, applied as a specialization constant.
struct ConstantEntry {
  std::string name;
  double value = 0.0;
};

struct VertexState {
  std::shared_ptr<ShaderModule> module;
  std::string entry_point = "main";
  std::vector<VertexBufferLayout> buffers;
  std::vector<ConstantEntry> constants;
};

enum class PrimitiveTopology : std::uint8_t {
  PointList, LineList, LineStrip, TriangleList, TriangleStrip
};
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  std::optional<IndexFormat> strip_index_format;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
};

enum class BlendFactor : std::uint8_t {
  Zero, One, Src, OneMinusSrc, SrcAlpha, OneMinusSrcAlpha, Dst, OneMinusDst, DstAlpha,
  OneMinusDstAlpha, SrcAlphaSaturated, Constant, OneMinusConstant, Src1, OneMinusSrc1,
  Src1Alpha, OneMinusSrc1Alpha
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
};

namespace color_write {
inline constexpr std::uint32_t RED = 1, GREEN = 2, BLUE = 4, ALPHA = 8, ALL = 15;
}

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;
  std::uint32_t write_mask = color_write::ALL;
};

struct FragmentState {
  std::shared_ptr<ShaderModule> module;
  std::string entry_point = "main";
  std::vector<ColorTargetState> targets;
  std::vector<ConstantEntry> constants;
};

struct RenderPipelineDescriptor {
  std::string label;
  std::shared_ptr<PipelineLayout> layout;
  VertexState vertex;
  PrimitiveState primitive;
  std::optional<FragmentState> fragment;
};

struct ComputePipelineDescriptor {
  std::string label;
  std::shared_ptr<PipelineLayout> layout;
  std::shared_ptr<ShaderModule> module;
  std::string entry_point = "main";
  std::vector<ConstantEntry> constants;
};

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};

enum class LoadOp : std::uint8_t { Load, Clear };
enum class StoreOp : std::uint8_t { Store, Discard };

struct RenderPassColorAttachment {
  std::shared_ptr<TextureView> view;
  LoadOp load = LoadOp::Clear;
  Color clear_value;
  StoreOp store = StoreOp::Store;
};

struct PassTimestampWrites {
  std::shared_ptr<QuerySet> query_set;
  std::optional<std::uint32_t> beginning_index;
  std::optional<std::uint32_t> end_index;
};

struct RenderPassDescriptor {
  std::string label;
  std::vector<RenderPassColorAttachment> color_attachments;
  std::optional<PassTimestampWrites> timestamp_writes;
};

struct ComputePassDescriptor {
  std::string label;
  std::optional<PassTimestampWrites> timestamp_writes;
};

struct CommandEncoderDescriptor {
  std::string label;
};

struct Origin3d {
  std::uint32_t x = 0, y = 0, z = 0;
};
struct Extent3d {
  std::uint32_t width = 1, height = 1, depth_or_array_layers = 1;
};

// A buffer as one side of a texture copy; rows at bytes_per_row (a multiple of 256).
struct ImageCopyBuffer {
  std::shared_ptr<Buffer> buffer;
  std::uint64_t offset = 0;
  std::optional<std::uint32_t> bytes_per_row;
  std::optional<std::uint32_t> rows_per_image;
};

struct ImageCopyTexture {
  std::shared_ptr<Texture> texture;
  std::uint32_t mip_level = 0;
  Origin3d origin;
};

// Bytes layout of host data given to Queue::write_texture.
struct TextureDataLayout {
  std::uint64_t offset = 0;
  std::optional<std::uint32_t> bytes_per_row;
  std::optional<std::uint32_t> rows_per_image;
};

inline constexpr std::uint32_t COPY_BYTES_PER_ROW_ALIGNMENT = 256;
inline constexpr std::uint64_t COPY_BUFFER_ALIGNMENT = 4;
inline constexpr std::uint64_t MAP_ALIGNMENT = 8;
inline constexpr std::uint32_t IMMEDIATE_ALIGNMENT = 4;

// ---- surfaces ----

enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync, Fifo, FifoRelaxed, Immediate, Mailbox };
enum class CompositeAlphaMode : std::uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };
std::string_view present_mode_name(PresentMode mode);
std::string_view alpha_mode_name(CompositeAlphaMode mode);

// What a surface draws into: an X11 window (display and window from the windowing library),
// an off-screen image of the configured size, or a simulated Metal layer (the native backend's).
struct SurfaceTarget {
  enum class Kind : std::uint8_t { Offscreen, Xlib, SimulatedLayer };
  Kind kind = Kind::Offscreen;
  void* display = nullptr;     // Display*
  std::uint64_t window = 0;    // Window
  void* layer = nullptr;       // platform::metal::Layer*, owned by a shared pointer
  static SurfaceTarget offscreen() { return {}; }
  static SurfaceTarget xlib(void* display, std::uint64_t window) {
    return {Kind::Xlib, display, window, nullptr};
  }
  static SurfaceTarget simulated_layer(void* layer) {
    return {Kind::SimulatedLayer, nullptr, 0, layer};
  }
};

enum class ColorSpace : std::uint8_t { Auto, Srgb, ExtendedLinearSrgb, DisplayP3, Bt2100Pq, Bt2100Hlg };
std::string_view color_space_name(ColorSpace space);

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;
  std::vector<PresentMode> present_modes;
  std::vector<CompositeAlphaMode> alpha_modes;
  std::uint32_t usages = 0;  // texture_usage bits
};

struct SurfaceConfiguration {
  std::uint32_t usage = texture_usage::RENDER_ATTACHMENT;
  TextureFormat format = TextureFormat::Bgra8Unorm;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PresentMode present_mode = PresentMode::AutoVsync;
  std::uint32_t desired_maximum_frame_latency = 2;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
  std::vector<TextureFormat> view_formats;
  ColorSpace color_space = ColorSpace::Auto;  // the stock path takes Auto and Srgb
};

enum class SurfaceStatus : std::uint8_t {
  Success, Suboptimal, Timeout, Occluded, Outdated, Lost, OutOfMemory
};
std::string_view surface_status_name(SurfaceStatus status);

// Objects by kind, for the live counters.
enum class ObjectKind : std::uint8_t {
  Instance, Adapter, Device, Queue, Buffer, Texture, TextureView, Sampler, QuerySet,
  BindGroupLayout, BindGroup, PipelineLayout, ShaderModule, RenderPipeline, ComputePipeline,
  CommandEncoder, CommandBuffer, Surface, SurfaceTexture, Count
};
// Objects of a kind alive in the process (both implementations).
std::int64_t live_objects(ObjectKind kind);
// Objects of a kind made in the process so far, valid or not.
std::uint64_t made_objects(ObjectKind kind);
// Bytes of device memory held by the process's buffers and textures (both implementations).
std::uint64_t device_memory_bytes();
// Sum over every kind.
std::int64_t live_objects_total();

}  // namespace gpu

namespace gpu {

// One shader compiled at build time (cmake's gpu_add_shaders): SPIR-V, its GLSL, and its
// Metal translation when one was asked for.
struct EmbeddedShader {
  std::string_view name;  // the file name, "triangle.vert"
  ShaderStage stage;
  std::string_view entry;
  std::span<const std::uint32_t> words;
  std::string_view glsl;
  std::string_view msl;  // "" unless translated
};

}  // namespace gpu
