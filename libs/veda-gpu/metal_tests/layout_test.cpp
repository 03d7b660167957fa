#include "modules.hpp"

#include <veda_gpu/metal/compute.hpp>
#include <veda_gpu/metal/pipeline.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace metal_test;
namespace metal = veda_gpu::metal;
using T = gpu::BindingType;
using metal::BindTarget;
using metal::Counts;

BindTarget at_buffer(std::uint8_t i, bool writes = false) { return {i, std::nullopt, std::nullopt, writes}; }
BindTarget at_texture(std::uint8_t i) { return {std::nullopt, i, std::nullopt, false}; }
BindTarget at_sampler(std::uint8_t i) { return {std::nullopt, std::nullopt, i, false}; }

TEST(PipelineLayout, IndicesFollowGroupsBindingsAndStages) {
  Native native;
  auto g0 = native.device->create_bind_group_layout({"", {entry(1, FS, T::Texture), entry(0, VS | FS, T::UniformBuffer)}});
  auto g1 = native.device->create_bind_group_layout({"", {entry(0, VS, T::ReadOnlyStorageBuffer)}});
  auto layout = native.device->create_pipeline_layout({"", {g0, g1}, 16});
  const auto& raw = layout_raw(layout);
  const auto& vs = raw.stage(gpu::ShaderStage::Vertex);
  EXPECT_EQ(vs.immediates, 0);
  EXPECT_EQ(vs.bindings, (std::map<metal::GroupBinding, BindTarget>{{{0, 0}, at_buffer(1)}, {{1, 0}, at_buffer(2)}}));
  EXPECT_EQ(vs.sizes, 3);
  const auto& fs = raw.stage(gpu::ShaderStage::Fragment);
  EXPECT_EQ(fs.immediates, 0);
  EXPECT_EQ(fs.bindings, (std::map<metal::GroupBinding, BindTarget>{{{0, 0}, at_buffer(1)}, {{0, 1}, at_texture(0)}}));
  EXPECT_EQ(fs.sizes, std::nullopt);
  EXPECT_EQ(raw.bases[1][0], (Counts{2, 0, 0}));
  EXPECT_EQ(raw.immediates, 16u);

  // Without immediates the first group buffer is 0; a gap takes no indices.
  auto g2 = native.device->create_bind_group_layout(
      {"", {entry(0, CS, T::UniformBuffer), entry(1, CS, T::Sampler), entry(2, CS, T::StorageBuffer)}});
  auto gapped = native.device->create_pipeline_layout({"", {g2, nullptr, g2}, 0});
  const auto& gap = layout_raw(gapped);
  const auto& cs = gap.stage(gpu::ShaderStage::Compute);
  EXPECT_EQ(cs.bindings.at({0, 0}), at_buffer(0));
  EXPECT_EQ(cs.bindings.at({0, 1}), at_sampler(0));
  EXPECT_EQ(cs.bindings.at({0, 2}), at_buffer(1, true));
  EXPECT_EQ(cs.bindings.at({2, 0}), at_buffer(2));
  EXPECT_EQ(gap.bases[1][2], gap.bases[2][2]);
  EXPECT_EQ(cs.sizes, 4);
  EXPECT_EQ(cs.immediates, std::nullopt);
  EXPECT_EQ(gap.stage(gpu::ShaderStage::Vertex).sizes, std::nullopt);
}

TEST(BindGroup, RecordsGroupRelativeIndicesAndStorageSizes) {
  Native native;
  auto layout = native.device->create_bind_group_layout(
      {"", {entry(2, VS | FS, T::ReadOnlyStorageBuffer), entry(0, VS, T::UniformBuffer, true), entry(1, FS, T::StorageBuffer)}});
  auto a = native.device->create_buffer({.size = 1024, .usage = gpu::buffer_usage::STORAGE | gpu::buffer_usage::UNIFORM});
  auto b = native.device->create_buffer({.size = 512, .usage = gpu::buffer_usage::STORAGE});
  auto group = native.device->create_bind_group(
      {"", layout, {{.binding = 1, .buffer = b, .offset = 256}, {.binding = 0, .buffer = a, .size = 64}, {.binding = 2, .buffer = a, .offset = 512, .size = 128}}});
  const auto& raw = *static_cast<metal::BindGroup&>(*group).raw();
  EXPECT_EQ(raw.sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 256}, {2, 128}}));
  ASSERT_EQ(raw.stages[0].buffers.size(), 2u);
  EXPECT_EQ(raw.stages[0].buffers[0].slot, 0);
  EXPECT_EQ(raw.stages[0].buffers[0].dynamic, 0u);
  EXPECT_EQ(raw.stages[0].buffers[1].slot, 1);
  ASSERT_EQ(raw.stages[1].buffers.size(), 2u);
  EXPECT_EQ(raw.stages[1].buffers[0].offset, 256u);
  EXPECT_EQ(raw.stages[1].buffers[1].slot, 1);
  // A writable storage binding pins its buffer; a read-only one does not.
  EXPECT_TRUE(static_cast<metal::MetalBuffer&>(*b).store()->pinned());
  EXPECT_FALSE(static_cast<metal::MetalBuffer&>(*a).store()->pinned());
  EXPECT_EQ(native.shared().bind_groups->load(), 1);
  group.reset();
  EXPECT_EQ(native.shared().bind_groups->load(), 0);
}

TEST(PipelineLayout, ADerivedLayoutMergesStagesAndTakesTheImmediates) {
  Native native;
  auto module = make_module(native, {"quad.vert", "quad.frag"});
  auto raw = metal::derive::layout("derived", {{module, "vs", gpu::ShaderStage::Vertex}, {module, "fs", gpu::ShaderStage::Fragment}});
  ASSERT_EQ(raw->groups.size(), 1u);
  const auto& entries = *raw->groups[0];
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].visibility, 3u);
  EXPECT_EQ(entries[0].type, T::UniformBuffer);
  EXPECT_EQ(entries[1].type, T::ReadOnlyStorageBuffer);
  EXPECT_EQ(entries[1].visibility, 1u);
  EXPECT_EQ(entries[2].type, T::Texture);
  EXPECT_EQ(entries[3].type, T::Sampler);
  EXPECT_EQ(raw->immediates, 8u);
}

TEST(PipelineLayoutDeath, RefusesLayoutsMetalCannotAddress) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Native native;
  EXPECT_DEATH(native.device->create_bind_group_layout({"", {entry(0, VS, T::UniformBuffer), entry(0, FS, T::Texture)}}),
               "a bind group layout with binding 0 twice");
  std::vector<gpu::BindGroupLayoutEntry> many;
  for (std::uint32_t i = 0; i < 24; ++i) many.push_back(entry(i, VS, T::UniformBuffer));
  auto big = native.device->create_bind_group_layout({"", many});
  EXPECT_DEATH(native.device->create_pipeline_layout({"", {big}, 0}),
               "a pipeline layout whose Vertex stage needs 24 buffers");
  auto module = make_module(native, {"quad.vert", "quad.frag"});
  QuadLayout quad(native);
  gpu::RenderPipelineDescriptor d;
  d.layout = quad.layout;
  d.vertex = {module, "vs", {}, {}};
  auto pipeline = native.device->create_render_pipeline(d);
  EXPECT_DEATH(pipeline->bind_group_layout(2), "no bind group 2 in the pipeline's layout");
  auto layout = native.device->create_bind_group_layout({"", {entry(0, VS, T::UniformBuffer)}});
  auto small = native.device->create_buffer({.size = 64, .usage = gpu::buffer_usage::UNIFORM});
  EXPECT_DEATH(native.device->create_bind_group({"", layout, {}}), "a bind group entry for every layout entry");
  EXPECT_DEATH(native.device->create_bind_group({"", layout, {{.binding = 0, .buffer = small, .offset = 128}}}),
               "past the end of a buffer of 64 bytes");
}

// ---- pipelines ----

struct Made {
  std::shared_ptr<gpu::ShaderModule> module;
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  std::vector<std::string> log;
};

Made render_pipeline(Native& native, const std::function<void(gpu::RenderPipelineDescriptor&)>& change = {}) {
  Made made;
  made.module = make_module(native, {"quad.vert", "quad.frag"});
  QuadLayout quad(native);
  gpu::RenderPipelineDescriptor d;
  d.label = "quads";
  d.layout = quad.layout;
  d.vertex = {made.module, "vs", {}, {}};
  d.fragment = gpu::FragmentState{made.module, "fs", {{gpu::TextureFormat::Bgra8Unorm}}, {}};
  if (change) change(d);
  native.take_log();
  made.pipeline = native.device->create_render_pipeline(d);
  made.log = native.take_log();
  return made;
}

std::string state_line(const std::vector<std::string>& log) {
  for (const auto& l : log)
    if (l.starts_with("newRenderPipelineState")) return l;
  return "";
}

TEST(RenderPipeline, TargetsVertexBuffersAndRasterState) {
  Native native;
  auto made = render_pipeline(native, [](gpu::RenderPipelineDescriptor& d) {
    d.vertex.buffers = {
        {0, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32, 0, 0}, {gpu::VertexFormat::Unorm8x4, 5, 1}}},
        {16, gpu::VertexStepMode::Instance, {{gpu::VertexFormat::Float32x4, 0, 2}}},
    };
    auto& t = d.fragment->targets[0];
    t.write_mask = gpu::color_write::RED | gpu::color_write::GREEN;
    t.blend = gpu::BlendState{{gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add},
                              {gpu::BlendFactor::One, gpu::BlendFactor::Constant, gpu::BlendOperation::Max}};
    d.fragment->targets.push_back({gpu::TextureFormat::Rgba16Float});
    d.primitive.cull_mode = gpu::CullMode::Back;
    d.primitive.front_face = gpu::FrontFace::Cw;
  });
  EXPECT_EQ(state_line(made.log).substr(state_line(made.log).find(" vertex")),
            " vertex vs fragment fs topology 3 samples 1 color 0 format 80 mask 12 blend 0 4 5 4 1 11 color 1 format 115 "
            "mask 15 layout 30 stride 12 step 0 rate 0 layout 29 stride 16 step 2 rate 1 attribute 0 format 28 offset 0 "
            "buffer 30 attribute 1 format 9 offset 5 buffer 30 attribute 2 format 31 offset 0 buffer 29");
  const auto& raw = *static_cast<metal::RenderPipeline&>(*made.pipeline).raw();
  EXPECT_EQ(raw.cull, 2u);
  EXPECT_EQ(raw.winding, 0u);
  EXPECT_EQ(raw.primitive, 3u);
  EXPECT_EQ(raw.sized[0], (std::vector<metal::GroupBinding>{{0, 1}}));
  EXPECT_TRUE(raw.sized[1].empty());
}

TEST(RenderPipeline, PointListsForceThePointSizeAndSoAnotherKey) {
  Native native;
  auto lines = render_pipeline(native, [](auto& d) { d.primitive.topology = gpu::PrimitiveTopology::LineStrip; });
  auto points = render_pipeline(native, [](auto& d) {
    d.primitive.topology = gpu::PrimitiveTopology::PointList;
    d.fragment.reset();
  });
  EXPECT_THAT(state_line(lines.log), testing::HasSubstr("topology 2"));
  EXPECT_THAT(state_line(points.log), testing::HasSubstr("fragment nil topology 1"));
  EXPECT_EQ(static_cast<metal::RenderPipeline&>(*points.pipeline).raw()->primitive, 0u);
}

TEST(RenderPipelineDeath, RefusesWhatMetalPassesCannotDraw) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Native native;
  EXPECT_DEATH(render_pipeline(native, [](auto& d) { d.fragment->targets.resize(5); }),
               "doesn't support more than four color targets");
  EXPECT_DEATH(render_pipeline(native, [](auto& d) { d.vertex.entry_point = "nope"; }), "quads: no entry point nope");
}

TEST(ComputePipeline, WorkgroupMemoryIsRaisedToSixteenInDeclarationOrder) {
  Native native;
  auto module = make_module(native, {"work.comp"});
  gpu::ComputePipelineDescriptor d;
  d.module = module;
  d.constants = {{"GAIN", 0.5}};
  auto pipeline = native.device->create_compute_pipeline(d);
  const auto& raw = *static_cast<metal::ComputePipeline&>(*pipeline).raw();
  EXPECT_EQ(raw.workgroup_memory, (std::vector<std::uint32_t>{1024, 16}));
  EXPECT_EQ(raw.workgroup, (std::array<std::uint64_t, 3>{16, 16, 1}));
  EXPECT_EQ(raw.sized, (std::vector<metal::GroupBinding>{{0, 1}}));
  EXPECT_EQ(raw.layout->stage(gpu::ShaderStage::Compute).sizes, 2);
  EXPECT_EQ(pipeline->bind_group_layout(0) != nullptr, true);
}

TEST(ComputePipelineDeath, ALayoutCannotBeDerivedFromAMetallib) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Native native;
  gpu::ShaderModuleDescriptor lib;
  const auto bytes = sim::metallib({"k"});
  lib.passthrough.assign(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
  lib.passthrough_entries = {{"k", {8, 8, 1}}};
  gpu::ComputePipelineDescriptor d;
  d.label = "sim";
  d.module = native.device->create_shader_module(lib);
  EXPECT_DEATH(native.device->create_compute_pipeline(d),
               "doesn't support sim: a layout derived from a precompiled library's entry points");
}

}  // namespace
