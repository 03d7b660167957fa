// The simulated Metal's libraries, pipeline states and render and compute encoders. Draws and
// dispatches only enter the command log; a pass's clears run when its command buffer executes.
#include "machine.hpp"

#include <base/panic.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <cctype>

namespace platform::metal {

using detail::Kind;

namespace {

constexpr std::string_view MAGIC = "MTLB";
constexpr std::size_t HEADER = 28;  // magic, 12 bytes, total size, function count

std::uint64_t read_le(std::span<const std::byte> bytes, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t(std::to_integer<std::uint8_t>(bytes[at + i])) << (8 * i);
  return v;
}

void write_le(std::vector<std::byte>& out, std::uint64_t v, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(std::byte(static_cast<std::uint8_t>(v >> (8 * i))));
}

std::string hex(std::span<const std::byte> bytes) {
  std::string out;
  for (auto b : bytes) out += fmt::format("{:02x}", std::to_integer<unsigned>(b));
  return out;
}

std::string buffer_text(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset);

std::uint8_t unorm8(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
double to_srgb(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}
std::uint16_t half(float f) {
  const auto bits = std::bit_cast<std::uint32_t>(f);
  const std::uint32_t sign = (bits >> 16) & 0x8000;
  const int exp = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  std::uint32_t mant = bits & 0x7FFFFF;
  if (exp <= 0) return static_cast<std::uint16_t>(sign);
  if (exp >= 31) return static_cast<std::uint16_t>(sign | 0x7C00);
  return static_cast<std::uint16_t>(sign | (std::uint32_t(exp) << 10) | (mant >> 13));
}

// The texel bytes of a clear colour in a pixel format.
std::vector<std::byte> clear_texel(PixelFormat format, const ClearColor& c) {
  std::vector<std::byte> out;
  auto put8 = [&](std::uint8_t v) { out.push_back(std::byte(v)); };
  auto put_f32 = [&](double v) { write_le(out, std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4); };
  auto put_f16 = [&](double v) { write_le(out, half(static_cast<float>(v)), 2); };
  switch (format) {
    case 10: put8(unorm8(c.red)); break;
    case 30: put8(unorm8(c.red)); put8(unorm8(c.green)); break;
    case 70: put8(unorm8(c.red)); put8(unorm8(c.green)); put8(unorm8(c.blue)); put8(unorm8(c.alpha)); break;
    case 71: put8(unorm8(to_srgb(c.red))); put8(unorm8(to_srgb(c.green))); put8(unorm8(to_srgb(c.blue))); put8(unorm8(c.alpha)); break;
    case 80: put8(unorm8(c.blue)); put8(unorm8(c.green)); put8(unorm8(c.red)); put8(unorm8(c.alpha)); break;
    case 81: put8(unorm8(to_srgb(c.blue))); put8(unorm8(to_srgb(c.green))); put8(unorm8(to_srgb(c.red))); put8(unorm8(c.alpha)); break;
    case 55: put_f32(c.red); break;
    case 115: put_f16(c.red); put_f16(c.green); put_f16(c.blue); put_f16(c.alpha); break;
    case 125: put_f32(c.red); put_f32(c.green); put_f32(c.blue); put_f32(c.alpha); break;
    default: base::panic(fmt::format("the simulated Metal cannot clear pixel format {}", format));
  }
  return out;
}

}  // namespace

// ---- libraries ----

std::shared_ptr<Function> Library::new_function_with_name(std::string_view name) const {
  if (std::ranges::find(names_, name) == names_.end()) return nullptr;
  return std::make_shared<Function>(std::string(name));
}

std::shared_ptr<DispatchData> dispatch_data_create(std::span<const std::byte> bytes) {
  if (bytes.empty()) return nullptr;
  return std::make_shared<DispatchData>(bytes);
}

std::shared_ptr<Library> Device::new_library_with_source(const std::string& source, const CompileOptions& options,
                                                         std::string* error) {
  if (source.find("#error") != std::string::npos || source.empty()) {
    if (error) *error = "program_source: error: the source does not compile";
    return nullptr;
  }
  if (!machine_->made(Kind::Library)) {
    if (error) *error = "the device refused the library";
    return nullptr;
  }
  auto names = platform::sim::metal::msl_functions(source);
  machine_->note(fmt::format("newLibraryWithSource language {:#x} functions {}", options.language_version,
                             fmt::join(names, " ")));
  return std::shared_ptr<Library>(new Library(std::move(names)), [m = machine_](Library* l) {
    m->count(Kind::Library, -1);
    delete l;
  });
}

std::shared_ptr<Library> Device::new_library_with_data(const DispatchData& data, std::string* error) {
  const auto bytes = data.bytes();
  auto fail = [&](std::string why) -> std::shared_ptr<Library> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (bytes.size() < HEADER || std::memcmp(bytes.data(), MAGIC.data(), MAGIC.size()) != 0)
    return fail("Invalid library file");
  if (read_le(bytes, 16, 8) != bytes.size())
    return fail(fmt::format("Invalid library file: it says {} bytes and has {}", read_le(bytes, 16, 8), bytes.size()));
  const auto count = read_le(bytes, 24, 4);
  std::vector<std::string> names;
  std::size_t at = HEADER;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + 4 > bytes.size()) return fail("Invalid library file: a truncated function table");
    const auto length = read_le(bytes, at, 4);
    at += 4;
    if (length > bytes.size() - at) return fail("Invalid library file: a truncated function table");
    names.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
  }
  if (!machine_->made(Kind::Library)) return fail("the device refused the library");
  machine_->note(fmt::format("newLibraryWithData functions {}", names.size()));
  return std::shared_ptr<Library>(new Library(std::move(names)), [m = machine_](Library* l) {
    m->count(Kind::Library, -1);
    delete l;
  });
}

std::shared_ptr<RenderPipelineState> Device::new_render_pipeline_state(const RenderPipelineDescriptor& d,
                                                                       std::string* error) {
  if (!d.vertex_function) {
    if (error) *error = "No vertex function was set";
    return nullptr;
  }
  if (!machine_->made(Kind::RenderPipelineState)) {
    if (error) *error = "the device refused the pipeline state";
    return nullptr;
  }
  const auto id = machine_->id();
  std::string targets;
  for (std::size_t i = 0; i < d.color_attachments.size(); ++i) {
    const auto& c = d.color_attachments[i];
    if (c.pixel_format == PIXEL_FORMAT_INVALID) continue;
    targets += fmt::format(" color {} format {} mask {}", i, c.pixel_format, c.write_mask);
    if (c.blending)
      targets += fmt::format(" blend {} {} {} {} {} {}", c.rgb_operation, c.source_rgb, c.destination_rgb,
                             c.alpha_operation, c.source_alpha, c.destination_alpha);
  }
  std::string vertex;
  if (d.vertex_descriptor) {
    for (const auto& [index, l] : d.vertex_descriptor->layouts)
      vertex += fmt::format(" layout {} stride {} step {} rate {}", index, l.stride,
                            static_cast<std::uint32_t>(l.step_function), l.step_rate);
    for (const auto& [location, a] : d.vertex_descriptor->attributes)
      vertex += fmt::format(" attribute {} format {} offset {} buffer {}", location, a.format, a.offset, a.buffer_index);
  }
  machine_->note(fmt::format("newRenderPipelineState {} vertex {} fragment {} topology {} samples {}{}{}", id,
                             d.vertex_function->name(), d.fragment_function ? d.fragment_function->name() : "nil",
                             d.input_primitive_topology, d.raster_sample_count, targets, vertex));
  return std::shared_ptr<RenderPipelineState>(new RenderPipelineState(d, id), [m = machine_](RenderPipelineState* s) {
    m->count(Kind::RenderPipelineState, -1);
    delete s;
  });
}

std::shared_ptr<ComputePipelineState> Device::new_compute_pipeline_state(const ComputePipelineDescriptor& d,
                                                                         std::string* error) {
  if (!d.compute_function) {
    if (error) *error = "No compute function was set";
    return nullptr;
  }
  if (!machine_->made(Kind::ComputePipelineState)) {
    if (error) *error = "the device refused the pipeline state";
    return nullptr;
  }
  const auto id = machine_->id();
  machine_->note(fmt::format("newComputePipelineState {} function {}", id, d.compute_function->name()));
  return std::shared_ptr<ComputePipelineState>(new ComputePipelineState(d.compute_function, id),
                                               [m = machine_](ComputePipelineState* s) {
                                                 m->count(Kind::ComputePipelineState, -1);
                                                 delete s;
                                               });
}

// ---- pass encoders ----

namespace {

std::string buffer_text(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset) {
  if (!buffer) return "nil";
  return fmt::format("{} offset {}", buffer->id(), offset);
}

std::string texture_text(const std::shared_ptr<Texture>& texture) {
  return texture ? fmt::format("{}", texture->id()) : "nil";
}

std::string samples_text(const std::optional<SampleBufferAttachment>& s, std::size_t n) {
  if (!s) return "";
  std::string out = " samples";
  for (std::size_t i = 0; i < n; ++i)
    out += s->indices[i] == COUNTER_DONT_SAMPLE ? std::string(" -") : fmt::format(" {}", s->indices[i]);
  return out;
}

}  // namespace

std::shared_ptr<RenderCommandEncoder> CommandBuffer::render_command_encoder(const RenderPassDescriptor& d) {
  auto& m = *work_->machine;
  if (work_->encoding || work_->status != Status::NotEnqueued) return nullptr;
  if (!m.made(Kind::RenderEncoder)) return nullptr;
  work_->encoding = true;
  std::string attachments;
  for (std::size_t i = 0; i < d.color_attachments.size(); ++i) {
    const auto& a = d.color_attachments[i];
    if (!a.texture) continue;
    attachments += fmt::format(" color {} texture {} load {} store {}", i, a.texture->id_,
                               static_cast<std::uint32_t>(a.load_action), static_cast<std::uint32_t>(a.store_action));
    if (a.load_action == LoadAction::Clear)
      attachments += fmt::format(" clear ({}, {}, {}, {})", a.clear_color.red, a.clear_color.green,
                                 a.clear_color.blue, a.clear_color.alpha);
    if (a.depth_plane) attachments += fmt::format(" plane {}", a.depth_plane);
    if (a.load_action != LoadAction::Clear) continue;
    auto texel = clear_texel(a.texture->pixel_format(), a.clear_color);
    const auto level = a.texture->base_level_ + a.level, slice = a.texture->base_slice_ + a.slice;
    work_->ops.push_back([t = std::weak_ptr(a.texture), texel = std::move(texel), level, slice, plane = a.depth_plane] {
      auto texture = t.lock();
      if (!texture) base::panic("GPU work used a texture that was released before it completed");
      auto& storage = *texture->storage_;
      auto& image = storage.image(level, slice);
      const auto plane_bytes = storage.level_width(level) * storage.level_height(level) * storage.bpp;
      const auto start = storage.type == TextureType::Type3D ? plane * plane_bytes : 0;
      const auto end = storage.type == TextureType::Type3D ? start + plane_bytes : image.size();
      for (auto at = start; at + texel.size() <= end; at += texel.size())
        std::memcpy(image.data() + at, texel.data(), texel.size());
    });
  }
  m.note(fmt::format("renderCommandEncoder on {}{}{}", work_->id, attachments, samples_text(d.sample_buffer, 4)));
  return std::shared_ptr<RenderCommandEncoder>(new RenderCommandEncoder(work_), [mm = work_->machine](RenderCommandEncoder* e) {
    mm->count(Kind::RenderEncoder, -1);
    delete e;
  });
}

std::shared_ptr<ComputeCommandEncoder> CommandBuffer::compute_command_encoder(const ComputePassDescriptor& d) {
  auto& m = *work_->machine;
  if (work_->encoding || work_->status != Status::NotEnqueued) return nullptr;
  if (!m.made(Kind::ComputeEncoder)) return nullptr;
  work_->encoding = true;
  m.note(fmt::format("computeCommandEncoder on {}{}", work_->id, samples_text(d.sample_buffer, 2)));
  return std::shared_ptr<ComputeCommandEncoder>(new ComputeCommandEncoder(work_), [mm = work_->machine](ComputeCommandEncoder* e) {
    mm->count(Kind::ComputeEncoder, -1);
    delete e;
  });
}

void RenderCommandEncoder::log(std::string line) {
  if (ended_) base::panic("a render command after endEncoding");
  work_->machine->note(std::move(line));
}

void RenderCommandEncoder::set_render_pipeline_state(const std::shared_ptr<RenderPipelineState>& state) {
  if (!state) base::panic("setRenderPipelineState with no state");
  log(fmt::format("setRenderPipelineState {}", state->id()));
}
void RenderCommandEncoder::set_cull_mode(std::uint32_t mode) { log(fmt::format("setCullMode {}", mode)); }
void RenderCommandEncoder::set_front_facing_winding(std::uint32_t winding) {
  log(fmt::format("setFrontFacingWinding {}", winding));
}
void RenderCommandEncoder::set_triangle_fill_mode(std::uint32_t mode) { log(fmt::format("setTriangleFillMode {}", mode)); }
void RenderCommandEncoder::set_vertex_buffer(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset, std::uint64_t index) {
  log(fmt::format("setVertexBuffer {} at {}", buffer_text(buffer, offset), index));
}
void RenderCommandEncoder::set_fragment_buffer(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset, std::uint64_t index) {
  log(fmt::format("setFragmentBuffer {} at {}", buffer_text(buffer, offset), index));
}
void RenderCommandEncoder::set_vertex_bytes(std::span<const std::byte> bytes, std::uint64_t index) {
  log(fmt::format("setVertexBytes {} at {}", hex(bytes), index));
}
void RenderCommandEncoder::set_fragment_bytes(std::span<const std::byte> bytes, std::uint64_t index) {
  log(fmt::format("setFragmentBytes {} at {}", hex(bytes), index));
}
void RenderCommandEncoder::set_vertex_texture(const std::shared_ptr<Texture>& texture, std::uint64_t index) {
  log(fmt::format("setVertexTexture {} at {}", texture_text(texture), index));
}
void RenderCommandEncoder::set_fragment_texture(const std::shared_ptr<Texture>& texture, std::uint64_t index) {
  log(fmt::format("setFragmentTexture {} at {}", texture_text(texture), index));
}
void RenderCommandEncoder::set_vertex_sampler_state(const std::shared_ptr<SamplerState>& sampler, std::uint64_t index) {
  log(fmt::format("setVertexSamplerState {} at {}", sampler ? "sampler" : "nil", index));
}
void RenderCommandEncoder::set_fragment_sampler_state(const std::shared_ptr<SamplerState>& sampler, std::uint64_t index) {
  log(fmt::format("setFragmentSamplerState {} at {}", sampler ? "sampler" : "nil", index));
}
void RenderCommandEncoder::set_viewport(const Viewport& v) {
  log(fmt::format("setViewport ({}, {}, {}, {}, {}, {})", v.x, v.y, v.width, v.height, v.znear, v.zfar));
}
void RenderCommandEncoder::set_scissor_rect(const ScissorRect& r) {
  log(fmt::format("setScissorRect ({}, {}, {}, {})", r.x, r.y, r.width, r.height));
}
void RenderCommandEncoder::set_blend_color(float red, float green, float blue, float alpha) {
  log(fmt::format("setBlendColor ({}, {}, {}, {})", red, green, blue, alpha));
}
void RenderCommandEncoder::set_stencil_reference_value(std::uint32_t value) {
  log(fmt::format("setStencilReferenceValue {}", value));
}
void RenderCommandEncoder::draw_primitives(std::uint32_t type, std::uint64_t vertex_start, std::uint64_t vertex_count,
                                           std::uint64_t instance_count, std::uint64_t base_instance) {
  log(fmt::format("drawPrimitives type {} start {} count {} instances {} base {}", type, vertex_start, vertex_count,
                  instance_count, base_instance));
}
void RenderCommandEncoder::draw_indexed_primitives(std::uint32_t type, std::uint64_t index_count, std::uint32_t index_type,
                                                   const std::shared_ptr<Buffer>& index_buffer,
                                                   std::uint64_t index_buffer_offset, std::uint64_t instance_count,
                                                   std::int64_t base_vertex, std::uint64_t base_instance) {
  if (!index_buffer) base::panic("drawIndexedPrimitives with no index buffer");
  log(fmt::format("drawIndexedPrimitives type {} count {} indexType {} indexBuffer {} instances {} baseVertex {} base {}",
                  type, index_count, index_type, buffer_text(index_buffer, index_buffer_offset), instance_count,
                  base_vertex, base_instance));
}
void RenderCommandEncoder::end_encoding() {
  if (ended_) base::panic("endEncoding twice");
  ended_ = true;
  work_->encoding = false;
  work_->machine->note(fmt::format("endEncoding on {}", work_->id));
}

void ComputeCommandEncoder::log(std::string line) {
  if (ended_) base::panic("a compute command after endEncoding");
  work_->machine->note(std::move(line));
}
void ComputeCommandEncoder::set_compute_pipeline_state(const std::shared_ptr<ComputePipelineState>& state) {
  if (!state) base::panic("setComputePipelineState with no state");
  log(fmt::format("setComputePipelineState {}", state->id()));
}
void ComputeCommandEncoder::set_buffer(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset, std::uint64_t index) {
  log(fmt::format("setBuffer {} at {}", buffer_text(buffer, offset), index));
}
void ComputeCommandEncoder::set_bytes(std::span<const std::byte> bytes, std::uint64_t index) {
  log(fmt::format("setBytes {} at {}", hex(bytes), index));
}
void ComputeCommandEncoder::set_texture(const std::shared_ptr<Texture>& texture, std::uint64_t index) {
  log(fmt::format("setTexture {} at {}", texture_text(texture), index));
}
void ComputeCommandEncoder::set_sampler_state(const std::shared_ptr<SamplerState>& sampler, std::uint64_t index) {
  log(fmt::format("setSamplerState {} at {}", sampler ? "sampler" : "nil", index));
}
void ComputeCommandEncoder::set_threadgroup_memory_length(std::uint64_t length, std::uint64_t index) {
  log(fmt::format("setThreadgroupMemoryLength {} at {}", length, index));
}
void ComputeCommandEncoder::dispatch_threadgroups(Size g, Size t) {
  log(fmt::format("dispatchThreadgroups ({}, {}, {}) threads ({}, {}, {})", g.width, g.height, g.depth, t.width,
                  t.height, t.depth));
}
void ComputeCommandEncoder::end_encoding() {
  if (ended_) base::panic("endEncoding twice");
  ended_ = true;
  work_->encoding = false;
  work_->machine->note(fmt::format("endEncoding on {}", work_->id));
}

}  // namespace platform::metal

namespace platform::sim::metal {

std::vector<std::byte> metallib(const std::vector<std::string>& function_names) {
  std::vector<std::byte> out;
  for (char c : platform::metal::MAGIC) out.push_back(std::byte(static_cast<std::uint8_t>(c)));
  out.resize(16);
  platform::metal::write_le(out, 0, 8);  // the total size, written below
  platform::metal::write_le(out, function_names.size(), 4);
  for (const auto& name : function_names) {
    platform::metal::write_le(out, name.size(), 4);
    for (char c : name) out.push_back(std::byte(static_cast<std::uint8_t>(c)));
  }
  const auto total = out.size();
  for (std::size_t i = 0; i < 8; ++i) out[16 + i] = std::byte(static_cast<std::uint8_t>(total >> (8 * i)));
  return out;
}

std::vector<std::string> msl_functions(const std::string& source) {
  // Words, "(", "{" and "}" are the tokens: "namespace name {" opens a namespace; a function
  // is "vertex|fragment|kernel <type> name(".
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < source.size();) {
    const char c = source[i];
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      const auto start = i;
      while (i < source.size() && (std::isalnum(static_cast<unsigned char>(source[i])) || source[i] == '_')) ++i;
      tokens.push_back(source.substr(start, i - start));
      continue;
    }
    if (c == '(' || c == '{' || c == '}' || c == ';') tokens.emplace_back(1, c);
    ++i;
  }
  std::vector<std::string> names;
  std::vector<std::pair<std::string, int>> spaces;  // name, brace depth at its opening
  int depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto& t = tokens[i];
    if (t == "namespace" && i + 2 < tokens.size() && tokens[i + 2] == "{") {
      spaces.emplace_back(tokens[i + 1], depth++);
      i += 2;
    } else if (t == "vertex" || t == "fragment" || t == "kernel") {
      std::size_t j = i + 1;
      while (j < tokens.size() && tokens[j] != "(" && tokens[j] != ";" && tokens[j] != "{") ++j;
      if (j < tokens.size() && tokens[j] == "(" && j > i + 2) {
        std::string prefix;
        for (const auto& [name, _] : spaces) prefix += name + "::";
        names.push_back(prefix + tokens[j - 1]);
      }
    } else if (t == "{") {
      ++depth;
    } else if (t == "}" && depth > 0) {
      --depth;
      if (!spaces.empty() && spaces.back().second == depth) spaces.pop_back();
    }
  }
  return names;
}

}  // namespace platform::sim::metal
