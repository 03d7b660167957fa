#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <veda/render/metallib.hpp>
#include <veda/render/renderer.hpp>
#include <veda/render/shader_text.hpp>
#include <veda/render/shaders.hpp>
#include <veda/render/variant.hpp>

#include "rig.hpp"

namespace {

using render_rig::Rig;
using veda::render::variant::Effect;
using veda::render::variant::Event;
using veda::render::variant::Uber;
using F = gpu::TextureFormat;

gpu::recording::Script passthrough_script() {
  gpu::recording::Script s;
  s.adapters[0].features = s.adapters[0].features | gpu::Feature::PassthroughShaders;
  return s;
}

// Libraries are process-wide: each case that sets them clears them again.
struct Libraries {
  Libraries() { veda::render::metallib::set_libraries({{'M', 'T', 'L', 'B', 1}, {'M', 'T', 'L', 'B', 2}}); }
  ~Libraries() { veda::render::metallib::set_libraries({}); }
};

struct MetallibFlag {
  MetallibFlag() { setenv("VEDA_DISABLE_METALLIB", "1", 1); }
  ~MetallibFlag() { unsetenv("VEDA_DISABLE_METALLIB"); }
};

TEST(OutlineMachine, StepsAsItsTableSays) {
  struct Case {
    const char* name;
    Uber::State from;
    Event::Type event;
    Uber::State to;
    std::vector<Effect> effects;
  };
  const Case cases[] = {
      {"idle need", Uber::State::Idle, Event::Type::Need, Uber::State::Idle, {{Effect::Type::Build, F::Rgba8Unorm, ""}}},
      {"idle built", Uber::State::Idle, Event::Type::Built, Uber::State::Built, {}},
      {"idle failure", Uber::State::Idle, Event::Type::Failure, Uber::State::Refused, {{Effect::Type::Refuse, F::Bgra8Unorm, "no"}}},
      {"built need", Uber::State::Built, Event::Type::Need, Uber::State::Built, {}},
      {"built failure", Uber::State::Built, Event::Type::Failure, Uber::State::Built, {}},
      {"refused need", Uber::State::Refused, Event::Type::Need, Uber::State::Refused, {}},
      {"refused built", Uber::State::Refused, Event::Type::Built, Uber::State::Refused, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Uber m;
    m.state = c.from;
    Event e = c.event == Event::Type::Need    ? Event::need(F::Rgba8Unorm)
              : c.event == Event::Type::Built ? Event::made({})
                                              : Event::failure("no");
    EXPECT_EQ(Uber::step(m, std::move(e)), c.effects);
    EXPECT_EQ(m.state, c.to);
  }
}

TEST(DualText, ReplacesTheFirstEntryAndSwitchOrYieldsNothing) {
  using namespace veda::render::shader_text;
  const std::string twice = std::string(VERSION_LINE) + std::string(SUBPIXEL_OFF) + "\n" +
                            std::string(FS_ENTRY) + "}\n" + std::string(SUBPIXEL_OFF) + "\n" +
                            std::string(FS_ENTRY) + "}\n";
  auto dual = veda::render::variant::dual_wgsl(twice);
  ASSERT_TRUE(dual);
  const auto on = dual->find(SUBPIXEL_ON);
  EXPECT_EQ(on, VERSION_LINE.size());
  EXPECT_NE(dual->find(SUBPIXEL_OFF), std::string::npos);  // the second stays
  EXPECT_EQ(dual->find(FS_ENTRY), dual->rfind(FS_ENTRY));  // one of the two entries replaced
  EXPECT_NE(dual->find(FS_ENTRY), std::string::npos);
  EXPECT_FALSE(veda::render::variant::dual_wgsl(std::string(SUBPIXEL_OFF) + "\nvoid main() {}"));
  EXPECT_FALSE(veda::render::variant::dual_wgsl(std::string(FS_ENTRY) + "}"));
  // The program's own outline text derives the subpixel text the build compiled.
  auto own = veda::render::variant::dual_wgsl();
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, veda::render::shaders::subpixel().text);
}

// The conditional branches of a SPIR-V module whose condition derives from a value loaded
// through a uniform buffer: the software rasterizer folds such values into the code, so each
// new buffer bound (every layer's projection, every frame) compiles the shader again and the
// compiler's context keeps what it made.
int branches_on_uniforms(std::span<const std::uint32_t> words) {
  constexpr std::uint32_t OP_EXT_INST = 12, OP_FUNCTION_CALL = 57, OP_VARIABLE = 59, OP_STORE = 62,
                          OP_DECORATE = 71, OP_MEMBER_DECORATE = 72, OP_LOOP_MERGE = 246,
                          OP_BRANCH_CONDITIONAL = 250, OP_SWITCH = 251, UNIFORM = 2;
  std::set<std::uint32_t> tainted;
  int found = 0;
  // Stores into function variables carry the taint forward, so two walks reach the fixed point
  // of the straight-line code glslang emits; a few more cover loops.
  for (int pass = 0; pass < 4; ++pass) {
    found = 0;
    for (std::size_t at = 5; at < words.size();) {
      const std::uint32_t count = words[at] >> 16, op = words[at] & 0xffff;
      if (count == 0 || at + count > words.size()) return -1;
      const auto w = words.subspan(at, count);
      const auto any_tainted = [&](std::size_t from) {
        for (std::size_t i = from; i < w.size(); ++i)
          if (tainted.contains(w[i])) return true;
        return false;
      };
      if (op == OP_VARIABLE && count >= 4 && w[3] == UNIFORM) tainted.insert(w[2]);
      else if (op == OP_STORE && count >= 3 && tainted.contains(w[2])) tainted.insert(w[1]);
      else if ((op == OP_BRANCH_CONDITIONAL || op == OP_SWITCH) && count >= 2 && tainted.contains(w[1])) ++found;
      else if ((op == OP_EXT_INST || op >= OP_FUNCTION_CALL) && op != OP_VARIABLE && op != OP_STORE &&
               op != OP_DECORATE && op != OP_MEMBER_DECORATE && (op < OP_LOOP_MERGE || op > OP_SWITCH) &&
               count >= 4 && any_tainted(3))
        tainted.insert(w[2]);
      at += count;
    }
  }
  return found;
}

TEST(Compile, NoVertexShaderBranchesOnAUniform) {
  namespace sh = veda::render::shaders;
  struct Case {
    std::string_view name;
    std::vector<gpu::ShaderUnit> units;
  };
  const auto units_of = [](const sh::Program& p) {
    return std::vector<gpu::ShaderUnit>{{gpu::ShaderStage::Vertex, "vs", p.vertex, {}}};
  };
  const Case cases[] = {
      {"uber", units_of(sh::uber())},
      {"voduvoze", units_of(sh::voduvoze())},
      {"subpixel", units_of(sh::subpixel())},
      {"pinned box", units_of(sh::pinned(0))},
      {"pinned shadow", units_of(sh::pinned(1))},
      {"pinned glyph", units_of(sh::pinned(2))},
      {"pinned image", units_of(sh::pinned(3))},
      {"pinned box, any", units_of(sh::pinned(4))},
      {"pinned shadow, any", units_of(sh::pinned(5))},
      {"pinned glyph, any", units_of(sh::pinned(6))},
      {"pinned image, any", units_of(sh::pinned(7))},
      {"pinned layer", units_of(sh::pinned(8))},
      {"pinned layer, any", units_of(sh::pinned(9))},
      {"pinned box, bordered", units_of(sh::pinned(10))},
      {"rounded corners", units_of(sh::rounded_corners())},
      {"straight alpha", units_of(sh::straight_alpha())},
      {"layer gaussian", units_of(sh::layer_gaussian())},
      {"backdrop blur", sh::backdrop_blur_module().units},
      {"backdrop composite", sh::backdrop_composite_module().units},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int vertex_units = 0;
    for (const auto& u : c.units) {
      if (u.stage != gpu::ShaderStage::Vertex) continue;
      ++vertex_units;
      ASSERT_GT(u.words.size(), 5u);
      EXPECT_EQ(branches_on_uniforms(u.words), 0);
    }
    EXPECT_EQ(vertex_units, 1);
  }
}

// The walk itself: the select the shaders use passes, the branch they used to take is found.
TEST(Compile, BranchOnAUniformIsFound) {
  // %1 Uniform variable, %2 its load, %3 compare, then a branch or a select on %3.
  const auto module = [](bool branch) {
    std::vector<std::uint32_t> w = {0x07230203, 0x00010000, 0, 10, 0};
    const auto put = [&](std::uint32_t op, std::initializer_list<std::uint32_t> rest) {
      w.push_back((static_cast<std::uint32_t>(rest.size() + 1) << 16) | op);
      w.insert(w.end(), rest);
    };
    put(59, {8, 1, 2});     // OpVariable %ptr %1 Uniform
    put(61, {7, 2, 1});     // OpLoad %float %2 %1
    put(186, {6, 3, 2, 9}); // OpFOrdGreaterThan %bool %3 %2 %zero
    if (branch) put(250, {3, 4, 5});
    else put(169, {7, 4, 3, 2, 9});  // OpSelect
    return w;
  };
  EXPECT_EQ(branches_on_uniforms(module(true)), 1);
  EXPECT_EQ(branches_on_uniforms(module(false)), 0);
}

TEST(Compile, TakesTheEntriesOfExactlyThatTextAndReportsAnUnseenOne) {
  Rig rig;
  veda::render::variant::Parts parts;
  parts.layout = nullptr;
  auto pl = rig.device->create_pipeline_layout({"p", {}, 0});
  parts.layout = pl;
  auto ok = veda::render::variant::compile(*rig.device, veda::render::shaders::uber().text, parts);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->pipeline->is_valid());
  auto bad = veda::render::variant::compile(*rig.device, std::string(veda::render::shaders::uber().text) + " ", parts);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("a shader module needs at least one unit"), std::string::npos) << bad.error();
}

TEST(Renderer, IsCompleteWhenCreated) {
  Rig rig;
  auto& r = *rig.renderer;
  EXPECT_TRUE(r.main_pipeline()->is_valid());
  EXPECT_EQ(r.target_format(), F::Bgra8Unorm);
  EXPECT_TRUE(r.srgb_blend());
  EXPECT_EQ(r.instance_capacity(), 256u);
  EXPECT_EQ(r.atlas_texture()->width(), 2048u);
  EXPECT_EQ(r.atlas_texture()->height(), 256u);
  EXPECT_EQ(r.outline_variant().state, Uber::State::Idle);
  EXPECT_EQ(r.lcd(), veda::render::Lcd::NotStarted);
  auto other = veda::render::Renderer::new_classic(rig.device, F::Bgra8UnormSrgb);
  EXPECT_FALSE(other->srgb_blend());
  EXPECT_EQ(other->device_key(), r.device_key() + 1);
}

TEST(Renderer, SetFormatKeepsPipelinesPerFormat) {
  Rig rig;
  auto& r = *rig.renderer;
  const auto first = r.main_pipeline();
  r.set_format(*rig.device, F::Bgra8Unorm);  // the current one: nothing
  EXPECT_EQ(r.main_pipeline(), first);
  EXPECT_TRUE(r.added_formats().empty());
  r.set_format(*rig.device, F::Rgba8UnormSrgb);
  EXPECT_FALSE(r.srgb_blend());
  EXPECT_EQ(r.added_formats(), std::vector<F>{F::Bgra8Unorm});
  EXPECT_EQ(r.pipeline_for(F::Bgra8Unorm), first);
  r.set_format(*rig.device, F::Bgra8Unorm);  // used before: its pipeline comes back
  EXPECT_EQ(r.main_pipeline(), first);
  EXPECT_TRUE(r.srgb_blend());
  EXPECT_EQ(r.added_formats(), std::vector<F>{F::Rgba8UnormSrgb});
  r.add_format(*rig.device, F::Rgba8UnormSrgb);
  r.add_format(*rig.device, F::Bgra8Unorm);
  EXPECT_EQ(r.added_formats(), std::vector<F>{F::Rgba8UnormSrgb});
}

TEST(Renderer, FeaturesBuildOnceAndDropOnlyTheirOwn) {
  Rig rig;
  auto& r = *rig.renderer;
  r.add_format(*rig.device, F::Rgba8Unorm);
  r.build_feature(*rig.device, 0);
  r.build_feature(*rig.device, 0);
  r.add_format(*rig.device, F::Bgra8UnormSrgb);
  EXPECT_EQ(r.added_formats(), (std::vector<F>{F::Rgba8Unorm, F::Rgba16Float, F::Bgra8UnormSrgb}));
  r.build_feature(*rig.device, 1);
  EXPECT_TRUE(r.has_plus_lighter());
  r.build_feature(*rig.device, 2);
  EXPECT_TRUE(r.has_layer_blur());
  r.drop_feature(0);
  EXPECT_EQ(r.added_formats(), (std::vector<F>{F::Rgba8Unorm, F::Bgra8UnormSrgb}));
  EXPECT_TRUE(r.has_plus_lighter());
  r.drop_feature(1);
  r.drop_feature(2);
  EXPECT_FALSE(r.has_plus_lighter());
  EXPECT_FALSE(r.has_layer_blur());
}

// Pipelines are kept per device: a second renderer on it, drawing the same formats with the
// same shaders (classic, then outlines), builds no pipeline and no module of its own.
TEST(Renderer, ASecondRendererOnTheDeviceBuildsNoPipeline) {
  const auto made = [] {
    return std::pair{gpu::made_objects(gpu::ObjectKind::RenderPipeline), gpu::made_objects(gpu::ObjectKind::ShaderModule)};
  };
  Rig rig;
  rig.renderer->add_format(*rig.device, F::Rgba8UnormSrgb);
  rig.atlas.outlines.used = 2;
  rig.frame({});
  ASSERT_EQ(rig.renderer->outline_variant().state, Uber::State::Built);
  const auto first = made();
  auto other = veda::render::Renderer::new_classic(rig.device, F::Bgra8Unorm);
  other->add_format(*rig.device, F::Rgba8UnormSrgb);
  EXPECT_EQ(other->main_pipeline(), veda::render::Renderer::new_classic(rig.device, F::Bgra8Unorm)->main_pipeline());
  std::swap(rig.renderer, other);
  rig.frame({});
  EXPECT_EQ(rig.renderer->outline_variant().state, Uber::State::Built);
  EXPECT_EQ(made(), first);
  EXPECT_EQ(rig.renderer->main_pipeline(), other->main_pipeline()) << "the outlines pipeline, shared";
  EXPECT_EQ(rig.renderer->pipeline_for(F::Rgba8UnormSrgb), other->pipeline_for(F::Rgba8UnormSrgb));
  // Another device keeps its own.
  Rig fresh;
  EXPECT_NE(fresh.renderer->main_pipeline(), veda::render::Renderer::new_classic(rig.device, F::Bgra8Unorm)->main_pipeline());
}

TEST(Renderer, RebindAdvancesTheGeneration) {
  Rig rig;
  const auto g = rig.renderer->bind_generation();
  rig.renderer->rebind_all(*rig.device);
  EXPECT_EQ(rig.renderer->bind_generation(), g + 1);
}

// The first shader module of the device is refused: whichever path makes it first loses it.
TEST(Metallib, LibraryPathRunsOnlyWhereTakenAndFallsBackSilently) {
  struct Case {
    const char* name;
    bool passthrough;
    bool flag;
    bool refuse_first;
    bool valid;
  };
  const Case cases[] = {
      // With the flag set the first module is the source one: refusing it breaks the pipeline.
      {"flag set", true, true, true, false},
      // Without the flag the library goes first; its refusal leaves the source path.
      {"library refused", true, false, true, true},
      {"library taken", true, false, false, true},
      // Without pass-through support the source module is the first.
      {"no passthrough", false, false, true, false},
  };
  Libraries libraries;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<MetallibFlag> flag;
    if (c.flag) flag.emplace();
    Rig rig(c.passthrough ? passthrough_script() : gpu::recording::Script{}, F::Bgra8Unorm, false);
    if (c.refuse_first) rig.recording.control->refuse_shader_module({"", 0});
    testing::internal::CaptureStderr();
    auto r = veda::render::Renderer::new_classic(rig.device, F::Bgra8Unorm);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r->main_pipeline()->is_valid(), c.valid);
  }
}

TEST(Metallib, RefusedOutlineLibraryPrintsOnceAndCompilesFromSource) {
  Libraries libraries;
  Rig rig(passthrough_script());
  rig.recording.control->refuse_pipeline({"uber", 1, gpu::ErrorFilter::Validation, "no library"});
  rig.atlas.outlines.used = 2;
  testing::internal::CaptureStderr();
  rig.frame({});
  rig.frame({});
  const auto err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("veda: uber_voduvoze.metallib was refused ("), std::string::npos) << err;
  EXPECT_NE(err.find("no library"), std::string::npos);
  EXPECT_EQ(err.find("was refused", err.find("was refused") + 1), std::string::npos) << err;
  EXPECT_EQ(rig.renderer->outline_variant().state, Uber::State::Built);
}

TEST(OutlineVariant, BuildsOnFirstNeedAndMakesTheAtlasRenderable) {
  Rig rig;
  rig.renderer->add_format(*rig.device, F::Rgba8Unorm);
  const auto before = rig.renderer->pipeline_for(F::Rgba8Unorm);
  rig.frame({});
  EXPECT_EQ(rig.renderer->outline_variant().state, Uber::State::Idle);  // no outline glyphs yet
  EXPECT_EQ(rig.atlas.outlines.support, 0);
  rig.atlas.outlines.used = 2;
  rig.frame({});
  EXPECT_EQ(rig.renderer->outline_variant().state, Uber::State::Built);
  EXPECT_EQ(rig.atlas.outlines.support, 1);
  EXPECT_TRUE(rig.renderer->atlas_texture()->descriptor().usage & gpu::texture_usage::RENDER_ATTACHMENT);
  EXPECT_EQ(rig.renderer->outline_texture()->format(), F::Rgba32Uint);
  EXPECT_NE(rig.renderer->pipeline_for(F::Rgba8Unorm), before);  // every format made anew
}

TEST(OutlineVariant, RefusedOnceAndTextStaysOnTheAtlas) {
  Rig rig;
  // The renderer's own pipeline is the first; the outline pipeline the second.
  rig.recording.control->refuse_pipeline({"uber", 1, gpu::ErrorFilter::Validation, "no outlines"});
  rig.atlas.outlines.used = 2;
  testing::internal::CaptureStderr();
  rig.frame({});
  rig.frame({});
  const auto err = testing::internal::GetCapturedStderr();
  const std::string head = "veda: glyphs can't draw from outlines here (";
  ASSERT_NE(err.find(head), std::string::npos) << err;
  EXPECT_EQ(err.find(head, err.find(head) + 1), std::string::npos) << err;
  EXPECT_NE(err.find("); text draws from the atlas alone\n"), std::string::npos);
  EXPECT_EQ(rig.renderer->outline_variant().state, Uber::State::Refused);
  EXPECT_EQ(rig.atlas.outlines.support, 2);
}

}  // namespace
