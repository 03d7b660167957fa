#pragma once
// The Metal library built into the program: the framework's own shaders precompiled for every
// way the renderer makes them, an index from a stage's key to a function of it, the sources it
// was built from, and the developer capture that rebuilds all three.
#include <veda_gpu/metal/shader.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veda_gpu::metal::builtin {

// One row of the index, sorted by key.
struct Row {
  std::string_view key;       // "k" + 32 hexadecimal digits
  std::string_view function;  // "m" + 32 hexadecimal digits + "::" + entry point
  std::uint8_t sized_count = 0;
  std::array<GroupBinding, 4> sized{};
  std::array<std::uint32_t, 3> workgroup{0, 0, 0};
  std::uint8_t memory_count = 0;
  std::array<std::uint32_t, 4> memory{};
};

// The program's tables and library bytes.
std::span<const Row> rows();
std::span<const std::string_view> sources();
std::span<const std::byte> library_bytes();

// The text a key hashes (with the source hash in front).
std::string key_text(const Ir& ir, const StageRequest& request, const StageMap& map, bool point_size);
std::string key(const Ir& ir, const StageRequest& request, const StageMap& map, bool point_size);
std::optional<CompiledStage> find(Shared& shared, std::string_view key);
bool known(const Ir& ir);
bool enabled();
const std::optional<std::filesystem::path>& capture_dir();
void capture(const Ir& ir, const StageRequest& request, const StageMap& map, bool point_size, std::string_view key);

}  // namespace veda_gpu::metal::builtin
