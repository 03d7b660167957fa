#include <veda_gpu/metal/builtin.hpp>
#include <veda_gpu/metal/device.hpp>

#include <base/panic.hpp>
#include <blake3/blake3.hpp>
#include <zevo_zovi/env.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace veda_gpu::metal::builtin {

namespace {

// A sentinel closes each table so that an empty capture still compiles.
constexpr Row ROWS[] = {
#include "../../generated/index.inc"
    Row{}};
constexpr std::string_view SOURCES[] = {
#include "../../generated/sources.inc"
    ""};
constexpr unsigned char LIBRARY[] = {
#include "../../generated/library.inc"
};

std::string optional_index(const std::optional<std::uint8_t>& v) { return v ? fmt::format("{}", *v) : "None"; }

std::string hex32(const std::array<std::uint8_t, 32>& digest) { return blake3::hex(digest).substr(0, 32); }

void write_whole(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) base::panic(fmt::format("VEDA_METAL_CAPTURE: write {}: {}", path.string(), std::strerror(errno)));
}

}  // namespace

std::span<const Row> rows() { return {ROWS, std::size(ROWS) - 1}; }
std::span<const std::string_view> sources() { return {SOURCES, std::size(SOURCES) - 1}; }
std::span<const std::byte> library_bytes() { return {reinterpret_cast<const std::byte*>(LIBRARY), sizeof(LIBRARY)}; }

std::string key_text(const Ir& ir, const StageRequest& request, const StageMap& map, bool point_size) {
  std::string constants = "[";
  for (std::size_t i = 0; i < request.constants.size(); ++i)
    constants += fmt::format("{}(\"{}\", {})", i ? ", " : "", request.constants[i].name, request.constants[i].value);
  constants += "]";
  const auto& c = ir.checks;
  const auto checks = fmt::format(
      "ShaderRuntimeChecks {{ bounds_checks: {}, force_loop_bounding: {}, ray_query_initialization_tracking: {}, "
      "task_shader_dispatch_tracking: {}, mesh_shader_primitive_indices_clamp: {}, integer_division_checks: {} }}",
      c.bounds_checks, c.force_loop_bounding, c.ray_query_initialization_tracking, c.task_shader_dispatch_tracking,
      c.mesh_shader_primitive_indices_clamp, c.integer_division_checks);
  std::string resources = "{";
  bool first = true;
  for (const auto& [at, target] : map.bindings) {
    resources += fmt::format("{}({}, {}): BindTarget {{ buffer: {}, texture: {}, sampler: {}, mutable: {} }}",
                             first ? "" : ", ", at.first, at.second, optional_index(target.buffer),
                             optional_index(target.texture), optional_index(target.sampler), target.is_mutable);
    first = false;
  }
  resources += fmt::format("}} immediates: {} sizes: {}", optional_index(map.immediates), optional_index(map.sizes));
  const auto entry = request.entry_point ? fmt::format("\"{}\"", *request.entry_point) : std::string("None");
  return fmt::format("{}|{}|{}|{}|{}|{}", shader::stage_name(request.stage), entry, constants, checks, point_size,
                     resources);
}

std::string key(const Ir& ir, const StageRequest& request, const StageMap& map, bool point_size) {
  blake3::Hasher hasher;
  hasher.update(ir.hash);
  hasher.update(key_text(ir, request, map, point_size));
  return "k" + hex32(hasher.finalize());
}

bool enabled() {
  static const bool on = !zevo_zovi::env::flag("VEDA_DISABLE_METALLIB") && !capture_dir();
  return on;
}

const std::optional<std::filesystem::path>& capture_dir() {
  static const std::optional<std::filesystem::path> dir = []() -> std::optional<std::filesystem::path> {
    auto raw = zevo_zovi::env::var_os("VEDA_METAL_CAPTURE");
    if (!raw) return std::nullopt;
    return std::filesystem::path(*raw);
  }();
  return dir;
}

std::optional<CompiledStage> find(Shared& shared, std::string_view key) {
  if (!enabled()) return std::nullopt;
  const auto table = rows();
  const auto at = std::ranges::lower_bound(table, key, {}, &Row::key);
  if (at == table.end() || at->key != key) return std::nullopt;
  std::call_once(shared.builtin_once, [&] {
    auto loaded = shader::library(*shared.device, library_bytes());
    if (loaded) shared.builtin = std::move(*loaded);
  });
  if (!shared.builtin) return std::nullopt;
  auto f = shader::function(*shared.builtin, at->function);
  if (!f) return std::nullopt;
  CompiledStage stage;
  stage.sized.assign(at->sized.begin(), at->sized.begin() + at->sized_count);
  stage.workgroup_memory.assign(at->memory.begin(), at->memory.begin() + at->memory_count);
  stage.function = std::move(*f);
  stage.workgroup = at->workgroup;
  return stage;
}

bool known(const Ir& ir) {
  if (!enabled()) return false;
  const auto hex = hex32(ir.hash);
  return std::ranges::binary_search(sources(), std::string_view(hex));
}

void capture(const Ir& ir, const StageRequest& request, const StageMap& map, bool point_size, std::string_view key) {
  const auto& dir = capture_dir();
  if (!dir) return;
  auto msl = shader::translate(ir, request, map, point_size, 3, 0);
  if (!msl) base::panic(msl.error());
  std::string_view text = msl->source, prelude, body = text;
  if (const auto at = text.rfind("#include"); at != std::string_view::npos) {
    if (const auto end = text.find('\n', at); end != std::string_view::npos) {
      prelude = text.substr(0, end + 1);
      body = text.substr(end + 1);
    }
  }
  const auto space = "m" + hex32(blake3::hash({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}));
  write_whole(*dir / (space + ".metal"), fmt::format("{}namespace {} {{\n{}\n}}\n", prelude, space, body));
  std::vector<std::string> sized;
  for (const auto& [g, b] : msl->sized) sized.push_back(fmt::format("({}, {})", g, b));
  const auto row = fmt::format("    (\"{}\", \"{}::{}\", &[{}], [{}, {}, {}], &[{}]),\n", key, space, msl->function,
                               fmt::join(sized, ", "), msl->workgroup[0], msl->workgroup[1], msl->workgroup[2],
                               fmt::join(msl->workgroup_memory, ", "));
  write_whole(*dir / (std::string(key) + ".row"), row);
  write_whole(*dir / (hex32(ir.hash) + ".source"), "");
}

}  // namespace veda_gpu::metal::builtin
