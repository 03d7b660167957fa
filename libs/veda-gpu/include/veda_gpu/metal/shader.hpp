#pragma once
// Shader modules on the native backend: the source hash, the lazily parsed module, the
// translation of one entry point to Metal Shading Language for a resource layout, and the
// compilation of a pipeline stage into a Metal function.
#include <veda_gpu/metal/resource.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veda_gpu::metal {

struct Shared;

// Where one (group, binding) sits in a stage's Metal argument tables.
struct BindTarget {
  std::optional<std::uint8_t> buffer, texture, sampler;
  bool is_mutable = false;  // the shader may write through it
  bool operator==(const BindTarget&) const = default;
};

// A stage's resource map: every binding's Metal indices, the immediates buffer and the buffer
// of storage buffers' byte sizes.
struct StageMap {
  std::map<std::pair<std::uint32_t, std::uint32_t>, BindTarget> bindings;
  std::optional<std::uint8_t> immediates;
  std::optional<std::uint8_t> sizes;
  bool operator==(const StageMap&) const = default;
};

using GroupBinding = std::pair<std::uint32_t, std::uint32_t>;

// What a pipeline gets for one stage.
struct CompiledStage {
  std::vector<GroupBinding> sized;
  std::vector<std::uint32_t> workgroup_memory;
  std::shared_ptr<mtl::Function> function;
  std::array<std::uint32_t, 3> workgroup{0, 0, 0};
};

// A pipeline stage to compile.
struct StageRequest {
  std::shared_ptr<gpu::ShaderModule> module;
  std::vector<gpu::ConstantEntry> constants;
  std::optional<std::string> entry_point;
  gpu::ShaderStage stage = gpu::ShaderStage::Vertex;
};

namespace shader {
struct Parsed;
}

// One entry point's SPIR-V, owned.
struct Unit {
  gpu::ShaderStage stage = gpu::ShaderStage::Vertex;
  std::string entry;
  std::vector<std::uint32_t> words;
};

// A module given as shader text: its units joined by a NUL byte are its source.
struct Ir {
  std::string label;
  std::string source;
  std::array<std::uint8_t, 32> hash{};
  std::vector<Unit> units;
  gpu::ShaderRuntimeChecks checks;

  // Validated and reflected on first use, once.
  const shader::Parsed& parsed() const;

 private:
  mutable std::once_flag once_;
  mutable std::shared_ptr<const shader::Parsed> parsed_;
};

// The result of one translation.
struct Translated {
  std::string source;
  std::string function;  // as the writer names it
  std::vector<GroupBinding> sized;
  std::vector<std::uint32_t> workgroup_memory;
  std::array<std::uint32_t, 3> workgroup{0, 0, 0};
};

class ShaderModule final : public gpu::ShaderModule {
 public:
  struct Library {
    std::variant<std::shared_ptr<mtl::Library>, std::string> library;  // or its load error
    std::vector<gpu::PassthroughEntry> entries;
  };
  ShaderModule(Shared& shared, const gpu::ShaderModuleDescriptor& descriptor);

  const std::string& label() const override { return label_; }
  bool is_valid() const override { return true; }
  // Text modules are always ready; a library when it holds every entry.
  bool ready() const;
  const Ir* ir() const { return std::get_if<Ir>(&form_); }
  const Library* library() const { return std::get_if<Library>(&form_); }

 private:
  std::string label_;
  std::variant<Ir, Library> form_;
};

namespace shader {

// BLAKE3 of the text with every CRLF read as LF; a lone CR stays.
std::array<std::uint8_t, 32> source_hash(std::string_view text);
// "Vertex", "Fragment" or "Compute".
std::string_view stage_name(gpu::ShaderStage stage);
// A stage of a pipeline: the built-in library first, else translation and Metal's compiler.
std::expected<CompiledStage, std::string> compile(Shared& shared, const StageRequest& request, const StageMap& map,
                                                  bool point_size);
std::expected<Translated, std::string> translate(const Ir& ir, const StageRequest& request, const StageMap& map,
                                          bool point_size, std::uint8_t major, std::uint8_t minor);
std::expected<std::shared_ptr<mtl::Library>, std::string> library(mtl::Device& device,
                                                                  std::span<const std::byte> bytes);
std::expected<std::shared_ptr<mtl::Function>, std::string> function(const mtl::Library& library,
                                                                    std::string_view name);

// What a pipeline without a layout reads of one entry point's declarations.
struct Declared {
  enum class Kind : std::uint8_t { Uniform, Storage, ReadOnlyStorage, Texture, Sampler };
  std::uint32_t group = 0, binding = 0;
  Kind kind = Kind::Uniform;
  gpu::TextureSampleType sample_type = gpu::TextureSampleType::Float;
  bool comparison = false;
};
struct Declarations {
  std::vector<Declared> bindings;  // in declaration order
  std::uint32_t immediates = 0;    // bytes of immediate data
};
// The entry point a request names (or the stage's only one) and its declarations.
std::expected<Declarations, std::string> declarations(const Ir& ir, const std::optional<std::string>& entry,
                                                      gpu::ShaderStage stage);

}  // namespace shader

}  // namespace veda_gpu::metal
