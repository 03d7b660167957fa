// The rules both implementations keep: errors, scopes, invalid objects, callbacks, loss.
#include <gmock/gmock.h>

#include "harness.hpp"

namespace gpu_test {
namespace {

using gpu::ErrorFilter;

class Rules : public ::testing::TestWithParam<Impl> {
 public:
  void SetUp() override {
    h = Harness::make(GetParam());
    ASSERT_TRUE(h);
  }
  void TearDown() override {
    h.reset();
    EXPECT_EQ(gpu::live_objects_total(), 0) << "objects outlived their device";
  }

  std::shared_ptr<gpu::PipelineLayout> empty_layout() {
    return h->device->create_pipeline_layout({.label = "layout"});
  }
  gpu::RenderPipelineDescriptor triangle_pipeline(std::string vertex_entry = "main") {
    auto module = h->device->create_shader_module(
        {.label = "shaders", .units = {shader("triangle.vert"), shader("color.frag")}});
    gpu::RenderPipelineDescriptor d;
    d.label = "triangles";
    d.layout = empty_layout();
    d.vertex.module = module;
    d.vertex.entry_point = vertex_entry;
    d.vertex.buffers = {{.array_stride = 24, .attributes = {{gpu::VertexFormat::Float32x2, 0, 0},
                                                            {gpu::VertexFormat::Float32x4, 8, 1}}}};
    d.fragment = gpu::FragmentState{.module = module, .targets = {{.format = gpu::TextureFormat::Rgba8Unorm}}};
    return d;
  }

  std::unique_ptr<Harness> h;
};

// What a scope stack catches of one provoked error, and what reaches the handler.
TEST_P(Rules, ErrorsReachTheMatchingScopeOnly) {
  struct Case {
    const char* name;
    std::vector<ErrorFilter> scopes;  // pushed in order
    bool recording_only;
    std::function<void(Rules&)> provoke;
    ErrorFilter kind;
  };
  const auto unknown_entry = [](Rules& t) { t.h->device->create_render_pipeline(t.triangle_pipeline("nope")); };
  const auto refused = [](Rules& t) {
    t.h->recording.control->refuse_pipeline({.label = "triangles", .kind = ErrorFilter::Internal, .reason = "no"});
    t.h->device->create_render_pipeline(t.triangle_pipeline());
  };
  const auto too_big = [](Rules& t) {
    if (t.h->impl == Impl::Recording) t.h->recording.control->set_memory_budget(1 << 20);
    t.h->buffer(t.h->impl == Impl::Recording ? 2 << 20 : 3ull << 30, gpu::buffer_usage::STORAGE);
  };
  const Case cases[] = {
      {"unknown entry, validation scope", {ErrorFilter::Validation}, false, unknown_entry, ErrorFilter::Validation},
      {"unknown entry, other scopes", {ErrorFilter::Internal, ErrorFilter::OutOfMemory}, false, unknown_entry, ErrorFilter::Validation},
      {"unknown entry, no scope", {}, false, unknown_entry, ErrorFilter::Validation},
      {"refusal, internal scope under validation", {ErrorFilter::Internal, ErrorFilter::Validation}, true, refused, ErrorFilter::Internal},
      {"refusal, validation scope", {ErrorFilter::Validation}, true, refused, ErrorFilter::Internal},
      {"out of memory, memory scope", {ErrorFilter::OutOfMemory}, false, too_big, ErrorFilter::OutOfMemory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.recording_only && h->impl != Impl::Recording) continue;
    h = Harness::make(GetParam(), {}, /*largest buffers=*/true);
    for (auto s : c.scopes) h->device->push_error_scope(s);
    c.provoke(*this);
    std::vector<std::optional<gpu::Error>> popped;
    for (std::size_t i = 0; i < c.scopes.size(); ++i) popped.insert(popped.begin(), h->device->pop_error_scope().wait());
    const bool scoped = std::ranges::find(c.scopes, c.kind) != c.scopes.end();
    for (std::size_t i = 0; i < c.scopes.size(); ++i)
      EXPECT_EQ(popped[i].has_value(), c.scopes[i] == c.kind) << "scope " << i;
    if (scoped) {
      EXPECT_TRUE(h->uncaptured.empty());
    } else {
      ASSERT_EQ(h->uncaptured.size(), 1u);
      EXPECT_EQ(h->uncaptured[0].kind, c.kind);
    }
  }
}

TEST_P(Rules, ErrorTextsNameTheCallTheLabelAndTheCause) {
  h->device->push_error_scope(ErrorFilter::Validation);
  h->device->create_render_pipeline(triangle_pipeline("nope"));
  auto error = h->device->pop_error_scope().wait();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message,
            "In Device::create_render_pipeline, label = 'triangles'\nCaused by:\n"
            "    the vertex entry point 'nope' is not in shader module 'shaders'");
}

// Fields the native backend reads and this interface's implementations cannot honour are
// validation errors here, never silently ignored.
TEST_P(Rules, WhatOnlyTheNativeBackendTakesIsRefused) {
  struct Case {
    const char* name;
    std::function<bool(Rules&)> valid;
  };
  const Case cases[] = {
      {"layers", [](Rules& t) {
         return t.h->device->create_texture({.width = 4, .height = 4, .depth_or_array_layers = 2,
                                             .usage = gpu::texture_usage::COPY_DST})->is_valid();
       }},
      {"3D", [](Rules& t) {
         return t.h->device->create_texture({.width = 4, .height = 4, .dimension = gpu::TextureDimension::D3,
                                             .usage = gpu::texture_usage::COPY_DST})->is_valid();
       }},
      {"comparison sampler", [](Rules& t) {
         return t.h->device->create_sampler({.compare = gpu::CompareFunction::Less})->is_valid();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h->device->push_error_scope(ErrorFilter::Validation);
    EXPECT_FALSE(c.valid(*this));
    EXPECT_TRUE(h->device->pop_error_scope().wait());
  }
  const auto last = h->queue->submit({h->device->create_command_encoder({})->finish()});
  EXPECT_EQ(h->device->poll({.wait = true, .submission_index = last + 1}).error(),
            gpu::PollError::WrongSubmissionIndex);
  EXPECT_TRUE(h->device->poll({.wait = true, .submission_index = last}));
}

TEST_P(Rules, ScopesBelongToTheirThread) {
  h->device->push_error_scope(ErrorFilter::Validation);
  std::thread other([&] { h->buffer(16, 0); });  // no usage: invalid
  other.join();
  EXPECT_FALSE(h->device->pop_error_scope().wait());
  EXPECT_EQ(h->uncaptured.size(), 1u);
}

TEST_P(Rules, InvalidObjectsTaintWhatUsesThem) {
  h->device->push_error_scope(ErrorFilter::Validation);
  auto layout = h->device->create_bind_group_layout(
      {.entries = {{.binding = 0, .type = gpu::BindingType::Sampler, .has_dynamic_offset = true}}});
  EXPECT_FALSE(layout->is_valid());
  EXPECT_TRUE(h->device->pop_error_scope().wait());

  // Using the invalid layout is an error of its own; the group is invalid too.
  h->device->push_error_scope(ErrorFilter::Validation);
  auto group = h->device->create_bind_group({.label = "g", .layout = layout});
  EXPECT_FALSE(group->is_valid());
  auto error = h->device->pop_error_scope().wait();
  ASSERT_TRUE(error);
  EXPECT_THAT(error->message, ::testing::HasSubstr("is invalid"));

  // A command buffer that used an invalid object runs nothing, not even its valid copies.
  auto source = h->buffer(16, gpu::buffer_usage::COPY_SRC | gpu::buffer_usage::MAP_WRITE, "src", true);
  std::memset(source->get_mapped_range(0, 16).data(), 7, 16);
  source->unmap();
  auto target = h->buffer(16, gpu::buffer_usage::COPY_DST | gpu::buffer_usage::MAP_READ, "dst");
  auto broken = h->buffer(16, 0, "broken");
  auto encoder = h->device->create_command_encoder({.label = "enc"});
  encoder->copy_buffer_to_buffer(source, 0, target, 0, 16);
  encoder->copy_buffer_to_buffer(broken, 0, target, 0, 16);
  h->queue->submit({encoder->finish()});
  EXPECT_EQ(h->read(target), std::vector<std::uint8_t>(16, 0));
  EXPECT_EQ(h->uncaptured.size(), 3u);  // the buffer, its use, the submit
}

TEST_P(Rules, CallbacksRunOnceInsidePollInSubmissionOrder) {
  auto a = h->buffer(16, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST, "a");
  auto b = h->buffer(16, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST, "b");
  std::vector<std::string> order;
  a->map_async(gpu::MapMode::Read, 0, 0, [&](const gpu::CallbackResult& r) { order.push_back("a " + std::to_string(r.ok())); });
  auto encoder = h->device->create_command_encoder({});
  encoder->clear_buffer(b, 0, 0);
  encoder->map_buffer_on_submit(b, gpu::MapMode::Read, 0, 0, [&](const gpu::CallbackResult& r) { order.push_back("b " + std::to_string(r.ok())); });
  encoder->on_submitted_work_done([&](const gpu::CallbackResult& r) { order.push_back("encoder " + std::to_string(r.ok())); });
  h->queue->submit({encoder->finish()});
  h->queue->on_submitted_work_done([&](const gpu::CallbackResult& r) {
    order.push_back("queue " + std::to_string(r.ok()));
    (void)h->device->poll({});  // callbacks run with no lock of the library held
  });
  // A second map of a pending buffer fails, also inside poll.
  a->map_async(gpu::MapMode::Read, 0, 0, [&](const gpu::CallbackResult& r) { order.push_back("a again " + std::to_string(int(r.status))); });
  EXPECT_TRUE(order.empty());
  h->finish();
  EXPECT_THAT(order, ::testing::ElementsAre("a 1", "b 1", "encoder 1", "queue 1", "a again 1"));
  h->finish();
  EXPECT_EQ(order.size(), 5u);
}

TEST_P(Rules, DroppedEncodersAbortTheirCallbacks) {
  auto b = h->buffer(16, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST);
  std::vector<gpu::CallbackStatus> seen;
  {
    auto encoder = h->device->create_command_encoder({});
    encoder->map_buffer_on_submit(b, gpu::MapMode::Read, 0, 0, [&](const gpu::CallbackResult& r) { seen.push_back(r.status); });
    encoder->on_submitted_work_done([&](const gpu::CallbackResult& r) { seen.push_back(r.status); });
    auto finished = encoder->finish();  // finished but never submitted
  }
  EXPECT_TRUE(seen.empty());
  h->finish();
  EXPECT_EQ(seen, (std::vector{gpu::CallbackStatus::Aborted, gpu::CallbackStatus::Aborted}));
  EXPECT_EQ(b->get_mapped_range(0, 0).size(), 0u);
}

TEST_P(Rules, ObjectsInSubmittedWorkLiveUntilThePollThatSeesItDone) {
  auto target = h->buffer(16, gpu::buffer_usage::COPY_DST | gpu::buffer_usage::MAP_READ);
  const auto before = gpu::live_objects(gpu::ObjectKind::Buffer);
  {
    auto source = h->buffer(16, gpu::buffer_usage::COPY_SRC);
    auto encoder = h->device->create_command_encoder({});
    encoder->copy_buffer_to_buffer(source, 0, target, 0, 16);
    h->queue->submit({encoder->finish()});
  }
  EXPECT_EQ(gpu::live_objects(gpu::ObjectKind::Buffer), before + 1);
  h->finish();
  EXPECT_EQ(gpu::live_objects(gpu::ObjectKind::Buffer), before);
}

TEST_P(Rules, MappingsFollowWebGpuRules) {
  auto b = h->buffer(64, gpu::buffer_usage::MAP_WRITE | gpu::buffer_usage::COPY_SRC, "m", true);
  auto range = b->get_mapped_range(0, 64);
  ASSERT_EQ(range.size(), 64u);
  EXPECT_EQ(b->get_mapped_range(4, 8).size(), 0u) << "offsets are multiples of 8";
  EXPECT_EQ(b->get_mapped_range(8, 64).size(), 0u) << "beyond the mapped range";
  b->unmap();
  EXPECT_EQ(b->get_mapped_range(0, 64).size(), 0u);
  struct Case {
    const char* name;
    gpu::MapMode mode;
    std::uint64_t offset, size;
  };
  const Case refused[] = {
      {"read without MAP_READ", gpu::MapMode::Read, 0, 64},
      {"misaligned offset", gpu::MapMode::Write, 4, 8},
      {"beyond the end", gpu::MapMode::Write, 32, 64},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    h->uncaptured.clear();
    std::optional<gpu::CallbackStatus> status;
    b->map_async(c.mode, c.offset, c.size, [&](const gpu::CallbackResult& r) { status = r.status; });
    h->finish();
    EXPECT_EQ(status, gpu::CallbackStatus::Error);
    EXPECT_EQ(h->uncaptured.size(), 1u);
  }
  // Unmapping a pending map aborts it.
  std::optional<gpu::CallbackStatus> status;
  b->map_async(gpu::MapMode::Write, 0, 0, [&](const gpu::CallbackResult& r) { status = r.status; });
  b->unmap();
  h->finish();
  EXPECT_EQ(status, gpu::CallbackStatus::Aborted);
}

TEST_P(Rules, ALostDeviceCallsBackOnceAndAbortsPendingMaps) {
  auto b = h->buffer(16, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST);
  std::optional<gpu::CallbackStatus> status;
  b->map_async(gpu::MapMode::Read, 0, 0, [&](const gpu::CallbackResult& r) { status = r.status; });
  if (h->impl == Impl::Recording) {
    gpu::recording::lose_device(*h->device, "gone");
  } else {
    h->device->destroy();
  }
  auto polled = h->device->poll({});
  ASSERT_FALSE(polled);
  EXPECT_EQ(polled.error(), gpu::PollError::Lost);
  EXPECT_EQ(status, gpu::CallbackStatus::Aborted);
  ASSERT_EQ(h->lost.size(), 1u);
  EXPECT_EQ(h->lost[0], h->impl == Impl::Recording ? "Unknown: gone" : "Destroyed: the device was destroyed");
  // Nothing more is reported; new work is refused quietly.
  h->device->destroy();
  auto after = h->buffer(16, gpu::buffer_usage::COPY_DST);
  EXPECT_FALSE(after->is_valid());
  h->queue->submit({h->device->create_command_encoder({})->finish()});
  (void)h->device->poll({});
  EXPECT_EQ(h->lost.size(), 1u);
  EXPECT_TRUE(h->uncaptured.empty());
}

TEST_P(Rules, WritesAndCopiesRoundTripThroughATexture) {
  auto texture = h->device->create_texture({.label = "t", .width = 5, .height = 3, .mip_level_count = 2,
                                            .format = gpu::TextureFormat::Rgba8Unorm,
                                            .usage = gpu::texture_usage::COPY_DST | gpu::texture_usage::COPY_SRC});
  std::vector<std::byte> texels(5 * 3 * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::byte(i * 3);
  h->queue->write_texture({.texture = texture}, texels, {.bytes_per_row = 20}, {5, 3, 1});
  auto copy = h->device->create_texture({.label = "copy", .width = 5, .height = 3, .format = gpu::TextureFormat::Rgba8UnormSrgb,
                                         .usage = gpu::texture_usage::COPY_DST | gpu::texture_usage::COPY_SRC});
  auto encoder = h->device->create_command_encoder({});
  encoder->copy_texture_to_texture({.texture = texture}, {.texture = copy}, {5, 3, 1});
  h->queue->submit({encoder->finish()});
  auto back = h->read_texture(copy);
  ASSERT_EQ(back.size(), texels.size());
  EXPECT_EQ(std::memcmp(back.data(), texels.data(), texels.size()), 0);

  // A 256-byte pitch is required of buffer copies.
  auto staging = h->buffer(1024, gpu::buffer_usage::COPY_DST | gpu::buffer_usage::MAP_READ);
  auto bad = h->device->create_command_encoder({});
  bad->copy_texture_to_buffer({.texture = texture}, {.buffer = staging, .bytes_per_row = 20}, {5, 3, 1});
  h->queue->submit({bad->finish()});
  ASSERT_EQ(h->uncaptured.size(), 2u);
  EXPECT_THAT(h->uncaptured[0].message, ::testing::HasSubstr("not a multiple of 256"));
}

TEST_P(Rules, PassCommandsAreCheckedBeforeTheyRun) {
  auto target = h->device->create_texture({.label = "target", .width = 4, .height = 4, .format = gpu::TextureFormat::Rgba8Unorm,
                                           .usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC});
  auto module = h->device->create_shader_module({.label = "m", .units = {shader("fullscreen.vert"), shader("color.frag")}});
  auto group_layout = h->device->create_bind_group_layout(
      {.entries = {{.binding = 0, .visibility = gpu::shader_stage::VERTEX, .type = gpu::BindingType::UniformBuffer,
                    .has_dynamic_offset = true, .min_binding_size = 16}}});
  auto uniforms = h->buffer(512, gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST, "tints");
  const float tint[4] = {1, 0, 0, 1};
  h->queue->write_buffer(*uniforms, 256, std::as_bytes(std::span(tint)));
  auto group = h->device->create_bind_group({.label = "g", .layout = group_layout, .entries = {{.binding = 0, .buffer = uniforms, .size = 16}}});
  gpu::RenderPipelineDescriptor d;
  d.label = "p";
  d.layout = h->device->create_pipeline_layout({.bind_group_layouts = {group_layout}});
  d.vertex.module = module;
  d.primitive.topology = gpu::PrimitiveTopology::TriangleStrip;
  d.fragment = gpu::FragmentState{.module = module, .targets = {{.format = gpu::TextureFormat::Rgba8Unorm}}};
  auto pipeline = h->device->create_render_pipeline(d);
  d.fragment->targets[0].format = gpu::TextureFormat::Bgra8Unorm;
  auto other_format = h->device->create_render_pipeline(d);
  ASSERT_TRUE(pipeline->is_valid());
  using Pass = gpu::RenderPass;
  struct Case {
    const char* name;
    std::function<void(Pass&)> record;
    const char* error;  // "" for none
  };
  const std::uint32_t good[] = {256}, misaligned[] = {128}, beyond[] = {512};
  const Case cases[] = {
      {"drawn", [&](Pass& p) { p.set_pipeline(pipeline); p.set_bind_group(0, group, good); p.draw(4); }, ""},
      {"no pipeline", [&](Pass& p) { p.draw(4); }, "no pipeline is set"},
      {"no bind group", [&](Pass& p) { p.set_pipeline(pipeline); p.draw(4); }, "bind group 0 is not set"},
      {"misaligned offset", [&](Pass& p) { p.set_bind_group(0, group, misaligned); }, "not a multiple of 256"},
      {"offset beyond the buffer", [&](Pass& p) { p.set_bind_group(0, group, beyond); }, "beyond its buffer"},
      {"missing offset", [&](Pass& p) { p.set_bind_group(0, group); }, "0 dynamic offsets given"},
      {"no index buffer", [&](Pass& p) { p.set_pipeline(pipeline); p.set_bind_group(0, group, good); p.draw_indexed(3); }, "no index buffer"},
      {"scissor outside", [&](Pass& p) { p.set_scissor_rect(2, 2, 3, 1); }, "outside the 4x4 attachment"},
      {"target format differs", [&](Pass& p) { p.set_pipeline(other_format); }, "target 0 is Bgra8Unorm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h->uncaptured.clear();
    auto encoder = h->device->create_command_encoder({});
    {
      auto pass = encoder->begin_render_pass({.color_attachments = {{.view = target->create_view({}), .clear_value = {0, 1, 0, 1}}}});
      c.record(*pass);
    }
    h->queue->submit({encoder->finish()});
    auto pixels = h->read_texture(target);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(h->uncaptured.empty());
      if (h->impl == Impl::Vulkan) {
        EXPECT_EQ(std::vector(pixels.begin(), pixels.begin() + 4), (std::vector<std::uint8_t>{255, 0, 0, 255}));
      }
    } else {
      ASSERT_EQ(h->uncaptured.size(), 2u) << "the command and the submit";
      EXPECT_THAT(h->uncaptured[0].message, ::testing::HasSubstr(c.error));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Both, Rules, ::testing::ValuesIn(implementations()),
                         [](const auto& info) { return impl_name(info.param); });

}  // namespace
}  // namespace gpu_test
