// The recording implementation: real bytes in host memory, passes kept as a command log.
#include <gpu/recording.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <base/overloaded.hpp>
#include <base/panic.hpp>
#include <fmt/format.h>

#include "commands.hpp"
#include "offscreen.hpp"

namespace gpu::recording {
namespace {

using namespace gpu::detail;

struct RefusalRule {
  Refusal refusal;
};

class ControlImpl : public Control {
 public:
  void refuse_shader_module(Refusal r) override {
    std::lock_guard lock(mutex);
    module_refusals.push_back(std::move(r));
  }
  void refuse_pipeline(Refusal r) override {
    std::lock_guard lock(mutex);
    pipeline_refusals.push_back(std::move(r));
  }
  void lose_at_submit(std::uint32_t n) override {
    std::lock_guard lock(mutex);
    lose_submit = n;
  }
  void fail_mapping(std::uint32_t n) override {
    std::lock_guard lock(mutex);
    failing_maps.push_back(n);
  }
  void set_memory_budget(std::uint64_t bytes) override {
    std::lock_guard lock(mutex);
    budget = bytes;
  }
  void surface_answers(std::vector<SurfaceStatus> answers) override {
    std::lock_guard lock(mutex);
    answers_left.assign(answers.begin(), answers.end());
  }
  void watch_submits(std::function<void(std::uint64_t, SubmitStep)> watch) override {
    std::lock_guard lock(mutex);
    submit_watch = watch ? std::make_shared<const std::function<void(std::uint64_t, SubmitStep)>>(std::move(watch))
                         : nullptr;
  }
  // Called outside the control's lock: a watch may block its thread.
  void submit_step(std::uint64_t index, SubmitStep step) {
    std::shared_ptr<const std::function<void(std::uint64_t, SubmitStep)>> watch;
    {
      std::lock_guard lock(mutex);
      watch = submit_watch;
    }
    if (watch) (*watch)(index, step);
  }

  // A refusal for this creation, counting it.
  std::optional<Refusal> refused(std::vector<Refusal>& rules, std::uint32_t& counter,
                                 const std::string& label) {
    std::lock_guard lock(mutex);
    const auto ordinal = counter++;
    for (const auto& r : rules)
      if ((r.ordinal && *r.ordinal == ordinal) || (!r.ordinal && !r.label.empty() && r.label == label))
        return r;
    return std::nullopt;
  }
  bool next_map_fails() {
    std::lock_guard lock(mutex);
    ++maps;
    return std::ranges::find(failing_maps, maps) != failing_maps.end();
  }
  bool submit_loses() {
    std::lock_guard lock(mutex);
    return ++submits == lose_submit;
  }
  bool reserve(std::uint64_t bytes) {
    std::lock_guard lock(mutex);
    if (budget && live_bytes + bytes > *budget) return false;
    live_bytes += bytes;
    count_memory(static_cast<std::int64_t>(bytes));
    return true;
  }
  void release(std::uint64_t bytes) {
    std::lock_guard lock(mutex);
    live_bytes -= bytes;
    count_memory(-static_cast<std::int64_t>(bytes));
  }
  std::optional<SurfaceStatus> next_answer() {
    std::lock_guard lock(mutex);
    if (answers_left.empty()) return std::nullopt;
    auto a = answers_left.front();
    answers_left.erase(answers_left.begin());
    return a;
  }

  std::mutex mutex;
  std::vector<Refusal> module_refusals, pipeline_refusals;
  std::uint32_t module_count = 0, pipeline_count = 0;
  std::uint32_t lose_submit = 0, submits = 0;
  std::vector<std::uint32_t> failing_maps;
  std::uint32_t maps = 0;
  std::optional<std::uint64_t> budget;
  std::uint64_t live_bytes = 0;
  std::vector<SurfaceStatus> answers_left;
  std::shared_ptr<const std::function<void(std::uint64_t, SubmitStep)>> submit_watch;
};

// Bytes held against the budget for as long as the object lives.
struct Reservation {
  std::shared_ptr<ControlImpl> control;
  std::uint64_t bytes = 0;
  ~Reservation() {
    if (control) control->release(bytes);
  }
};

class RecBuffer : public BufferBase {
 public:
  RecBuffer(std::shared_ptr<DeviceBase> device, const BufferDescriptor& d, std::shared_ptr<ControlImpl> control)
      : BufferBase(std::move(device), d, true), bytes(d.size), reservation{std::move(control), d.size} {}
  std::byte* host_memory() override { return bytes.data(); }
  bool mapping_fails() override { return reservation.control->next_map_fails(); }
  std::vector<std::byte> bytes;
  Reservation reservation;
};

// The texels of one mip. Memory is taken at the first read or write, and a clear only notes its
// texel until then: a cleared frame that nobody reads costs no pass over its bytes.
class MipImage {
 public:
  explicit MipImage(std::size_t size) : size_(size) {}
  std::byte* data() {
    if (bytes_.size() != size_) bytes_.assign(size_, std::byte{0});
    if (!fill_.empty()) {
      repeat_texel(fill_);
      fill_.clear();
    }
    return bytes_.data();
  }
  void clear(std::vector<std::byte> texel) { fill_ = std::move(texel); }

 private:
  // Whole texels only, as a pass writes them; doubling copies keep it one sweep.
  void repeat_texel(const std::vector<std::byte>& texel) {
    const std::size_t n = texel.size();
    if (n == 0 || size_ < n) return;
    const std::size_t whole = size_ / n * n;
    std::memcpy(bytes_.data(), texel.data(), n);
    for (std::size_t done = n; done < whole;) {
      const std::size_t step = std::min(done, whole - done);
      std::memcpy(bytes_.data() + done, bytes_.data(), step);
      done += step;
    }
  }
  std::size_t size_ = 0;
  std::vector<std::byte> bytes_;
  std::vector<std::byte> fill_;
};

class RecTexture : public TextureBase {
 public:
  RecTexture(std::shared_ptr<DeviceBase> device, const TextureDescriptor& d, std::shared_ptr<ControlImpl> control)
      : TextureBase(std::move(device), d, true), reservation{std::move(control), texture_bytes(d)} {
    for (std::uint32_t mip = 0; mip < d.mip_level_count; ++mip)
      mips.emplace_back(std::size_t(row_bytes(mip)) * block_rows(mip));
  }
  std::uint64_t row_bytes(std::uint32_t mip) const {
    const auto block = block_dimension(descriptor_.format);
    return std::uint64_t((mip_width(mip) + block - 1) / block) * block_copy_size(descriptor_.format).value_or(4);
  }
  std::uint32_t block_rows(std::uint32_t mip) const {
    const auto block = block_dimension(descriptor_.format);
    return (mip_height(mip) + block - 1) / block;
  }
  std::vector<MipImage> mips;
  Reservation reservation;
};

class RecQuerySet : public QuerySetBase {
 public:
  explicit RecQuerySet(const QuerySetDescriptor& d) : QuerySetBase(d, true), values(d.count) {}
  std::vector<std::uint64_t> values;
};

template <class T>
std::string name_of(const T& object) {
  return fmt::format("'{}'", object.label());
}

std::uint16_t half_from_float(float f) {
  std::uint32_t x;
  std::memcpy(&x, &f, 4);
  const std::uint32_t sign = (x >> 16) & 0x8000u;
  const int exp = int((x >> 23) & 0xff) - 127 + 15;
  std::uint32_t mant = x & 0x7fffffu;
  if (exp <= 0) return static_cast<std::uint16_t>(sign);
  if (exp >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
  std::uint32_t h = sign | (std::uint32_t(exp) << 10) | (mant >> 13);
  if ((mant & 0x1fffu) > 0x1000u || ((mant & 0x1fffu) == 0x1000u && (h & 1))) ++h;
  return static_cast<std::uint16_t>(h);
}

std::uint8_t unorm8(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return static_cast<std::uint8_t>(std::lround(v * 255.0));
}
double srgb_encode(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// One texel of a clear colour; zeros for formats the log does not model.
std::vector<std::byte> encode_texel(TextureFormat format, const Color& c) {
  std::vector<std::byte> out(block_copy_size(format).value_or(4));
  auto put8 = [&](std::initializer_list<double> values) {
    std::size_t i = 0;
    for (double v : values) out[i++] = std::byte{unorm8(v)};
  };
  switch (format) {
    case TextureFormat::R8Unorm: put8({c.r}); break;
    case TextureFormat::Rg8Unorm: put8({c.r, c.g}); break;
    case TextureFormat::Rgba8Unorm: put8({c.r, c.g, c.b, c.a}); break;
    case TextureFormat::Bgra8Unorm: put8({c.b, c.g, c.r, c.a}); break;
    case TextureFormat::Rgba8UnormSrgb:
      put8({srgb_encode(c.r), srgb_encode(c.g), srgb_encode(c.b), c.a});
      break;
    case TextureFormat::Bgra8UnormSrgb:
      put8({srgb_encode(c.b), srgb_encode(c.g), srgb_encode(c.r), c.a});
      break;
    case TextureFormat::Rgba16Float: {
      const std::uint16_t h[4] = {half_from_float(float(c.r)), half_from_float(float(c.g)),
                                  half_from_float(float(c.b)), half_from_float(float(c.a))};
      std::memcpy(out.data(), h, 8);
      break;
    }
    case TextureFormat::R32Float: {
      const float f = float(c.r);
      std::memcpy(out.data(), &f, 4);
      break;
    }
    case TextureFormat::Rgba32Float: {
      const float f[4] = {float(c.r), float(c.g), float(c.b), float(c.a)};
      std::memcpy(out.data(), f, 16);
      break;
    }
    default: break;
  }
  return out;
}

class RecDevice;

class RecAdapter : public Adapter {
 public:
  RecAdapter(AdapterScript script, std::shared_ptr<ControlImpl> control)
      : script(std::move(script)), control(std::move(control)) {}
  AdapterInfo info() const override { return script.info; }
  Features features() const override { return script.features; }
  Limits limits() const override { return script.limits; }
  TextureFormatFeatures texture_format_features(TextureFormat format) const override {
    TextureFormatFeatures f;
    f.allowed_usages = texture_usage::COPY_SRC | texture_usage::COPY_DST | texture_usage::TEXTURE_BINDING;
    if (block_dimension(format) == 1) f.allowed_usages |= texture_usage::RENDER_ATTACHMENT;
    f.filterable = true;
    f.blendable = block_dimension(format) == 1;
    return f;
  }
  bool is_surface_supported(const Surface&) const override { return script.supports_surfaces; }
  std::expected<std::shared_ptr<Device>, std::string> request_device(const DeviceDescriptor& d) override;

  LiveToken token{ObjectKind::Adapter};
  AdapterScript script;
  std::shared_ptr<ControlImpl> control;
  bool auto_complete = true;
};

class RecDevice : public DeviceBase {
 public:
  RecDevice(DeviceDescriptor d, AdapterInfo info, std::shared_ptr<ControlImpl> control, bool auto_complete)
      : DeviceBase(std::move(d), std::move(info)), control_(std::move(control)), auto_complete_(auto_complete) {
    // Like a driver: saved data that fits is kept and handed back, anything else gives way to
    // a bare header.
    const auto& info_now = adapter_info();
    if (pipeline_cache::fits(descriptor_.pipeline_cache, info_now)) {
      cache_ = std::move(descriptor_.pipeline_cache);
    } else {
      cache_.assign(32, std::byte{0});
      const std::uint32_t words[] = {32, 1, info_now.vendor, info_now.device};
      std::memcpy(cache_.data(), words, sizeof words);
      std::memcpy(cache_.data() + 16, info_now.pipeline_cache_uuid.data(), 16);
    }
    descriptor_.pipeline_cache.clear();
  }

  std::vector<std::byte> pipeline_cache_data() const override { return cache_; }

  Made<BufferBase> backend_buffer(const BufferDescriptor& d) override {
    if (!control_->reserve(d.size))
      return std::unexpected(make_error(ErrorFilter::OutOfMemory, "Device::create_buffer", d.label,
                                        fmt::format("{} bytes are beyond the memory budget", d.size)));
    return std::make_shared<RecBuffer>(self(), d, control_);
  }
  Made<TextureBase> backend_texture(const TextureDescriptor& d) override {
    if (!control_->reserve(texture_bytes(d)))
      return std::unexpected(make_error(ErrorFilter::OutOfMemory, "Device::create_texture", d.label,
                                        fmt::format("{} bytes are beyond the memory budget", texture_bytes(d))));
    return std::make_shared<RecTexture>(self(), d, control_);
  }
  Made<TextureViewBase> backend_view(std::shared_ptr<TextureBase> t, const TextureViewDescriptor& d) override {
    return std::make_shared<TextureViewBase>(std::move(t), d, true);
  }
  Made<SamplerBase> backend_sampler(const SamplerDescriptor& d) override {
    return std::make_shared<SamplerBase>(d, true);
  }
  Made<QuerySetBase> backend_query_set(const QuerySetDescriptor& d) override {
    return std::make_shared<RecQuerySet>(d);
  }
  Made<BindGroupLayoutBase> backend_bind_group_layout(const BindGroupLayoutDescriptor& d) override {
    return std::make_shared<BindGroupLayoutBase>(d, true);
  }
  Made<BindGroupBase> backend_bind_group(const BindGroupDescriptor& d) override {
    return std::make_shared<BindGroupBase>(d, true);
  }
  Made<PipelineLayoutBase> backend_pipeline_layout(const PipelineLayoutDescriptor& d) override {
    return std::make_shared<PipelineLayoutBase>(d, true);
  }
  Made<ShaderModuleBase> backend_shader_module(const ShaderModuleDescriptor& d) override {
    if (auto r = control_->refused(control_->module_refusals, control_->module_count, d.label))
      return std::unexpected(make_error(r->kind, "Device::create_shader_module", d.label, r->reason));
    return std::make_shared<ShaderModuleBase>(d, true);
  }
  Made<RenderPipelineBase> backend_render_pipeline(const RenderPipelineDescriptor& d) override {
    if (auto r = control_->refused(control_->pipeline_refusals, control_->pipeline_count, d.label))
      return std::unexpected(make_error(r->kind, "Device::create_render_pipeline", d.label, r->reason));
    return std::make_shared<RenderPipelineBase>(d, true);
  }
  Made<ComputePipelineBase> backend_compute_pipeline(const ComputePipelineDescriptor& d) override {
    if (auto r = control_->refused(control_->pipeline_refusals, control_->pipeline_count, d.label))
      return std::unexpected(make_error(r->kind, "Device::create_compute_pipeline", d.label, r->reason));
    return std::make_shared<ComputePipelineBase>(d, true);
  }

  std::optional<std::string> backend_submit(std::span<const std::shared_ptr<CommandBufferImpl>> buffers,
                                            SubmissionIndex index) override {
    control_->submit_step(index, SubmitStep::Taken);
    if (control_->submit_loses()) {
      lose(DeviceLostReason::Unknown, fmt::format("the device was lost at submission {}", index), true);
      return std::nullopt;
    }
    for (const auto& b : buffers)
      for (const auto& c : b->commands) execute(c);
    std::lock_guard lock(mutex_);
    in_flight_.emplace_back(index, std::vector<std::shared_ptr<CommandBufferImpl>>(buffers.begin(), buffers.end()));
    if (auto_complete_) completed_ = index;
    return std::nullopt;
  }
  std::optional<std::string> backend_write_buffer(BufferBase& buffer, std::uint64_t offset,
                                                  std::span<const std::byte> data, SubmissionIndex index) override {
    auto& b = static_cast<RecBuffer&>(buffer);
    std::memcpy(b.bytes.data() + offset, data.data(), data.size());
    log(fmt::format("write_buffer {} {} bytes at {}", name_of(b), data.size(), offset));
    written(index);
    return std::nullopt;
  }
  std::optional<std::string> backend_write_texture(const ImageCopyTexture& dst, std::span<const std::byte> data,
                                                   const TextureDataLayout& layout, const Extent3d& size,
                                                   SubmissionIndex index) override {
    auto& t = static_cast<RecTexture&>(*dst.texture);
    copy_rows(data.data() + layout.offset, *layout.bytes_per_row, t, dst.mip_level, dst.origin, size, true);
    log(fmt::format("write_texture {} mip {} {}x{}", name_of(t), dst.mip_level, size.width, size.height));
    written(index);
    return std::nullopt;
  }
  void written(SubmissionIndex index) {
    std::lock_guard lock(mutex_);
    if (auto_complete_) completed_ = index;
  }
  std::expected<SubmissionIndex, PollError> backend_wait(SubmissionIndex target, bool wait,
                                                         std::optional<std::uint64_t>) override {
    std::lock_guard lock(mutex_);
    if (wait && completed_ < target) return std::unexpected(PollError::Timeout);
    return completed_;
  }
  void backend_release(SubmissionIndex finished) override {
    std::vector<std::vector<std::shared_ptr<CommandBufferImpl>>> dropped;
    {
      std::lock_guard lock(mutex_);
      while (!in_flight_.empty() && (in_flight_.front().first <= finished || is_lost())) {
        dropped.push_back(std::move(in_flight_.front().second));
        in_flight_.pop_front();
      }
    }
  }
  float backend_timestamp_period() const override { return 1.0f; }
  void backend_submitted(SubmissionIndex index) override { control_->submit_step(index, SubmitStep::Returned); }

  void complete(std::optional<SubmissionIndex> up_to) {
    std::lock_guard lock(mutex_);
    completed_ = std::max(completed_, std::min(up_to.value_or(~0ull), last_submitted()));
  }
  std::vector<std::string> command_log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  void log(std::string line) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(line));
  }

  // Rows between host bytes (at `pitch`) and a texture region, either way.
  static void copy_rows(const std::byte* src_or_null, std::uint32_t pitch, RecTexture& t, std::uint32_t mip,
                        Origin3d origin, const Extent3d& size, bool into_texture, std::byte* out = nullptr) {
    const auto block = block_dimension(t.format());
    const auto texel = block_copy_size(t.format()).value_or(4);
    const auto rows = (size.height + block - 1) / block;
    const auto row = std::size_t((size.width + block - 1) / block) * texel;
    // An empty region may come with empty host bytes, whose pointer is null.
    if (rows == 0 || row == 0) return;
    std::byte* const image = t.mips[mip].data();
    const auto image_pitch = t.row_bytes(mip);
    for (std::uint32_t r = 0; r < rows; ++r) {
      std::byte* texture_row = image + (origin.y / block + r) * image_pitch + (origin.x / block) * texel;
      if (into_texture) std::memcpy(texture_row, src_or_null + std::size_t(r) * pitch, row);
      else std::memcpy(out + std::size_t(r) * pitch, texture_row, row);
    }
  }

  void execute(const Command& command) {
    std::visit(base::Overloaded{
        [&](const CopyBufferToBufferCmd& c) {
          auto& s = static_cast<RecBuffer&>(*c.source);
          auto& d = static_cast<RecBuffer&>(*c.destination);
          // Empty operations touch nothing: an empty buffer's bytes have no address.
          if (c.size) std::memcpy(d.bytes.data() + c.destination_offset, s.bytes.data() + c.source_offset, c.size);
          log(fmt::format("copy_buffer_to_buffer {} {} -> {} {}, {} bytes", name_of(s), c.source_offset,
                          name_of(d), c.destination_offset, c.size));
        },
        [&](const CopyBufferToTextureCmd& c) {
          auto& s = static_cast<RecBuffer&>(*c.source.buffer);
          auto& t = static_cast<RecTexture&>(*c.destination.texture);
          copy_rows(s.bytes.data() + c.source.offset, c.source.bytes_per_row, t, c.destination.mip_level,
                    c.destination.origin, c.size, true);
          log(fmt::format("copy_buffer_to_texture {} -> {} mip {} {}x{}", name_of(s), name_of(t),
                          c.destination.mip_level, c.size.width, c.size.height));
        },
        [&](const CopyTextureToBufferCmd& c) {
          auto& t = static_cast<RecTexture&>(*c.source.texture);
          auto& d = static_cast<RecBuffer&>(*c.destination.buffer);
          copy_rows(nullptr, c.destination.bytes_per_row, t, c.source.mip_level, c.source.origin, c.size, false,
                    d.bytes.data() + c.destination.offset);
          log(fmt::format("copy_texture_to_buffer {} mip {} -> {} {}x{}", name_of(t), c.source.mip_level,
                          name_of(d), c.size.width, c.size.height));
        },
        [&](const CopyTextureToTextureCmd& c) {
          auto& s = static_cast<RecTexture&>(*c.source.texture);
          auto& d = static_cast<RecTexture&>(*c.destination.texture);
          const auto texel = block_copy_size(s.format()).value_or(4);
          std::vector<std::byte> staging(std::size_t(c.size.width) * c.size.height * texel);
          const auto pitch = c.size.width * texel;
          copy_rows(nullptr, pitch, s, c.source.mip_level, c.source.origin, c.size, false, staging.data());
          copy_rows(staging.data(), pitch, d, c.destination.mip_level, c.destination.origin, c.size, true);
          log(fmt::format("copy_texture_to_texture {} -> {} {}x{}", name_of(s), name_of(d), c.size.width,
                          c.size.height));
        },
        [&](const ClearBufferCmd& c) {
          auto& b = static_cast<RecBuffer&>(*c.buffer);
          if (c.size) std::memset(b.bytes.data() + c.offset, 0, c.size);
          log(fmt::format("clear_buffer {} {} bytes at {}", name_of(b), c.size, c.offset));
        },
        [&](const ResolveQuerySetCmd& c) {
          auto& q = static_cast<RecQuerySet&>(*c.query_set);
          auto& b = static_cast<RecBuffer&>(*c.destination);
          if (c.count) std::memcpy(b.bytes.data() + c.offset, q.values.data() + c.first, std::size_t(c.count) * 8);
          log(fmt::format("resolve_query_set {} {}..{} -> {}", name_of(q), c.first, c.first + c.count, name_of(b)));
        },
        [&](const RenderPassCmd& pass) { run_render_pass(pass); },
        [&](const ComputePassCmd& pass) {
          log(fmt::format("compute pass '{}'", pass.label));
          stamp(pass.timestamps, true);
          for (const auto& c : pass.commands)
            std::visit(base::Overloaded{
                [&](const SetComputePipelineCmd& s) { log(fmt::format("  set_pipeline {}", name_of(*s.pipeline))); },
                [&](const SetBindGroupCmd& s) { log(fmt::format("  set_bind_group {} {}", s.index, name_of(*s.group))); },
                [&](const SetImmediatesCmd& s) { log(fmt::format("  set_immediates {} bytes at {}", s.data.size(), s.offset)); },
                [&](const DispatchCmd& s) { log(fmt::format("  dispatch {} {} {}", s.x, s.y, s.z)); },
            }, c);
          stamp(pass.timestamps, false);
        },
    }, command);
  }

  void stamp(const std::optional<TimestampsRecord>& t, bool beginning) {
    if (!t) return;
    const auto index = beginning ? t->beginning : t->end;
    if (!index) return;
    static_cast<RecQuerySet&>(*t->query_set).values[*index] = ++ticks_;
  }

  void run_render_pass(const RenderPassCmd& pass) {
    log(fmt::format("render pass '{}' {}x{}", pass.label, pass.width, pass.height));
    stamp(pass.timestamps, true);
    for (const auto& a : pass.attachments) {
      auto& view = *a.view;
      auto& t = static_cast<RecTexture&>(view.base());
      if (a.load == LoadOp::Clear) {
        t.mips[view.descriptor().base_mip_level].clear(encode_texel(view.format(), a.clear_value));
        log(fmt::format("  clear {} to ({}, {}, {}, {})", name_of(t), a.clear_value.r, a.clear_value.g,
                        a.clear_value.b, a.clear_value.a));
      } else {
        log(fmt::format("  load {}", name_of(t)));
      }
    }
    for (const auto& c : pass.commands)
      std::visit(base::Overloaded{
          [&](const SetRenderPipelineCmd& s) { log(fmt::format("  set_pipeline {}", name_of(*s.pipeline))); },
          [&](const SetBindGroupCmd& s) {
            std::string offsets;
            for (auto o : s.offsets) offsets += fmt::format(" {}", o);
            log(fmt::format("  set_bind_group {} {}{}", s.index, name_of(*s.group), offsets));
          },
          [&](const SetVertexBufferCmd& s) { log(fmt::format("  set_vertex_buffer {} {} {}", s.slot, name_of(*s.buffer), s.offset)); },
          [&](const SetIndexBufferCmd& s) { log(fmt::format("  set_index_buffer {} {}", name_of(*s.buffer), s.offset)); },
          [&](const SetViewportCmd& s) { log(fmt::format("  set_viewport {} {} {} {}", s.x, s.y, s.width, s.height)); },
          [&](const SetScissorCmd& s) { log(fmt::format("  set_scissor_rect {} {} {} {}", s.x, s.y, s.width, s.height)); },
          [&](const SetBlendConstantCmd&) { log("  set_blend_constant"); },
          [&](const ClearRectCmd& s) { log(fmt::format("  clear_rect {} {} {} {}", s.x, s.y, s.width, s.height)); },
          [&](const SetImmediatesCmd& s) { log(fmt::format("  set_immediates {} bytes at {}", s.data.size(), s.offset)); },
          [&](const DrawCmd& s) {
            log(fmt::format("  draw {} {} {} {}", s.vertex_count, s.instance_count, s.first_vertex, s.first_instance));
          },
          [&](const DrawIndexedCmd& s) {
            log(fmt::format("  draw_indexed {} {} {} {} {}", s.index_count, s.instance_count, s.first_index,
                            s.base_vertex, s.first_instance));
          },
      }, c);
    stamp(pass.timestamps, false);
  }

  std::shared_ptr<ControlImpl> control_;
  bool auto_complete_;
  mutable std::mutex mutex_;
  std::deque<std::pair<SubmissionIndex, std::vector<std::shared_ptr<CommandBufferImpl>>>> in_flight_;
  SubmissionIndex completed_ = 0;
  std::vector<std::string> log_;
  std::uint64_t ticks_ = 1000;
  std::vector<std::byte> cache_;
};

std::expected<std::shared_ptr<Device>, std::string> RecAdapter::request_device(const DeviceDescriptor& d) {
  if (script.refuse_device) return std::unexpected(*script.refuse_device);
  if (!script.features.contains(d.required_features))
    return std::unexpected(fmt::format("{} offers no {}", script.info.name,
                                       features_text(d.required_features.without(script.features))));
  if (auto over = d.required_limits.first_exceeding(script.limits); !over.empty())
    return std::unexpected(fmt::format("{} cannot meet the limit {}", script.info.name, over));
  return std::make_shared<RecDevice>(d, script.info, control, auto_complete);
}

class RecInstance : public Instance, public std::enable_shared_from_this<RecInstance> {
 public:
  RecInstance(Script script, std::shared_ptr<ControlImpl> control) : script_(std::move(script)), control_(std::move(control)) {}

  std::vector<std::shared_ptr<Adapter>> enumerate_adapters() override {
    std::vector<std::shared_ptr<Adapter>> out;
    for (const auto& s : script_.adapters) {
      auto a = std::make_shared<RecAdapter>(s, control_);
      a->auto_complete = script_.auto_complete;
      out.push_back(std::move(a));
    }
    return out;
  }

  std::expected<std::shared_ptr<Adapter>, std::string> request_adapter(const RequestAdapterOptions& o) override {
    std::vector<std::shared_ptr<Adapter>> fitting;
    for (auto& a : enumerate_adapters()) {
      if (o.force_fallback_adapter && a->info().device_type != DeviceType::Cpu) continue;
      if (o.compatible_surface && !a->is_surface_supported(*o.compatible_surface)) continue;
      fitting.push_back(std::move(a));
    }
    if (fitting.empty()) return std::unexpected(std::string("no adapter fits the request"));
    const auto wanted = o.power_preference == PowerPreference::HighPerformance ? DeviceType::DiscreteGpu
                        : o.power_preference == PowerPreference::LowPower       ? DeviceType::IntegratedGpu
                                                                                 : DeviceType::Other;
    if (o.power_preference != PowerPreference::None)
      for (auto& a : fitting)
        if (a->info().device_type == wanted) return a;
    return fitting.front();
  }

  std::expected<std::shared_ptr<Surface>, std::string> create_surface(const SurfaceTarget& target) override {
    if (target.kind != SurfaceTarget::Kind::Offscreen)
      return std::unexpected(std::string("the recording implementation has off-screen surfaces only"));
    auto adapters = script_.adapters;
    auto control = control_;
    return std::make_shared<OffscreenSurface>(
        [adapters](const AdapterInfo& info) {
          SurfaceCapabilities caps;
          for (const auto& a : adapters) {
            if (a.info != info || !a.supports_surfaces) continue;
            caps.formats = a.surface_formats;
            caps.alpha_modes = a.alpha_modes;
            caps.present_modes = {PresentMode::Fifo, PresentMode::Immediate};
            caps.usages = texture_usage::RENDER_ATTACHMENT | texture_usage::COPY_SRC | texture_usage::COPY_DST |
                          texture_usage::TEXTURE_BINDING;
            break;
          }
          return caps;
        },
        [control] { return control->next_answer(); });
  }

 private:
  LiveToken token_{ObjectKind::Instance};
  Script script_;
  std::shared_ptr<ControlImpl> control_;
};

RecDevice& rec(Device& device) {
  auto* d = dynamic_cast<RecDevice*>(&device);
  if (!d) base::panic("gpu::recording: the device is not a recording device");
  return *d;
}

}  // namespace

Recording create(Script script) {
  auto control = std::make_shared<ControlImpl>();
  return {std::make_shared<RecInstance>(std::move(script), control), control};
}

void lose_device(Device& device, std::string message) {
  rec(device).lose(DeviceLostReason::Unknown, std::move(message), true);
}

void raise_error(Device& device, Error error) { rec(device).report(std::move(error)); }

void complete_work(Device& device, std::optional<std::uint64_t> up_to) { rec(device).complete(up_to); }

std::vector<std::string> command_log(const Device& device) {
  return rec(const_cast<Device&>(device)).command_log();
}

}  // namespace gpu::recording
