#include <veda_gpu/metal/builtin.hpp>
#include <veda_gpu/metal/device.hpp>
#include <veda_gpu/metal/shader.hpp>

#include <base/panic.hpp>
#include <blake3/blake3.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spirv-tools/libspirv.hpp>
#include <spirv-tools/optimizer.hpp>
#include <spirv_cross/spirv_msl.hpp>

#include <algorithm>
#include <map>

namespace veda_gpu::metal {

namespace shader {

// One global variable of a unit, as translation and layout derivation read it.
struct Global {
  enum class Space : std::uint8_t { Uniform, Storage, Immediate, Workgroup, Image, Sampler, Other };
  std::uint32_t id = 0;
  Space space = Space::Other;
  bool has_binding = false;
  std::uint32_t group = 0, binding = 0;
  bool runtime_sized = false;
  bool writable = false;
  bool used = false;  // by the unit's entry point
  std::uint32_t size = 0;
  Declared::Kind kind = Declared::Kind::Uniform;
  gpu::TextureSampleType sample_type = gpu::TextureSampleType::Float;
  std::string unsupported;  // why a pipeline without a layout can't take it
};

struct Entry {
  gpu::ShaderStage stage = gpu::ShaderStage::Vertex;
  std::string name;
  const std::vector<std::uint32_t>* words = nullptr;
  std::array<std::uint32_t, 3> workgroup{0, 0, 0};
  std::vector<Global> globals;  // in declaration order
};

struct Parsed {
  std::vector<Entry> entries;
};

}  // namespace shader

namespace {

using shader::Declared;
using shader::Global;

spv::ExecutionModel model_of(gpu::ShaderStage stage) {
  switch (stage) {
    case gpu::ShaderStage::Vertex: return spv::ExecutionModelVertex;
    case gpu::ShaderStage::Fragment: return spv::ExecutionModelFragment;
    case gpu::ShaderStage::Compute: return spv::ExecutionModelGLCompute;
  }
  return spv::ExecutionModelVertex;
}

std::uint32_t type_size(const spirv_cross::Compiler& c, const spirv_cross::SPIRType& type) {
  std::uint64_t size = 0;
  if (type.basetype == spirv_cross::SPIRType::Struct) {
    spirv_cross::SPIRType plain = type;
    plain.array.clear();
    plain.array_size_literal.clear();
    size = c.get_declared_struct_size(plain);
  } else {
    size = std::uint64_t(type.width / 8) * type.vecsize * type.columns;
  }
  for (std::size_t i = 0; i < type.array.size(); ++i) size *= type.array_size_literal[i] ? type.array[i] : 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
}

bool runtime_sized(const spirv_cross::Compiler& c, const spirv_cross::SPIRType& type) {
  if (!type.array.empty() && type.array.back() == 0 && type.array_size_literal.back()) return true;
  if (type.basetype != spirv_cross::SPIRType::Struct || type.member_types.empty()) return false;
  const auto& last = c.get_type(type.member_types.back());
  return !last.array.empty() && last.array.back() == 0 && last.array_size_literal.back();
}

std::string validation_report(const std::vector<std::uint32_t>& words, bool& ok) {
  spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_3);
  std::string report;
  tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t& at, const char* message) {
    if (!report.empty()) report += '\n';
    report += fmt::format("wgsl:{}: {}", at.index, message);
  });
  ok = tools.Validate(words);
  return report;
}

// The translator's reflection, with the module's global variables listed.
struct Reflector : spirv_cross::Compiler {
  using Compiler::Compiler;
  std::vector<std::uint32_t> globals() const {
    std::vector<std::uint32_t> ids;
    ir.for_each_typed_id<spirv_cross::SPIRVariable>([&](std::uint32_t id, const spirv_cross::SPIRVariable& v) {
      if (v.storage != spv::StorageClassFunction) ids.push_back(id);
    });
    std::ranges::sort(ids);
    return ids;
  }
};

shader::Entry reflect(const Unit& unit) {
  Reflector c(unit.words);
  shader::Entry e;
  e.stage = unit.stage;
  e.name = unit.entry;
  e.words = &unit.words;
  for (const auto& point : c.get_entry_points_and_stages())
    if (point.execution_model == model_of(unit.stage)) {
      e.name = point.name;
      c.set_entry_point(point.name, point.execution_model);
      break;
    }
  if (unit.stage == gpu::ShaderStage::Compute) {
    const auto& size = c.get_entry_point(e.name, spv::ExecutionModelGLCompute).workgroup_size;
    // A size given by constant ids (LocalSizeId) reads the constants.
    auto dimension = [&](std::uint32_t literal, std::uint32_t id) { return id ? c.get_constant(id).scalar() : literal; };
    e.workgroup = {dimension(size.x, size.id_x), dimension(size.y, size.id_y), dimension(size.z, size.id_z)};
  }
  const auto active = c.get_active_interface_variables();
  const auto ids = c.globals();
  for (auto id : ids) {
    const auto storage = c.get_storage_class(id);
    const auto& type = c.get_type_from_variable(id);
    Global g;
    g.id = id;
    g.used = active.count(id) != 0;
    g.has_binding = c.has_decoration(id, spv::DecorationBinding);
    g.group = c.get_decoration(id, spv::DecorationDescriptorSet);
    g.binding = c.get_decoration(id, spv::DecorationBinding);
    switch (storage) {
      case spv::StorageClassUniform:
      case spv::StorageClassStorageBuffer: {
        const bool ssbo = storage == spv::StorageClassStorageBuffer ||
                          c.has_decoration(type.self, spv::DecorationBufferBlock);
        g.space = ssbo ? Global::Space::Storage : Global::Space::Uniform;
        g.runtime_sized = runtime_sized(c, type);
        if (ssbo) {
          const auto flags = c.get_buffer_block_flags(id);
          g.writable = !flags.get(spv::DecorationNonWritable);
          g.kind = g.writable ? Declared::Kind::Storage : Declared::Kind::ReadOnlyStorage;
        }
        break;
      }
      case spv::StorageClassPushConstant:
        g.space = Global::Space::Immediate;
        g.size = type_size(c, type);
        break;
      case spv::StorageClassWorkgroup:
        g.space = Global::Space::Workgroup;
        g.size = type_size(c, type);
        break;
      case spv::StorageClassUniformConstant:
        if (type.basetype == spirv_cross::SPIRType::Image) {
          g.space = Global::Space::Image;
          g.kind = Declared::Kind::Texture;
          if (type.image.sampled == 2) g.unsupported = "storage texture";
          const auto sampled = c.get_type(type.image.type).basetype;
          g.sample_type = sampled == spirv_cross::SPIRType::Int    ? gpu::TextureSampleType::Sint
                          : sampled == spirv_cross::SPIRType::UInt ? gpu::TextureSampleType::Uint
                                                                   : gpu::TextureSampleType::Float;
          g.writable = type.image.sampled == 2 && !c.has_decoration(id, spv::DecorationNonWritable);
        } else if (type.basetype == spirv_cross::SPIRType::Sampler) {
          g.space = Global::Space::Sampler;
          g.kind = Declared::Kind::Sampler;
        } else {
          g.space = Global::Space::Other;
          g.unsupported = type.basetype == spirv_cross::SPIRType::SampledImage ? "combined image sampler"
                                                                               : "opaque handle";
        }
        break;
      default: continue;  // stage inputs and outputs
    }
    e.globals.push_back(std::move(g));
  }
  return e;
}

// The unit a request names, or the stage's only one.
std::expected<const shader::Entry*, std::string> choose(const shader::Parsed& parsed,
                                                        const std::optional<std::string>& name,
                                                        gpu::ShaderStage stage) {
  const shader::Entry* found = nullptr;
  std::size_t count = 0;
  for (const auto& e : parsed.entries) {
    if (e.stage != stage) continue;
    if (name) {
      if (e.name == *name) return &e;
      continue;
    }
    found = &e;
    ++count;
  }
  if (name) return std::unexpected(fmt::format("no entry point {}", *name));
  if (count != 1) return std::unexpected(fmt::format("no single {} entry point", shader::stage_name(stage)));
  return found;
}

std::string joined(const gpu::ShaderModuleDescriptor& d) {
  std::string source;
  for (std::size_t i = 0; i < d.units.size(); ++i) {
    if (i) source += '\0';
    source += d.units[i].glsl;
  }
  return source;
}

}  // namespace

const shader::Parsed& Ir::parsed() const {
  std::call_once(once_, [this] {
    auto parsed = std::make_shared<shader::Parsed>();
    for (const auto& unit : units) {
      bool ok = false;
      auto report = validation_report(unit.words, ok);
      if (!ok) base::panic(fmt::format("{}: {}", label, report));
      try {
        parsed->entries.push_back(reflect(unit));
      } catch (const std::exception& e) {
        base::panic(fmt::format("{}: {}", label, e.what()));
      }
    }
    parsed_ = std::move(parsed);
  });
  return *parsed_;
}

ShaderModule::ShaderModule(Shared& shared, const gpu::ShaderModuleDescriptor& d)
    : label_(d.label.empty() ? "shader" : d.label) {
  if (!d.passthrough.empty()) {
    Library library;
    const auto* bytes = reinterpret_cast<const std::byte*>(d.passthrough.data());
    auto loaded = shader::library(*shared.device, {bytes, d.passthrough.size()});
    if (loaded) library.library = std::move(*loaded);
    else library.library = std::move(loaded.error());
    library.entries = d.passthrough_entries;
    form_.emplace<Library>(std::move(library));
    return;
  }
  if (d.units.empty() || std::ranges::any_of(d.units, [](const auto& u) { return u.glsl.empty() || u.words.empty(); }))
    refuse("shaders other than WGSL");
  auto& ir = form_.emplace<Ir>();
  ir.label = label_;
  ir.source = joined(d);
  ir.hash = shader::source_hash(ir.source);
  for (const auto& u : d.units) ir.units.push_back({u.stage, u.entry, {u.words.begin(), u.words.end()}});
  ir.checks = d.checks;
  if (!builtin::known(ir)) ir.parsed();
}

bool ShaderModule::ready() const {
  const auto* lib = library();
  if (!lib) return true;
  const auto* loaded = std::get_if<std::shared_ptr<mtl::Library>>(&lib->library);
  if (!loaded) return false;
  const auto& names = (*loaded)->function_names();
  return std::ranges::all_of(lib->entries, [&](const auto& e) { return std::ranges::find(names, e.name) != names.end(); });
}

namespace shader {

std::array<std::uint8_t, 32> source_hash(std::string_view text) {
  blake3::Hasher hasher;
  // The pieces between CRLF pairs stream in with one LF between them, without a second copy.
  for (;;) {
    const auto at = text.find("\r\n");
    if (at == std::string_view::npos) break;
    hasher.update(text.substr(0, at)).update("\n");
    text.remove_prefix(at + 2);
  }
  hasher.update(text);
  return hasher.finalize();
}

std::string_view stage_name(gpu::ShaderStage stage) {
  switch (stage) {
    case gpu::ShaderStage::Vertex: return "Vertex";
    case gpu::ShaderStage::Fragment: return "Fragment";
    case gpu::ShaderStage::Compute: return "Compute";
  }
  return "Vertex";
}

std::expected<std::shared_ptr<mtl::Library>, std::string> library(mtl::Device& device, std::span<const std::byte> bytes) {
  auto data = mtl::dispatch_data_create(bytes);
  if (!data) base::panic("dispatch data for a metallib");
  std::string error;
  auto lib = device.new_library_with_data(*data, &error);
  data.reset();
  if (!lib) return std::unexpected(error);
  return lib;
}

std::expected<std::shared_ptr<mtl::Function>, std::string> function(const mtl::Library& library, std::string_view name) {
  auto f = library.new_function_with_name(name);
  if (!f) return std::unexpected(fmt::format("no function {}", name));
  return f;
}

std::expected<Translated, std::string> translate(const Ir& ir, const StageRequest& request, const StageMap& map,
                                          bool point_size, std::uint8_t major, std::uint8_t minor) {
  const auto& parsed = ir.parsed();
  auto chosen = choose(parsed, request.entry_point, request.stage);
  if (!chosen) return std::unexpected(chosen.error());
  const Entry& entry = **chosen;
  std::map<std::string, double> overrides;
  for (const auto& c : request.constants) overrides[c.name] = c.value;

  std::vector<std::uint32_t> words = *entry.words;
  if (ir.checks.bounds_checks) {
    spvtools::Optimizer opt(SPV_ENV_VULKAN_1_3);
    std::string why;
    opt.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* m) { why += m; });
    opt.RegisterPass(spvtools::CreateGraphicsRobustAccessPass());
    std::vector<std::uint32_t> out;
    if (!opt.Run(words.data(), words.size(), &out))
      return std::unexpected(fmt::format("{}: bounds checks: {}", entry.name, why));
    words = std::move(out);
  }
  try {
    spirv_cross::CompilerMSL msl(std::move(words));
    const auto model = model_of(request.stage);
    msl.set_entry_point(entry.name, model);
    for (const auto& sc : msl.get_specialization_constants()) {
      const auto name = msl.get_name(sc.id);
      auto it = overrides.find(name);
      if (it == overrides.end()) continue;
      auto& constant = msl.get_constant(sc.id);
      const auto& type = msl.get_type(constant.constant_type);
      auto& v = constant.m.c[0].r[0];
      switch (type.basetype) {
        case spirv_cross::SPIRType::Float: v.f32 = static_cast<float>(it->second); break;
        case spirv_cross::SPIRType::Int: v.i32 = static_cast<std::int32_t>(it->second); break;
        case spirv_cross::SPIRType::UInt: v.u32 = static_cast<std::uint32_t>(it->second); break;
        case spirv_cross::SPIRType::Boolean: v.u32 = it->second != 0.0; break;
        default: return std::unexpected(fmt::format("{}: overrides: {} is not a scalar", entry.name, name));
      }
      overrides.erase(it);
    }
    if (!overrides.empty())
      return std::unexpected(fmt::format("{}: overrides: no override named {}", entry.name, overrides.begin()->first));

    auto options = msl.get_msl_options();
    options.platform = spirv_cross::CompilerMSL::Options::macOS;
    options.set_msl_version(major, minor);
    options.enable_point_size_builtin = point_size;
    if (map.sizes) options.buffer_size_buffer_index = *map.sizes;
    msl.set_msl_options(options);

    for (const auto& g : entry.globals) {
      if (!g.used) continue;
      if (g.space == Global::Space::Immediate) {
        if (!map.immediates)
          return std::unexpected(fmt::format("{}: MSL: immediate data that the layout has no room for", entry.name));
        spirv_cross::MSLResourceBinding b;
        b.stage = model;
        b.desc_set = spirv_cross::kPushConstDescSet;
        b.binding = spirv_cross::kPushConstBinding;
        b.msl_buffer = *map.immediates;
        msl.add_msl_resource_binding(b);
        continue;
      }
      if (!g.has_binding) continue;
      auto at = map.bindings.find({g.group, g.binding});
      if (at == map.bindings.end())
        return std::unexpected(fmt::format("{}: MSL: the layout has no binding ({}, {})", entry.name, g.group, g.binding));
      spirv_cross::MSLResourceBinding b;
      b.stage = model;
      b.desc_set = g.group;
      b.binding = g.binding;
      b.msl_buffer = at->second.buffer.value_or(0);
      b.msl_texture = at->second.texture.value_or(0);
      b.msl_sampler = at->second.sampler.value_or(0);
      msl.add_msl_resource_binding(b);
    }
    Translated out;
    out.source = msl.compile();
    out.function = msl.get_cleansed_entry_point_name(entry.name, model);
    for (const auto& g : entry.globals)
      if ((g.space == Global::Space::Uniform || g.space == Global::Space::Storage) && g.runtime_sized && g.has_binding)
        out.sized.emplace_back(g.group, g.binding);
    out.workgroup = entry.workgroup;
    if (request.stage == gpu::ShaderStage::Compute)
      for (const auto& g : entry.globals)
        if (g.space == Global::Space::Workgroup) out.workgroup_memory.push_back(g.size);  // one entry per unit
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("{}: MSL: {}", entry.name, e.what()));
  }
}

std::expected<Declarations, std::string> declarations(const Ir& ir, const std::optional<std::string>& name,
                                                      gpu::ShaderStage stage) {
  auto chosen = choose(ir.parsed(), name, stage);
  if (!chosen) return std::unexpected(chosen.error());
  Declarations d;
  for (const auto& g : (*chosen)->globals) {
    if (!g.used) continue;
    if (g.space == Global::Space::Immediate) {
      d.immediates = std::max(d.immediates, g.size);
      continue;
    }
    if (!g.has_binding || g.space == Global::Space::Workgroup) continue;
    if (!g.unsupported.empty()) return std::unexpected(fmt::format("a binding of type {}", g.unsupported));
    d.bindings.push_back({g.group, g.binding, g.kind, g.sample_type, false});
  }
  return d;
}

std::expected<CompiledStage, std::string> compile(Shared& shared, const StageRequest& request, const StageMap& map,
                                                  bool point_size) {
  auto* module = dynamic_cast<const ShaderModule*>(request.module.get());
  if (!module) expected_object("a Metal shader module");
  if (const auto* lib = module->library()) {
    if (const auto* error = std::get_if<std::string>(&lib->library)) return std::unexpected(fmt::format("metallib: {}", *error));
    if (map.sizes) return std::unexpected("a precompiled library can't read storage buffers' sizes");
    const gpu::PassthroughEntry* entry = nullptr;
    if (!request.entry_point) {
      if (lib->entries.size() != 1)
        return std::unexpected(fmt::format("no single {} entry point", stage_name(request.stage)));
      entry = &lib->entries.front();
    } else {
      for (const auto& e : lib->entries)
        if (e.name == *request.entry_point) {
          entry = &e;
          break;
        }
      if (!entry) return std::unexpected(fmt::format("no entry point {}", *request.entry_point));
    }
    auto f = function(*std::get<std::shared_ptr<mtl::Library>>(lib->library), entry->name);
    if (!f) return std::unexpected(f.error());
    return CompiledStage{{}, {}, std::move(*f), entry->workgroup_size};
  }
  const Ir& ir = *module->ir();
  const auto key = builtin::key(ir, request, map, point_size);
  if (auto hit = builtin::find(shared, key)) return std::move(*hit);
  builtin::capture(ir, request, map, point_size, key);
  auto msl = translate(ir, request, map, point_size, shared.msl.major, shared.msl.minor);
  if (!msl) return std::unexpected(msl.error());
  mtl::CompileOptions options;
  options.language_version = shared.msl.language;
  options.preserve_invariance = true;
  std::string error;
  auto lib = shared.device->new_library_with_source(msl->source, options, &error);
  if (!lib) return std::unexpected(fmt::format("{}: Metal: {}", msl->function, error));
  shared.translations.fetch_add(1, std::memory_order_relaxed);
  auto f = function(*lib, msl->function);
  if (!f) return std::unexpected(f.error());
  return CompiledStage{std::move(msl->sized), std::move(msl->workgroup_memory), std::move(*f), msl->workgroup};
}

}  // namespace shader

}  // namespace veda_gpu::metal
