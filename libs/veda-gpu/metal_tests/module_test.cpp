#include "modules.hpp"

#include <veda_gpu/metal/builtin.hpp>
#include <veda_gpu/metal/pipeline.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace metal_test;
namespace metal = veda_gpu::metal;
namespace shader = veda_gpu::metal::shader;
namespace builtin = veda_gpu::metal::builtin;
using testing::HasSubstr;

const metal::Ir& ir_of(const std::shared_ptr<gpu::ShaderModule>& module) {
  return *static_cast<metal::ShaderModule&>(*module).ir();
}

metal::StageMap map_of(Native& native, gpu::ShaderStage stage) {
  QuadLayout quad(native);
  return layout_raw(quad.layout).stage(stage);
}

TEST(ShaderModule, EntryPointsAreChosenByNameOrAsTheStagesOnlyOne) {
  Native native;
  auto module = make_module(native, {"quad.vert", "other.vert", "quad.frag"});
  const auto& ir = ir_of(module);
  const auto vs = map_of(native, gpu::ShaderStage::Vertex), fs = map_of(native, gpu::ShaderStage::Fragment);
  auto two = shader::translate(ir, {module, {}, std::nullopt, gpu::ShaderStage::Vertex}, vs, false, 3, 0);
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error(), "no single Vertex entry point");
  auto named = shader::translate(ir, {module, {}, "vs2", gpu::ShaderStage::Vertex}, vs, false, 3, 0);
  ASSERT_TRUE(named) << named.error();
  auto only = shader::translate(ir, {module, {}, std::nullopt, gpu::ShaderStage::Fragment}, fs, false, 3, 0);
  ASSERT_TRUE(only) << only.error();
  EXPECT_EQ(only->function, "fs");
  auto missing = shader::translate(ir, {module, {}, "nope", gpu::ShaderStage::Vertex}, vs, false, 3, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no entry point nope");
}

TEST(ShaderModule, TranslationReportsSizedBindingsWorkgroupAndItsMemory) {
  Native native;
  auto module = make_module(native, {"work.comp"});
  auto group = native.device->create_bind_group_layout(
      {"work", {entry(0, CS, gpu::BindingType::UniformBuffer), entry(1, CS, gpu::BindingType::StorageBuffer)}});
  auto layout = native.device->create_pipeline_layout({"work", {group}, 0});
  const auto& map = layout_raw(layout).stage(gpu::ShaderStage::Compute);
  auto msl = shader::translate(ir_of(module), {module, {{"GAIN", 2.0}}, "main", gpu::ShaderStage::Compute}, map, false, 3, 0);
  ASSERT_TRUE(msl) << msl.error();
  EXPECT_EQ(msl->sized, (std::vector<metal::GroupBinding>{{0, 1}}));
  EXPECT_EQ(msl->workgroup, (std::array<std::uint32_t, 3>{16, 16, 1}));
  EXPECT_EQ(msl->workgroup_memory, (std::vector<std::uint32_t>{1024, 4}));
  // The writer renames an entry point Metal reserves; the function is looked up by its name.
  EXPECT_NE(msl->function, "main");
  EXPECT_THAT(msl->source, HasSubstr(msl->function + "("));
  auto unknown = shader::translate(ir_of(module), {module, {{"LOSS", 2.0}}, "main", gpu::ShaderStage::Compute}, map, false, 3, 0);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "main: overrides: no override named LOSS");
}

TEST(ShaderModule, BoundsChecksClampIndicesOnlyWhenAsked) {
  Native native;
  const auto vs = map_of(native, gpu::ShaderStage::Vertex);
  auto checked = make_module(native, {"quad.vert"});
  auto unchecked = make_module(native, {"quad.vert"}, {.bounds_checks = false});
  auto on = shader::translate(ir_of(checked), {checked, {}, "vs", gpu::ShaderStage::Vertex}, vs, false, 3, 0);
  auto off = shader::translate(ir_of(unchecked), {unchecked, {}, "vs", gpu::ShaderStage::Vertex}, vs, false, 3, 0);
  ASSERT_TRUE(on) << on.error();
  ASSERT_TRUE(off) << off.error();
  EXPECT_THAT(on->source, HasSubstr("clamp("));
  EXPECT_THAT(off->source, testing::Not(HasSubstr("clamp(")));
}

TEST(ShaderModule, AResourceTheLayoutLacksIsAnError) {
  Native native;
  auto module = make_module(native, {"quad.frag"});
  metal::StageMap empty;
  auto msl = shader::translate(ir_of(module), {module, {}, "fs", gpu::ShaderStage::Fragment}, empty, false, 3, 0);
  ASSERT_FALSE(msl);
  EXPECT_THAT(msl.error(), HasSubstr("fs: MSL: the layout has no binding (0, "));
}

TEST(ShaderModule, CompilationGoesThroughMetalsCompilerUnderTheWritersName) {
  Native native;
  auto module = make_module(native, {"quad.vert", "quad.frag"});
  native.take_log();
  auto stage = shader::compile(native.shared(), {module, {}, "vs", gpu::ShaderStage::Vertex},
                               map_of(native, gpu::ShaderStage::Vertex), false);
  ASSERT_TRUE(stage) << stage.error();
  EXPECT_EQ(stage->function->name(), "vs");
  EXPECT_EQ(stage->sized, (std::vector<metal::GroupBinding>{{0, 1}}));
  const auto log = native.take_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "newLibraryWithSource language 0x30002 functions vs");
  EXPECT_EQ(native.shared().translations.load(), 1u);
}

std::vector<std::uint8_t> metallib_of(const std::vector<std::string>& names) {
  auto bytes = sim::metallib(names);
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size()};
}

TEST(ShaderModule, AMetallibIsReadyWhenItHoldsEveryEntry) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool ready;
  };
  const Case cases[] = {
      {"both", metallib_of({"fs", "vs", "other"}), true},
      {"fs missing", metallib_of({"vs"}), false},
      {"a prefix is not a name", metallib_of({"vs_", "fs"}), false},
      {"bytes that do not load", {1, 2, 3, 4}, false},
  };
  Native native;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gpu::ShaderModuleDescriptor d;
    d.passthrough = c.bytes;
    d.passthrough_entries = {{"vs", {0, 0, 0}}, {"fs", {0, 0, 0}}};
    auto module = native.device->create_shader_module(d);
    EXPECT_EQ(metal::module_ready(*module), c.ready);
  }
}

TEST(ShaderModule, AMetallibStageIsTheNamedEntryOrTheOnlyOne) {
  Native native;
  const auto vs = map_of(native, gpu::ShaderStage::Vertex);  // has a sizes buffer
  metal::StageMap plain;
  auto make = [&](std::vector<std::uint8_t> bytes, std::vector<gpu::PassthroughEntry> entries) {
    gpu::ShaderModuleDescriptor d;
    d.passthrough = std::move(bytes);
    d.passthrough_entries = std::move(entries);
    return native.device->create_shader_module(d);
  };
  auto lib = make(metallib_of({"vs", "fs", "k"}), {{"vs", {}}, {"fs", {}}});
  auto compile = [&](const std::shared_ptr<gpu::ShaderModule>& m, std::optional<std::string> name, const metal::StageMap& map) {
    return shader::compile(native.shared(), {m, {}, std::move(name), gpu::ShaderStage::Vertex}, map, false);
  };
  EXPECT_EQ(compile(lib, std::nullopt, plain).error(), "no single Vertex entry point");
  EXPECT_EQ(compile(lib, "nope", plain).error(), "no entry point nope");
  EXPECT_EQ(compile(lib, "vs", vs).error(), "a precompiled library can't read storage buffers' sizes");
  ASSERT_TRUE(compile(lib, "fs", plain));  // the stage is not compared
  auto kernel = make(metallib_of({"k"}), {{"k", {8, 4, 1}}});
  auto only = compile(kernel, std::nullopt, plain);
  ASSERT_TRUE(only);
  EXPECT_EQ(only->workgroup, (std::array<std::uint32_t, 3>{8, 4, 1}));
  auto absent = make(metallib_of({"k"}), {{"gone", {}}});
  EXPECT_EQ(compile(absent, std::nullopt, plain).error(), "no function gone");
  auto broken = make({1, 2, 3, 4}, {{"vs", {}}});
  EXPECT_THAT(compile(broken, "vs", plain).error(), HasSubstr("metallib: Invalid library file"));
}

TEST(ShaderModuleDeath, RefusesWhatItCannotTranslate) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Native native;
  gpu::ShaderModuleDescriptor d;
  d.units.push_back({gpu::ShaderStage::Vertex, "vs", {}, "void main() {}"});
  EXPECT_DEATH(native.device->create_shader_module(d),
               "Veda's Metal backend doesn't support shaders other than WGSL.*kiln");
  // Garbage words fail validation and name the module.
  static const std::uint32_t junk[] = {0x07230203, 0x00010600, 0, 8, 0, 99};
  gpu::ShaderModuleDescriptor bad;
  bad.label = "broken";
  bad.units.push_back({gpu::ShaderStage::Vertex, "vs", junk, "void main() {}"});
  EXPECT_DEATH(native.device->create_shader_module(bad), "broken: wgsl:");
}

// ---- the built-in library ----

TEST(BuiltinLibrary, AKeyChangesWithEachOfItsInputs) {
  Native native;
  auto module = make_module(native, {"quad.vert", "quad.frag"});
  auto unchecked = make_module(native, {"quad.vert", "quad.frag"}, {.integer_division_checks = false});
  const auto& ir = ir_of(module);
  const auto vs = map_of(native, gpu::ShaderStage::Vertex);
  auto moved = vs;
  moved.bindings.begin()->second.buffer = 7;
  const metal::StageRequest base{module, {{"A", 1.0}}, "vs", gpu::ShaderStage::Vertex};
  const auto key = builtin::key(ir, base, vs, false);
  EXPECT_EQ(key.size(), 33u);
  EXPECT_EQ(key[0], 'k');
  EXPECT_EQ(builtin::key(ir, base, vs, false), key);
  auto other_value = base;
  other_value.constants[0].value = 1.5;
  auto no_name = base;
  no_name.entry_point.reset();
  const std::pair<std::string, std::string> changed[] = {
      {"override value", builtin::key(ir, other_value, vs, false)},
      {"runtime check", builtin::key(ir_of(unchecked), base, vs, false)},
      {"point size", builtin::key(ir, base, vs, true)},
      {"binding index", builtin::key(ir, base, moved, false)},
      {"entry point", builtin::key(ir, no_name, vs, false)},
  };
  for (const auto& [name, other] : changed) EXPECT_NE(other, key) << name;
  EXPECT_THAT(builtin::key_text(ir, base, vs, false), HasSubstr("Vertex|\"vs\"|[(\"A\", 1)]|"));
}

TEST(BuiltinLibrary, CrlfTextGivesTheSameKeys) {
  Native native;
  auto lf = module_of({"quad.vert"});
  std::string crlf_text;
  for (char c : lf.units[0].glsl) crlf_text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto crlf = lf;
  crlf.units[0].glsl = crlf_text;
  auto a = native.device->create_shader_module(lf), b = native.device->create_shader_module(crlf);
  const auto vs = map_of(native, gpu::ShaderStage::Vertex);
  const metal::StageRequest request{a, {}, "vs", gpu::ShaderStage::Vertex};
  EXPECT_EQ(builtin::key(ir_of(a), request, vs, false), builtin::key(ir_of(b), request, vs, false));
}

TEST(BuiltinLibrary, TablesAreSortedAndTheLibraryIsOurContainer) {
  const auto rows = builtin::rows();
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].key, rows[i].key);
  const auto sources = builtin::sources();
  for (std::size_t i = 1; i < sources.size(); ++i) EXPECT_LT(sources[i - 1], sources[i]);
  const auto bytes = builtin::library_bytes();
  ASSERT_GE(bytes.size(), 24u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), "MTLB");
  std::uint64_t total = 0;
  for (int i = 0; i < 8; ++i) total |= std::uint64_t(std::to_integer<std::uint8_t>(bytes[16 + i])) << (8 * i);
  EXPECT_EQ(total, bytes.size());
  Native native;
  auto library = shader::library(native.metal(), bytes);
  ASSERT_TRUE(library) << library.error();
  for (const auto& row : rows) EXPECT_TRUE(shader::function(**library, std::string(row.function))) << row.function;
}

// Every row answers its own function and facts from the packed library, loaded once per
// device; a key one digit off, or a prefix of a key, misses.
TEST(BuiltinLibrary, EveryRowIsServedFromThePackedLibrary) {
  const auto rows = builtin::rows();
  ASSERT_FALSE(rows.empty());
  ASSERT_FALSE(builtin::sources().empty());
  Native native;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(row.key.size(), 33u);
    EXPECT_EQ(row.function.substr(0, 1), "m");
    EXPECT_EQ(row.function.substr(33, 2), "::");
    auto stage = builtin::find(native.shared(), row.key);
    ASSERT_TRUE(stage);
    ASSERT_TRUE(stage->function);
    EXPECT_EQ(stage->function->name(), row.function);
    EXPECT_EQ(stage->sized, std::vector<metal::GroupBinding>(row.sized.begin(), row.sized.begin() + row.sized_count));
    EXPECT_EQ(stage->workgroup, row.workgroup);
    EXPECT_EQ(stage->workgroup_memory.size(), row.memory_count);
  }
  EXPECT_EQ(sim::live(native.metal(), sim::Kind::Library), 1);
  EXPECT_EQ(native.shared().translations.load(), 0u);
  std::string off(rows[0].key);
  off.back() = off.back() == '0' ? '1' : '0';
  const std::string_view misses[] = {off, rows[0].key.substr(0, 32), "", "k"};
  for (auto key : misses) EXPECT_FALSE(builtin::find(native.shared(), key)) << key;
}

// A library that does not load leaves the device's cell empty: its lookups miss silently for
// the device's life, while a new device loads it.
TEST(BuiltinLibrary, ALibraryThatDoesNotLoadMissesForTheDevicesLife) {
  const auto rows = builtin::rows();
  ASSERT_FALSE(rows.empty());
  Native native;
  sim::refuse_next(native.metal(), sim::Kind::Library);
  EXPECT_FALSE(builtin::find(native.shared(), rows[0].key));
  EXPECT_FALSE(builtin::find(native.shared(), rows[0].key));
  EXPECT_EQ(sim::live(native.metal(), sim::Kind::Library), 0);
  auto adapter = *native.instance->request_adapter({});
  auto other = *adapter->request_device({});
  EXPECT_TRUE(builtin::find(*static_cast<metal::MetalDevice&>(*other).shared(), rows[0].key));
}

std::vector<std::string> files_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& f : std::filesystem::directory_iterator(dir)) names.push_back(f.path().filename().string());
  std::ranges::sort(names);
  return names;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Makes two render pipelines over one module and a compute pipeline while capturing.
[[noreturn]] void capture_run(const std::filesystem::path& dir) {
        EnvVar capture("VEDA_METAL_CAPTURE", dir.string());
        Native native;
        if (builtin::enabled()) std::exit(2);
        auto module = make_module(native, {"quad.vert", "quad.frag"});
        QuadLayout quad(native);
        gpu::RenderPipelineDescriptor d;
        d.layout = quad.layout;
        d.vertex = {module, "vs", {}, {}};
        d.fragment = gpu::FragmentState{module, "fs", {{gpu::TextureFormat::Bgra8Unorm}}, {}};
        native.device->create_render_pipeline(d);
        native.device->create_render_pipeline(d);  // the same stages again: the same files
        auto kernel = make_module(native, {"work.comp"});
        gpu::ComputePipelineDescriptor c;
        c.module = kernel;
        c.constants = {{"GAIN", 3.0}};
        native.device->create_compute_pipeline(c);
        std::exit(native.shared().translations.load() == 5 ? 0 : 3);
      }

// The capture folder and the switch are read once per process: each case runs in a fresh one.
TEST(BuiltinLibraryDeath, CaptureWritesThreeFilesPerStageAndNeverHits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto dir = std::filesystem::path(testing::TempDir()) / "metal-capture";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  EXPECT_EXIT(capture_run(dir), testing::ExitedWithCode(0), "");
  const auto names = files_in(dir);
  std::size_t metal = 0, rows = 0, sources = 0;
  for (const auto& n : names) {
    metal += n.ends_with(".metal");
    rows += n.ends_with(".row");
    sources += n.ends_with(".source");
  }
  EXPECT_EQ(metal, 3u);
  EXPECT_EQ(rows, 3u);
  EXPECT_EQ(sources, 2u);
  for (const auto& n : names) {
    const auto text = read_text(dir / n);
    if (n.ends_with(".source")) {
      EXPECT_EQ(text, "") << n;
    }
    if (n.ends_with(".metal")) {
      EXPECT_THAT(text, HasSubstr("namespace " + n.substr(0, n.size() - 6) + " {\n")) << n;
      EXPECT_EQ(sim::msl_functions(text).size(), 1u) << n;
    }
    if (n.ends_with(".row")) {
      EXPECT_TRUE(text.starts_with("    (\"" + n.substr(0, n.size() - 4) + "\", \"m")) << text;
      EXPECT_TRUE(text.ends_with("),\n")) << text;
      if (text.find("::fs\"") != std::string::npos) {
        EXPECT_THAT(text, HasSubstr("\", &[], [0, 0, 0], &[]),\n"));
      }
      if (text.find("::vs\"") != std::string::npos) {
        EXPECT_THAT(text, HasSubstr("\", &[(0, 1)], [0, 0, 0], &[]),\n"));
      }
      if (text.find("&[(0, 1)], [16, 16, 1]") != std::string::npos) {
        EXPECT_THAT(text, HasSubstr("&[1024, 4]),\n"));
      }
    }
  }
}

// Makes a render pipeline with the built-in library switched off.
[[noreturn]] void disabled_run() {
        EnvVar off("VEDA_DISABLE_METALLIB", "1");
        Native native;
        auto module = make_module(native, {"quad.vert", "quad.frag"});
        QuadLayout quad(native);
        gpu::RenderPipelineDescriptor d;
        d.layout = quad.layout;
        d.vertex = {module, "vs", {}, {}};
        d.fragment = gpu::FragmentState{module, "fs", {{gpu::TextureFormat::Bgra8Unorm}}, {}};
        auto pipeline = native.device->create_render_pipeline(d);
        const bool ok = pipeline && !builtin::enabled() && native.shared().translations.load() == 2;
        std::exit(ok ? 0 : 1);
      }

TEST(BuiltinLibraryDeath, DisabledLibraryMissesAndPipelinesStillWork) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(disabled_run(), testing::ExitedWithCode(0), "");
}

}  // namespace
