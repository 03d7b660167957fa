// What the recording implementation adds: a scripted adapter table, work that completes when
// the test says so, a command log and injected faults.
#include <gmock/gmock.h>

#include "harness.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace gpu_test {
namespace {

using ::testing::ElementsAre;

class RecordingTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(gpu::live_objects_total(), 0); }
};

gpu::recording::AdapterScript adapter(std::string name, gpu::DeviceType type) {
  gpu::recording::AdapterScript a;
  a.info.name = std::move(name);
  a.info.device_type = type;
  a.info.backend = gpu::Backend::Metal;
  return a;
}

TEST_F(RecordingTest, AdaptersComeFromTheScript) {
  gpu::recording::Script script;
  script.adapters = {adapter("Soft", gpu::DeviceType::Cpu), adapter("Small", gpu::DeviceType::IntegratedGpu),
                     adapter("Big", gpu::DeviceType::DiscreteGpu)};
  script.adapters[1].supports_surfaces = false;
  script.adapters[2].refuse_device = "the GPU is busy";
  script.adapters[2].info.pci_bus_id = "0000:03:00.0";
  auto rec = gpu::recording::create(script);
  auto surface = rec.instance->create_surface(gpu::SurfaceTarget::offscreen());
  ASSERT_TRUE(surface);
  struct Case {
    const char* name;
    gpu::RequestAdapterOptions options;
    const char* adapter;
  };
  const Case cases[] = {
      {"default", {}, "Soft"},
      {"high performance", {.power_preference = gpu::PowerPreference::HighPerformance}, "Big"},
      {"low power", {.power_preference = gpu::PowerPreference::LowPower}, "Small"},
      {"low power, presenting", {.power_preference = gpu::PowerPreference::LowPower, .compatible_surface = surface->get()}, "Soft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = rec.instance->request_adapter(c.options);
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)->info().name, c.adapter);
  }
  auto adapters = rec.instance->enumerate_adapters();
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[2]->info().pci_bus_id, "0000:03:00.0");
  EXPECT_EQ(adapters[2]->request_device({}).error(), "the GPU is busy");
  gpu::DeviceDescriptor too_much;
  too_much.required_limits.max_bind_groups = 9;
  EXPECT_EQ(adapters[0]->request_device(too_much).error(),
            "Soft cannot meet the limit max_bind_groups 9 (the adapter offers 4)");
  gpu::DeviceDescriptor feature;
  feature.required_features = gpu::Feature::PassthroughShaders;
  EXPECT_EQ(adapters[0]->request_device(feature).error(), "Soft offers no PASSTHROUGH_SHADERS");
  auto device = adapters[1]->request_device({});
  ASSERT_TRUE(device);
  EXPECT_EQ((*device)->adapter_info(), adapters[1]->info());
}

TEST_F(RecordingTest, WorkCompletesWhenTheTestSaysSo) {
  gpu::recording::Script script;
  script.auto_complete = false;
  auto h = Harness::make(Impl::Recording, script);
  auto b = h->buffer(16, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST);
  std::vector<int> done;
  auto encoder = h->device->create_command_encoder({});
  encoder->clear_buffer(b, 0, 0);
  auto first = h->queue->submit({encoder->finish()});
  h->queue->on_submitted_work_done([&](const gpu::CallbackResult&) { done.push_back(1); });
  auto second = h->queue->submit({h->device->create_command_encoder({})->finish()});
  h->queue->on_submitted_work_done([&](const gpu::CallbackResult&) { done.push_back(2); });
  EXPECT_EQ(h->device->poll({}), gpu::PollStatus::Poll);
  EXPECT_EQ(h->device->poll({.wait = true, .timeout_ns = 0}).error(), gpu::PollError::Timeout);
  gpu::recording::complete_work(*h->device, first);
  EXPECT_EQ(h->device->poll({}), gpu::PollStatus::Poll);
  EXPECT_THAT(done, ElementsAre(1));
  gpu::recording::complete_work(*h->device, second);
  EXPECT_EQ(h->device->poll({}), gpu::PollStatus::QueueEmpty);
  EXPECT_THAT(done, ElementsAre(1, 2));
}

// Another thread is running callbacks when this one waits for a map: the wait returns only
// once the other thread has run this map's callback too, so the buffer is mapped by then.
TEST_F(RecordingTest, AWaitFindingAnotherThreadDrainingReturnsMappedThreads) {
  auto h = Harness::make(Impl::Recording);
  auto slow = h->buffer(16, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST);
  auto wanted = h->buffer(16, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST);
  std::atomic<bool> entered{false};
  slow->map_async(gpu::MapMode::Read, 0, 0, [&](const gpu::CallbackResult&) {
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  std::thread drainer([&] { (void)h->device->poll({}); });
  while (!entered) std::this_thread::yield();
  bool heard = false;
  wanted->map_async(gpu::MapMode::Read, 0, 0, [&](const gpu::CallbackResult& r) { heard = r.ok(); });
  EXPECT_EQ(h->device->poll({.wait = true}), gpu::PollStatus::WaitSucceeded);
  EXPECT_TRUE(heard);
  EXPECT_FALSE(wanted->get_mapped_range(0, 16).empty());
  drainer.join();
  slow->unmap();
  wanted->unmap();
}

TEST_F(RecordingTest, PassesAndDrawsAreLogged) {
  auto h = Harness::make(Impl::Recording);
  auto target = h->device->create_texture({.label = "target", .width = 4, .height = 2, .format = gpu::TextureFormat::Bgra8Unorm,
                                           .usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC});
  auto module = h->device->create_shader_module({.label = "m", .units = {shader("fullscreen.vert"), shader("color.frag")}});
  auto group_layout = h->device->create_bind_group_layout(
      {.entries = {{.binding = 0, .visibility = gpu::shader_stage::VERTEX, .type = gpu::BindingType::UniformBuffer,
                    .has_dynamic_offset = true, .min_binding_size = 16}}});
  auto uniforms = h->buffer(512, gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST, "tints");
  auto group = h->device->create_bind_group({.label = "g", .layout = group_layout, .entries = {{.binding = 0, .buffer = uniforms, .size = 16}}});
  gpu::RenderPipelineDescriptor d;
  d.label = "p";
  d.layout = h->device->create_pipeline_layout({.bind_group_layouts = {group_layout}});
  d.vertex.module = module;
  d.primitive.topology = gpu::PrimitiveTopology::TriangleStrip;
  d.fragment = gpu::FragmentState{.module = module, .targets = {{.format = gpu::TextureFormat::Bgra8Unorm}},
                                  .constants = {{"MODE", 0.0}}};
  auto pipeline = h->device->create_render_pipeline(d);
  ASSERT_TRUE(pipeline->is_valid());
  auto encoder = h->device->create_command_encoder({});
  {
    auto pass = encoder->begin_render_pass(
        {.label = "frame", .color_attachments = {{.view = target->create_view({}), .clear_value = {0, 0, 1, 1}}}});
    pass->set_pipeline(pipeline);
    const std::uint32_t offsets[] = {256};
    pass->set_bind_group(0, group, offsets);
    pass->draw(4, 2);
  }
  h->queue->submit({encoder->finish()});
  EXPECT_THAT(gpu::recording::command_log(*h->device),
              ElementsAre("render pass 'frame' 4x2", "  clear 'target' to (0, 0, 1, 1)", "  set_pipeline 'p'",
                          "  set_bind_group 0 'g' 256", "  draw 4 2 0 0"));
  // The clear is real: Bgra8Unorm blue.
  auto pixels = h->read_texture(target);
  EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST_F(RecordingTest, InjectedFaults) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> inject;
    std::function<void(Harness&)> check;
  };
  const Case cases[] = {
      {"the second mapping fails",
       [](Harness& h) { h.recording.control->fail_mapping(2); },
       [](Harness& h) {
         auto b = h.buffer(16, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST);
         std::vector<gpu::CallbackStatus> seen;
         for (int i = 0; i < 3; ++i) {
           b->map_async(gpu::MapMode::Read, 0, 0, [&](const gpu::CallbackResult& r) { seen.push_back(r.status); });
           h.finish();
           b->unmap();
         }
         EXPECT_EQ(seen, (std::vector{gpu::CallbackStatus::Success, gpu::CallbackStatus::Error, gpu::CallbackStatus::Success}));
         EXPECT_TRUE(h.uncaptured.empty());
       }},
      {"the device is lost at the second submit",
       [](Harness& h) { h.recording.control->lose_at_submit(2); },
       [](Harness& h) {
         h.queue->submit({h.device->create_command_encoder({})->finish()});
         EXPECT_FALSE(h.device->is_lost());
         std::optional<gpu::CallbackStatus> done;
         auto encoder = h.device->create_command_encoder({});
         encoder->on_submitted_work_done([&](const gpu::CallbackResult& r) { done = r.status; });
         h.queue->submit({encoder->finish()});
         EXPECT_TRUE(h.device->is_lost());
         EXPECT_EQ(h.device->poll({}).error(), gpu::PollError::Lost);
         EXPECT_EQ(done, gpu::CallbackStatus::Aborted);
         EXPECT_THAT(h.lost, ElementsAre("Unknown: the device was lost at submission 2"));
       }},
      {"a shader module refused by ordinal",
       [](Harness& h) { h.recording.control->refuse_shader_module({.ordinal = 1, .reason = "bad luck"}); },
       [](Harness& h) {
         auto first = h.device->create_shader_module({.label = "one", .units = {shader("fill.comp")}});
         auto second = h.device->create_shader_module({.label = "two", .units = {shader("fill.comp")}});
         EXPECT_TRUE(first->is_valid());
         EXPECT_FALSE(second->is_valid());
         ASSERT_EQ(h.uncaptured.size(), 1u);
         EXPECT_EQ(h.uncaptured[0].message, "In Device::create_shader_module, label = 'two'\nCaused by:\n    bad luck");
       }},
      {"an uncaptured error raised by the test",
       [](Harness&) {},
       [](Harness& h) {
         gpu::recording::raise_error(*h.device, {gpu::ErrorFilter::Internal, "boom"});
         ASSERT_EQ(h.uncaptured.size(), 1u);
         EXPECT_EQ(h.uncaptured[0].message, "boom");
       }},
      {"surface answers in order",
       [](Harness& h) {
         h.recording.control->surface_answers({gpu::SurfaceStatus::Timeout, gpu::SurfaceStatus::Occluded,
                                               gpu::SurfaceStatus::Suboptimal, gpu::SurfaceStatus::Lost});
       },
       [](Harness& h) {
         auto surface = *h.instance->create_surface(gpu::SurfaceTarget::offscreen());
         EXPECT_EQ(surface->get_current_texture().status, gpu::SurfaceStatus::Outdated) << "not configured";
         auto config = surface->default_configuration(*h.adapter, 8, 4);
         ASSERT_TRUE(config);
         surface->configure(*h.device, *config);
         std::vector<gpu::SurfaceStatus> seen;
         for (int i = 0; i < 5; ++i) {
           auto frame = surface->get_current_texture();
           seen.push_back(frame.status);
           EXPECT_EQ(frame.texture != nullptr, frame.status == gpu::SurfaceStatus::Success || frame.status == gpu::SurfaceStatus::Suboptimal);
           if (frame.texture) frame.texture->present();
         }
         EXPECT_EQ(seen, (std::vector{gpu::SurfaceStatus::Timeout, gpu::SurfaceStatus::Occluded, gpu::SurfaceStatus::Suboptimal,
                                      gpu::SurfaceStatus::Lost, gpu::SurfaceStatus::Success}));
         EXPECT_EQ(surface->presented_texture()->width(), 8u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = Harness::make(Impl::Recording);
    c.inject(*h);
    c.check(*h);
  }
}

TEST_F(RecordingTest, SurfaceConfigurationsAreChecked) {
  auto h = Harness::make(Impl::Recording);
  auto surface = *h->instance->create_surface(gpu::SurfaceTarget::offscreen());
  auto caps = surface->capabilities(*h->adapter);
  EXPECT_EQ(caps.formats.front(), gpu::TextureFormat::Bgra8UnormSrgb);
  struct Case {
    const char* name;
    std::function<void(gpu::SurfaceConfiguration&)> change;
    const char* reason;  // "" when it fits
  };
  const Case cases[] = {
      {"default", [](auto&) {}, ""},
      {"linear view of an sRGB format", [](auto& c) { c.view_formats = {gpu::TextureFormat::Bgra8Unorm}; }, ""},
      {"foreign format", [](auto& c) { c.format = gpu::TextureFormat::Rgba16Float; }, "format Rgba16Float is not offered"},
      {"zero size", [](auto& c) { c.width = 0; }, "size 0x4 is outside"},
      {"premultiplied", [](auto& c) { c.alpha_mode = gpu::CompositeAlphaMode::PreMultiplied; }, "alpha mode PreMultiplied"},
      {"sRGB colour space", [](auto& c) { c.color_space = gpu::ColorSpace::Srgb; }, ""},
      {"Display P3", [](auto& c) { c.color_space = gpu::ColorSpace::DisplayP3; }, "color space DisplayP3 is not offered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h->uncaptured.clear();
    auto config = *surface->default_configuration(*h->adapter, 8, 4);
    c.change(config);
    surface->configure(*h->device, config);
    if (std::string(c.reason).empty()) {
      EXPECT_TRUE(h->uncaptured.empty());
    } else {
      ASSERT_EQ(h->uncaptured.size(), 1u);
      EXPECT_THAT(h->uncaptured[0].message, ::testing::HasSubstr(c.reason));
    }
  }
}

}  // namespace
}  // namespace gpu_test
