#include "modules.hpp"

#include <veda_gpu/metal/compute.hpp>
#include <veda_gpu/metal/pass.hpp>
#include <veda_gpu/metal/store.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace metal_test;
namespace metal = veda_gpu::metal;
using T = gpu::BindingType;

// The pass's own lines, with Metal object numbers renamed #1, #2... by first mention.
std::vector<std::string> pass_lines(const std::vector<std::string>& log) {
  static const std::regex object(R"((Buffer|Texture|State|indexBuffer|texture|setRenderPipelineState|setComputePipelineState) (\d+))");
  std::map<std::string, int> names;
  std::vector<std::string> out;
  bool in = false;
  for (const auto& l : log) {
    if (l.starts_with("renderCommandEncoder") || l.starts_with("computeCommandEncoder")) in = true;
    if (!in) continue;
    if (l.starts_with("endEncoding")) {
      out.push_back("endEncoding");
      in = false;
      continue;
    }
    static const char* const kept[] = {"set", "draw", "dispatch", "renderCommandEncoder", "computeCommandEncoder"};
    if (std::ranges::none_of(kept, [&](const char* word) { return l.starts_with(word); })) continue;
    std::string renamed;
    auto begin = l.cbegin();
    for (std::sregex_iterator it(l.begin(), l.end(), object), end; it != end; ++it) {
      const auto& m = *it;
      renamed.append(begin, m[0].first);
      auto [at, _] = names.emplace(m[2].str(), static_cast<int>(names.size()) + 1);
      renamed += m[1].str() + " #" + std::to_string(at->second);
      begin = m[0].second;
    }
    renamed.append(begin, l.cend());
    if (const auto on = renamed.find(" on "); on != std::string::npos && renamed.ends_with("Encoder") == false) {
      const auto next = renamed.find(' ', on + 4);
      renamed = renamed.substr(0, on) + (next == std::string::npos ? "" : renamed.substr(next));
    }
    out.push_back(renamed);
  }
  return out;
}

using PassLines = std::vector<std::string>;

struct Scene {
  explicit Scene(Native& n) : native(n), quad(n) {
    module = make_module(native, {"quad.vert", "quad.frag"});
    gpu::RenderPipelineDescriptor d;
    d.layout = quad.layout;
    d.vertex = {module, "vs", {{8, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x2, 0, 0}}}}, {}};
    d.fragment = gpu::FragmentState{module, "fs", {{gpu::TextureFormat::Bgra8Unorm}}, {}};
    pipeline = native.device->create_render_pipeline(d);
    d.primitive.topology = gpu::PrimitiveTopology::TriangleStrip;
    sibling = native.device->create_render_pipeline(d);  // the same layout object
    frame = native.device->create_buffer({.size = 256, .usage = gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST});
    quads = native.device->create_buffer({.size = 160, .usage = gpu::buffer_usage::STORAGE | gpu::buffer_usage::COPY_DST});
    vertices = native.device->create_buffer({.size = 64, .usage = gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_DST});
    image = native.device->create_texture({.width = 4, .height = 4, .usage = gpu::texture_usage::TEXTURE_BINDING});
    sampler = native.device->create_sampler({});
    target = native.device->create_texture(
        {.width = 8, .height = 8, .format = gpu::TextureFormat::Bgra8Unorm,
         .usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC});
    group = native.device->create_bind_group({"", quad.group,
                                              {{.binding = 0, .buffer = frame},
                                               {.binding = 1, .buffer = quads, .offset = 32},
                                               {.binding = 2, .texture_view = image->create_view({})},
                                               {.binding = 3, .sampler = sampler}}});
    native.queue->submit({});
    native.take_log();
  }
  std::unique_ptr<gpu::RenderPass> begin(std::vector<gpu::RenderPassColorAttachment> attachments = {}) {
    if (attachments.empty()) attachments.push_back({target->create_view({}), gpu::LoadOp::Clear, {0, 0.5, 1, 1}});
    encoder = native.device->create_command_encoder({});
    return encoder->begin_render_pass({"", attachments});
  }
  std::vector<std::string> finish() {
    native.queue->submit({encoder->finish()});
    return pass_lines(native.take_log());
  }
  Native& native;
  QuadLayout quad;
  std::shared_ptr<gpu::ShaderModule> module;
  std::shared_ptr<gpu::RenderPipeline> pipeline, sibling;
  std::shared_ptr<gpu::Buffer> frame, quads, vertices;
  std::shared_ptr<gpu::Texture> image, target;
  std::shared_ptr<gpu::Sampler> sampler;
  std::shared_ptr<gpu::BindGroup> group;
  std::shared_ptr<gpu::CommandEncoder> encoder;
};


const PassLines BIND_ALL = {
    "setVertexBuffer #3 offset 0 at 1",
    "setVertexBuffer #4 offset 32 at 2",
    "setFragmentBuffer #3 offset 0 at 1",
    "setFragmentTexture #5 at 0",
    "setFragmentSamplerState sampler at 0",
    "setVertexBytes 000000000000000080000000 at 3",
};

PassLines concat(std::initializer_list<PassLines> parts) {
  PassLines out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(MetalPass, BindGroupsWaitForTheFirstDrawWithAPipeline) {
  Native native;
  Scene s(native);
  auto pass = s.begin();
  pass->set_bind_group(0, s.group);
  pass->set_vertex_buffer(0, s.vertices);
  pass->draw(3);  // no pipeline: nothing
  pass->set_pipeline(s.pipeline);
  pass->set_bind_group(0, s.group);  // unchanged: dropped
  pass->draw(3, 0);  // an empty instance range: not even the binding
  pass->draw(6, 2, 1, 3);
  pass->draw(6);
  pass->end();
  EXPECT_EQ(s.finish(), (PassLines{"renderCommandEncoder color 0 texture #1 load 2 store 1 clear (0, 0.5, 1, 1)",
                                   "setVertexBuffer #2 offset 0 at 30", "setRenderPipelineState #3", "setCullMode 0",
                                   "setFrontFacingWinding 1", "setTriangleFillMode 0", "setVertexBuffer #4 offset 0 at 1",
                                   "setVertexBuffer #5 offset 32 at 2", "setFragmentBuffer #4 offset 0 at 1",
                                   "setFragmentTexture #6 at 0", "setFragmentSamplerState sampler at 0",
                                   "setVertexBytes 000000000000000080000000 at 3", "setVertexBytes 0000000000000000 at 0",
                                   "setFragmentBytes 0000000000000000 at 0",
                                   "drawPrimitives type 3 start 1 count 6 instances 2 base 3",
                                   "drawPrimitives type 3 start 0 count 6 instances 1 base 0", "endEncoding"}));
}

TEST(MetalPass, ASiblingPipelineResendsSizesOnlyAndAChangedOffsetRebinds) {
  Native native;
  Scene s(native);
  auto dynamic = native.device->create_bind_group_layout({"", {entry(0, VS, T::UniformBuffer, true)}});
  auto layout = native.device->create_pipeline_layout({"", {s.quad.group, dynamic}, 8});
  auto uniforms = native.device->create_bind_group({"", dynamic, {{.binding = 0, .buffer = s.frame, .size = 16}}});
  auto pass = s.begin();
  pass->set_pipeline(s.pipeline);
  pass->set_bind_group(0, s.group);
  pass->set_bind_group(3, uniforms, std::vector<std::uint32_t>{0});  // beyond the layout's groups
  pass->set_immediates(4, std::vector<std::byte>(4, std::byte{0xAB}));
  pass->draw(3);
  pass->set_pipeline(s.sibling);
  pass->draw(3);
  pass->end();
  const auto lines = s.finish();
  EXPECT_EQ(lines, concat({{"renderCommandEncoder color 0 texture #1 load 2 store 1 clear (0, 0.5, 1, 1)",
                            "setRenderPipelineState #2", "setCullMode 0", "setFrontFacingWinding 1",
                            "setTriangleFillMode 0"},
                           {"setVertexBuffer #3 offset 0 at 1", "setVertexBuffer #4 offset 32 at 2",
                            "setFragmentBuffer #3 offset 0 at 1", "setFragmentTexture #5 at 0",
                            "setFragmentSamplerState sampler at 0", "setVertexBytes 000000000000000080000000 at 3",
                            "setVertexBytes 00000000abababab at 0", "setFragmentBytes 00000000abababab at 0",
                            "drawPrimitives type 3 start 0 count 3 instances 1 base 0", "setRenderPipelineState #6",
                            "setCullMode 0", "setFrontFacingWinding 1", "setTriangleFillMode 0",
                            "setVertexBytes 000000000000000080000000 at 3", "drawPrimitives type 4 start 0 count 3 instances 1 base 0",
                            "endEncoding"}}));
  (void)layout;
}

TEST(MetalPass, ASwapBetweenDrawsRebindsEverything) {
  Native native(true);
  Scene s(native);
  auto index = native.device->create_buffer({.size = 64, .usage = gpu::buffer_usage::INDEX | gpu::buffer_usage::COPY_DST});
  auto pass = s.begin();
  pass->set_pipeline(s.pipeline);
  pass->set_bind_group(0, s.group);
  pass->set_vertex_buffer(0, s.vertices, 8);
  pass->draw_indexed(6);  // no index buffer: nothing drawn, but flushed
  pass->set_index_buffer(index, gpu::IndexFormat::Uint32, 4);
  pass->draw_indexed(6, 1, 2, -1);
  // The pass holds the vertex buffer's storage: this write swaps it for a spare.
  ASSERT_TRUE(metal::write_in_place(*s.vertices, 0, std::vector<std::byte>(16, std::byte{1})));
  pass->draw_indexed(6);
  pass->end();
  const auto lines = s.finish();
  // Object numbers aside, the draw after the swap re-sends the vertex buffer from its new
  // storage, re-binds the group and draws from the index buffer's current storage.
  auto plain = [](std::string l) { return std::regex_replace(l, std::regex("#\\d+"), "#"); };
  std::vector<std::string> tail;
  bool after = false;
  std::string old_vertex, new_vertex;
  for (const auto& l : lines) {
    if (l.find("at 30") != std::string::npos) (old_vertex.empty() ? old_vertex : new_vertex) = l;
    if (after) tail.push_back(plain(l));
    if (l.starts_with("drawIndexedPrimitives")) after = true;
  }
  EXPECT_EQ(std::ranges::count_if(lines, [](const auto& l) { return l.starts_with("drawIndexedPrimitives"); }), 2);
  EXPECT_NE(old_vertex, new_vertex);
  std::vector<std::string> expected{"setVertexBuffer # offset 8 at 30"};
  for (const auto& l : BIND_ALL) expected.push_back(plain(l));
  expected.push_back("drawIndexedPrimitives type 3 count 6 indexType 1 indexBuffer # offset 4 instances 1 baseVertex 0 base 0");
  expected.push_back("endEncoding");
  EXPECT_EQ(tail, expected);
  const auto first = std::ranges::find_if(lines, [](const auto& l) { return l.starts_with("drawIndexed"); });
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(plain(*first), "drawIndexedPrimitives type 3 count 6 indexType 1 indexBuffer # offset 12 instances 1 baseVertex -1 base 0");
}

TEST(MetalPass, AttachmentsGoToTheirEntrysIndexAndClearInHostMemory) {
  Native native;
  Scene s(native);
  auto pass = s.begin({{}, {s.target->create_view({}), gpu::LoadOp::Clear, {1, 0, 0, 1}}});
  pass->end();
  EXPECT_EQ(s.finish(), (PassLines{"renderCommandEncoder color 1 texture #1 load 2 store 1 clear (1, 0, 0, 1)", "endEncoding"}));
  native.device->poll({.wait = true});
  const auto bytes = static_cast<metal::MetalTexture&>(*s.target).raw()->raw->read(0, 0);
  ASSERT_EQ(bytes.size(), 8u * 8 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    ASSERT_EQ(std::to_integer<int>(bytes[i]), 0);  // bgra: blue
    ASSERT_EQ(std::to_integer<int>(bytes[i + 2]), 255);  // red
  }
}

TEST(MetalPassDeath, RefusesWhatItCannotRecord) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Native native;
  Scene s(native);
  std::vector<gpu::RenderPassColorAttachment> five(5);
  EXPECT_DEATH(s.begin(five), "doesn't support more than four color attachments");
  EXPECT_DEATH(
      {
        auto pass = s.begin();
        pass->set_bind_group(8, s.group);
      },
      "doesn't support bind group 8.*kiln");
  auto dynamic = native.device->create_bind_group_layout({"", {entry(0, VS, T::UniformBuffer, true)}});
  auto layout = native.device->create_pipeline_layout({"", {s.quad.group, dynamic}, 8});
  auto uniforms = native.device->create_bind_group({"", dynamic, {{.binding = 0, .buffer = s.frame, .size = 16}}});
  gpu::RenderPipelineDescriptor d;
  d.layout = layout;
  d.vertex = {s.module, "vs", {}, {}};
  auto two = native.device->create_render_pipeline(d);
  EXPECT_DEATH(
      {
        auto pass = s.begin();
        pass->set_pipeline(two);
        pass->set_bind_group(1, uniforms, std::vector<std::uint32_t>{256});
        pass->draw(3);
      },
      "a dynamic offset puts a binding of 16 bytes at 256 past the end of a buffer of 256 bytes");
  EXPECT_DEATH(
      {
        auto pass = s.begin();
        pass->set_pipeline(two);
        pass->set_bind_group(1, uniforms);
        pass->draw(3);
      },
      "a bind group with 1 dynamic offsets set with 0");
  sim::refuse_next(native.metal(), sim::Kind::RenderEncoder);
  EXPECT_DEATH(s.begin(), "a Metal render encoder");
}

// ---- compute ----

TEST(MetalComputePass, BindsAtTheDispatchWithTheComputeStagesIndices) {
  Native native;
  auto module = make_module(native, {"work.comp"});
  auto group_layout = native.device->create_bind_group_layout(
      {"", {entry(0, CS, T::UniformBuffer), entry(1, CS, T::StorageBuffer)}});
  auto layout = native.device->create_pipeline_layout({"", {group_layout}, 4});
  gpu::ComputePipelineDescriptor d;
  d.layout = layout;
  d.module = module;
  auto first = native.device->create_compute_pipeline(d);
  d.constants = {{"GAIN", 2.0}};
  auto second = native.device->create_compute_pipeline(d);
  auto params = native.device->create_buffer({.size = 16, .usage = gpu::buffer_usage::UNIFORM});
  auto data = native.device->create_buffer({.size = 1024, .usage = gpu::buffer_usage::STORAGE});
  auto group = native.device->create_bind_group({"", group_layout, {{.binding = 0, .buffer = params}, {.binding = 1, .buffer = data}}});
  native.take_log();
  auto encoder = native.device->create_command_encoder({});
  {
    auto pass = encoder->begin_compute_pass({});
    pass->set_bind_group(0, group);
    pass->dispatch_workgroups(0, 8, 8);  // nothing
    pass->set_pipeline(first);
    pass->set_immediates(8, std::vector<std::byte>(4, std::byte{0x11}));
    pass->dispatch_workgroups(4, 2);
    pass->set_pipeline(second);
    pass->dispatch_workgroups(1);
  }
  native.queue->submit({encoder->finish()});
  EXPECT_EQ(pass_lines(native.take_log()),
            (PassLines{"computeCommandEncoder", "setComputePipelineState #1", "setThreadgroupMemoryLength 1024 at 0",
                   "setThreadgroupMemoryLength 16 at 1", "setBuffer #2 offset 0 at 1", "setBuffer #3 offset 0 at 2",
                   "setBytes 000000000000000000040000 at 3", "setBytes 000000000000000011111111 at 0",
                   "dispatchThreadgroups (4, 2, 1) threads (16, 16, 1)", "setComputePipelineState #4",
                   "setThreadgroupMemoryLength 1024 at 0", "setThreadgroupMemoryLength 16 at 1",
                   "setBytes 000000000000000000040000 at 3", "dispatchThreadgroups (1, 1, 1) threads (16, 16, 1)",
                   "endEncoding"}));
}

TEST(MetalComputePassDeath, RefusesGroupsBeyondEight) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Native native;
  auto encoder = native.device->create_command_encoder({});
  EXPECT_DEATH(
      {
        auto pass = encoder->begin_compute_pass({});
        pass->set_bind_group(9, nullptr);
      },
      "doesn't support bind group 9");
  sim::refuse_next(native.metal(), sim::Kind::ComputeEncoder);
  EXPECT_DEATH(encoder->begin_compute_pass({}), "a Metal compute encoder");
}

}  // namespace
