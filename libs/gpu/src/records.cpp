#include <gpu/records.hpp>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace gpu {

std::string_view backend_name(Backend backend) {
  switch (backend) {
    case Backend::Noop: return "Noop";
    case Backend::Vulkan: return "Vulkan";
    case Backend::Metal: return "Metal";
    case Backend::Dx12: return "Dx12";
    case Backend::Gl: return "Gl";
  }
  return "Noop";
}

std::string_view device_type_name(DeviceType type) {
  switch (type) {
    case DeviceType::Other: return "Other";
    case DeviceType::IntegratedGpu: return "IntegratedGpu";
    case DeviceType::DiscreteGpu: return "DiscreteGpu";
    case DeviceType::VirtualGpu: return "VirtualGpu";
    case DeviceType::Cpu: return "Cpu";
  }
  return "Other";
}

std::optional<PowerPreference> power_preference_from_env() {
  const char* value = std::getenv(std::string(POWER_PREFERENCE_VARIABLE).c_str());
  if (!value) return std::nullopt;
  std::string lower;
  for (const char* p = value; *p; ++p)
    lower += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
  if (lower == "low") return PowerPreference::LowPower;
  if (lower == "high") return PowerPreference::HighPerformance;
  if (lower == "none") return PowerPreference::None;
  return std::nullopt;
}

std::string features_text(Features features) {
  static constexpr std::pair<Feature, std::string_view> names[] = {
      {Feature::DualSourceBlending, "DUAL_SOURCE_BLENDING"},
      {Feature::TimestampQuery, "TIMESTAMP_QUERY"},
      {Feature::Immediates, "IMMEDIATES"},
      {Feature::PassthroughShaders, "PASSTHROUGH_SHADERS"},
  };
  std::string out;
  for (auto [flag, name] : names) {
    if (!features.contains(flag)) continue;
    if (!out.empty()) out += " | ";
    out += name;
  }
  return out;
}

namespace {
struct LimitField {
  std::string_view name;
  std::uint64_t (*get)(const Limits&);
  bool alignment;  // smaller is stricter
};
#define GPU_LIMIT(field, align) \
  LimitField { #field, [](const Limits& l) { return static_cast<std::uint64_t>(l.field); }, align }
const LimitField limit_fields[] = {
    GPU_LIMIT(max_texture_dimension_1d, false),
    GPU_LIMIT(max_texture_dimension_2d, false),
    GPU_LIMIT(max_texture_dimension_3d, false),
    GPU_LIMIT(max_texture_array_layers, false),
    GPU_LIMIT(max_bind_groups, false),
    GPU_LIMIT(max_bindings_per_bind_group, false),
    GPU_LIMIT(max_dynamic_uniform_buffers_per_pipeline_layout, false),
    GPU_LIMIT(max_dynamic_storage_buffers_per_pipeline_layout, false),
    GPU_LIMIT(max_sampled_textures_per_shader_stage, false),
    GPU_LIMIT(max_samplers_per_shader_stage, false),
    GPU_LIMIT(max_storage_buffers_per_shader_stage, false),
    GPU_LIMIT(max_uniform_buffers_per_shader_stage, false),
    GPU_LIMIT(max_uniform_buffer_binding_size, false),
    GPU_LIMIT(max_storage_buffer_binding_size, false),
    GPU_LIMIT(min_uniform_buffer_offset_alignment, true),
    GPU_LIMIT(min_storage_buffer_offset_alignment, true),
    GPU_LIMIT(max_vertex_buffers, false),
    GPU_LIMIT(max_buffer_size, false),
    GPU_LIMIT(max_vertex_attributes, false),
    GPU_LIMIT(max_vertex_buffer_array_stride, false),
    GPU_LIMIT(max_color_attachments, false),
    GPU_LIMIT(max_compute_workgroup_storage_size, false),
    GPU_LIMIT(max_compute_invocations_per_workgroup, false),
    GPU_LIMIT(max_compute_workgroup_size_x, false),
    GPU_LIMIT(max_compute_workgroup_size_y, false),
    GPU_LIMIT(max_compute_workgroup_size_z, false),
    GPU_LIMIT(max_compute_workgroups_per_dimension, false),
    GPU_LIMIT(max_immediate_size, false),
};
#undef GPU_LIMIT
}  // namespace

std::string Limits::first_exceeding(const Limits& supported) const {
  for (const auto& f : limit_fields) {
    const auto asked = f.get(*this), offered = f.get(supported);
    if (f.alignment ? asked < offered : asked > offered)
      return fmt::format("{} {} (the adapter offers {})", f.name, asked, offered);
  }
  return {};
}

bool Limits::within(const Limits& supported) const { return first_exceeding(supported).empty(); }

namespace {
struct FormatRow {
  std::string_view name;
  std::uint8_t bytes;  // 0: none
  bool compressed;
};
// In the enum's order.
constexpr FormatRow format_rows[] = {
    {"R8Unorm", 1, false}, {"R8Snorm", 1, false}, {"R8Uint", 1, false}, {"R8Sint", 1, false},
    {"R16Uint", 2, false}, {"R16Sint", 2, false}, {"R16Float", 2, false},
    {"Rg8Unorm", 2, false}, {"Rg8Snorm", 2, false}, {"Rg8Uint", 2, false}, {"Rg8Sint", 2, false},
    {"R32Uint", 4, false}, {"R32Sint", 4, false}, {"R32Float", 4, false},
    {"Rg16Uint", 4, false}, {"Rg16Sint", 4, false}, {"Rg16Float", 4, false},
    {"Rgba8Unorm", 4, false}, {"Rgba8UnormSrgb", 4, false}, {"Rgba8Snorm", 4, false},
    {"Rgba8Uint", 4, false}, {"Rgba8Sint", 4, false},
    {"Bgra8Unorm", 4, false}, {"Bgra8UnormSrgb", 4, false}, {"Rgb10a2Unorm", 4, false},
    {"Rg11b10Ufloat", 4, false}, {"Rgb9e5Ufloat", 4, false},
    {"Rg32Uint", 8, false}, {"Rg32Sint", 8, false}, {"Rg32Float", 8, false},
    {"Rgba16Uint", 8, false}, {"Rgba16Sint", 8, false}, {"Rgba16Float", 8, false},
    {"Rgba32Uint", 16, false}, {"Rgba32Sint", 16, false}, {"Rgba32Float", 16, false},
    {"Bc1RgbaUnorm", 8, true}, {"Bc1RgbaUnormSrgb", 8, true}, {"Bc2RgbaUnorm", 16, true},
    {"Bc2RgbaUnormSrgb", 16, true}, {"Bc3RgbaUnorm", 16, true}, {"Bc3RgbaUnormSrgb", 16, true},
    {"Bc4RUnorm", 8, true}, {"Bc4RSnorm", 8, true}, {"Bc5RgUnorm", 16, true},
    {"Bc5RgSnorm", 16, true}, {"Bc6hRgbUfloat", 16, true}, {"Bc6hRgbFloat", 16, true},
    {"Bc7RgbaUnorm", 16, true}, {"Bc7RgbaUnormSrgb", 16, true},
    {"Etc2Rgb8Unorm", 8, true}, {"Etc2Rgb8UnormSrgb", 8, true}, {"Etc2Rgb8A1Unorm", 8, true},
    {"Etc2Rgb8A1UnormSrgb", 8, true}, {"Etc2Rgba8Unorm", 16, true},
    {"Etc2Rgba8UnormSrgb", 16, true}, {"EacR11Unorm", 8, true}, {"EacR11Snorm", 8, true},
    {"EacRg11Unorm", 16, true}, {"EacRg11Snorm", 16, true},
    {"Astc4x4Unorm", 16, true}, {"Astc4x4UnormSrgb", 16, true},
};
static_assert(std::size(format_rows) == static_cast<std::size_t>(TextureFormat::Astc4x4UnormSrgb) + 1);

// Linear formats with an sRGB twin right after them in the enum.
constexpr TextureFormat srgb_pairs[][2] = {
    {TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb},
    {TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb},
    {TextureFormat::Bc1RgbaUnorm, TextureFormat::Bc1RgbaUnormSrgb},
    {TextureFormat::Bc2RgbaUnorm, TextureFormat::Bc2RgbaUnormSrgb},
    {TextureFormat::Bc3RgbaUnorm, TextureFormat::Bc3RgbaUnormSrgb},
    {TextureFormat::Bc7RgbaUnorm, TextureFormat::Bc7RgbaUnormSrgb},
    {TextureFormat::Etc2Rgb8Unorm, TextureFormat::Etc2Rgb8UnormSrgb},
    {TextureFormat::Etc2Rgb8A1Unorm, TextureFormat::Etc2Rgb8A1UnormSrgb},
    {TextureFormat::Etc2Rgba8Unorm, TextureFormat::Etc2Rgba8UnormSrgb},
    {TextureFormat::Astc4x4Unorm, TextureFormat::Astc4x4UnormSrgb},
};
}  // namespace

std::string_view format_name(TextureFormat format) {
  return format_rows[static_cast<std::size_t>(format)].name;
}
std::optional<std::uint32_t> block_copy_size(TextureFormat format) {
  const auto bytes = format_rows[static_cast<std::size_t>(format)].bytes;
  if (bytes == 0) return std::nullopt;
  return bytes;
}
std::uint32_t block_dimension(TextureFormat format) {
  return format_rows[static_cast<std::size_t>(format)].compressed ? 4 : 1;
}
bool is_srgb(TextureFormat format) { return remove_srgb_suffix(format) != format; }
TextureFormat remove_srgb_suffix(TextureFormat format) {
  for (const auto& pair : srgb_pairs)
    if (pair[1] == format) return pair[0];
  return format;
}
TextureFormat add_srgb_suffix(TextureFormat format) {
  for (const auto& pair : srgb_pairs)
    if (pair[0] == format) return pair[1];
  return format;
}

Error make_error(ErrorFilter kind, std::string_view call, std::string_view label,
                 std::string_view reason) {
  std::string text = fmt::format("In {}", call);
  if (!label.empty()) text += fmt::format(", label = '{}'", label);
  text += fmt::format("\nCaused by:\n    {}", reason);
  return Error{kind, std::move(text)};
}

std::string_view lost_reason_name(DeviceLostReason reason) {
  return reason == DeviceLostReason::Destroyed ? "Destroyed" : "Unknown";
}

std::string_view present_mode_name(PresentMode mode) {
  switch (mode) {
    case PresentMode::AutoVsync: return "AutoVsync";
    case PresentMode::AutoNoVsync: return "AutoNoVsync";
    case PresentMode::Fifo: return "Fifo";
    case PresentMode::FifoRelaxed: return "FifoRelaxed";
    case PresentMode::Immediate: return "Immediate";
    case PresentMode::Mailbox: return "Mailbox";
  }
  return "AutoVsync";
}

std::string_view alpha_mode_name(CompositeAlphaMode mode) {
  switch (mode) {
    case CompositeAlphaMode::Auto: return "Auto";
    case CompositeAlphaMode::Opaque: return "Opaque";
    case CompositeAlphaMode::PreMultiplied: return "PreMultiplied";
    case CompositeAlphaMode::PostMultiplied: return "PostMultiplied";
    case CompositeAlphaMode::Inherit: return "Inherit";
  }
  return "Auto";
}

std::string_view color_space_name(ColorSpace space) {
  switch (space) {
    case ColorSpace::Auto: return "Auto";
    case ColorSpace::Srgb: return "Srgb";
    case ColorSpace::ExtendedLinearSrgb: return "ExtendedLinearSrgb";
    case ColorSpace::DisplayP3: return "DisplayP3";
    case ColorSpace::Bt2100Pq: return "Bt2100Pq";
    case ColorSpace::Bt2100Hlg: return "Bt2100Hlg";
  }
  return "Auto";
}

std::string_view surface_status_name(SurfaceStatus status) {
  switch (status) {
    case SurfaceStatus::Success: return "Success";
    case SurfaceStatus::Suboptimal: return "Suboptimal";
    case SurfaceStatus::Timeout: return "Timeout";
    case SurfaceStatus::Occluded: return "Occluded";
    case SurfaceStatus::Outdated: return "Outdated";
    case SurfaceStatus::Lost: return "Lost";
    case SurfaceStatus::OutOfMemory: return "OutOfMemory";
  }
  return "Lost";
}

namespace {
std::array<std::atomic<std::int64_t>, static_cast<std::size_t>(ObjectKind::Count)>& live_table() {
  static std::array<std::atomic<std::int64_t>, static_cast<std::size_t>(ObjectKind::Count)> table{};
  return table;
}

std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(ObjectKind::Count)>& made_table() {
  static std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(ObjectKind::Count)> table{};
  return table;
}
}  // namespace

namespace detail {
void count_live(ObjectKind kind, int delta) {
  live_table()[static_cast<std::size_t>(kind)].fetch_add(delta, std::memory_order_relaxed);
  if (delta > 0) made_table()[static_cast<std::size_t>(kind)].fetch_add(1, std::memory_order_relaxed);
}
}  // namespace detail

namespace {
std::atomic<std::int64_t>& memory_bytes() {
  static std::atomic<std::int64_t> bytes{0};
  return bytes;
}
}  // namespace

namespace detail {
void count_memory(std::int64_t delta) { memory_bytes().fetch_add(delta, std::memory_order_relaxed); }
}  // namespace detail

std::uint64_t device_memory_bytes() {
  const auto bytes = memory_bytes().load(std::memory_order_relaxed);
  return bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

std::uint64_t made_objects(ObjectKind kind) {
  return made_table()[static_cast<std::size_t>(kind)].load();
}

namespace pipeline_cache {

namespace {
std::uint32_t word_at(std::span<const std::byte> data, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, data.data() + at, sizeof v);
  return v;
}
}  // namespace

bool fits(std::span<const std::byte> data, const AdapterInfo& adapter) {
  // Vulkan's header, version one: size, version, vendor id, device id, then the 16-byte UUID.
  constexpr std::size_t HEADER = 16 + 16;
  if (data.size() < HEADER) return false;
  const std::uint32_t size = word_at(data, 0);
  if (size < HEADER || size > data.size()) return false;
  if (word_at(data, 4) != 1) return false;
  if (word_at(data, 8) != adapter.vendor || word_at(data, 12) != adapter.device) return false;
  return std::memcmp(data.data() + 16, adapter.pipeline_cache_uuid.data(), 16) == 0;
}

}  // namespace pipeline_cache

std::int64_t live_objects(ObjectKind kind) {
  return live_table()[static_cast<std::size_t>(kind)].load();
}
std::int64_t live_objects_total() {
  std::int64_t total = 0;
  for (const auto& n : live_table()) total += n.load();
  return total;
}

}  // namespace gpu
