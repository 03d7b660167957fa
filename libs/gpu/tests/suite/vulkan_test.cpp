// Pixels and timings from lavapipe's real shaders.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include <gpu/vulkan.hpp>

#include "harness.hpp"

namespace gpu_test {
namespace {

class Vulkan : public ::testing::Test {
 protected:
  void SetUp() override {
    h = Harness::make(Impl::Vulkan);
    ASSERT_TRUE(h);
  }
  void TearDown() override {
    h.reset();
    EXPECT_EQ(gpu::live_objects_total(), 0);
  }
  std::unique_ptr<Harness> h;
};

struct Vertex {
  float x, y;
  float r, g, b, a;
};

struct Triangle {
  float p[3][2];
  float color[4];
};

// Clear (0, 0, 0.25, 1) plus three triangles added on top: two halves of a rectangle that
// share their diagonal, and one apart. No edge passes through a pixel centre.
const Triangle scene[] = {
    {{{0, 0}, {8, 0}, {8, 4}}, {0.75f, 0, 0, 0}},
    {{{0, 0}, {8, 4}, {0, 4}}, {0, 0.6f, 0, 0}},
    {{{9, 1}, {15, 1}, {12, 7}}, {0.25f, 0.25f, 0, 0}},
};
constexpr std::uint32_t W = 16, H = 8;

bool covers(const Triangle& t, float x, float y) {
  auto edge = [&](int i, int j) {
    return (t.p[j][0] - t.p[i][0]) * (y - t.p[i][1]) - (t.p[j][1] - t.p[i][1]) * (x - t.p[i][0]);
  };
  const float a = edge(0, 1), b = edge(1, 2), c = edge(2, 0);
  return (a > 0 && b > 0 && c > 0) || (a < 0 && b < 0 && c < 0);
}

std::uint8_t encode(double v, bool srgb) {
  v = std::clamp(v, 0.0, 1.0);
  if (srgb) v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(v * 255.0));
}

// The expected bytes of the scene, computed from coverage and the format's encoding.
std::vector<std::uint8_t> expected_scene(gpu::TextureFormat format, int* covered_twice) {
  const bool srgb = gpu::is_srgb(format);
  const bool bgra = gpu::remove_srgb_suffix(format) == gpu::TextureFormat::Bgra8Unorm;
  std::vector<std::uint8_t> out;
  *covered_twice = 0;
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      double c[4] = {0, 0, 0.25, 1};
      int hits = 0;
      for (const auto& t : scene)
        if (covers(t, x + 0.5f, y + 0.5f)) {
          ++hits;
          for (int k = 0; k < 4; ++k) c[k] += t.color[k];
        }
      if (hits > 1) ++*covered_twice;
      const std::uint8_t r = encode(c[0], srgb), g = encode(c[1], srgb), b = encode(c[2], srgb), a = encode(c[3], false);
      if (bgra) out.insert(out.end(), {b, g, r, a});
      else out.insert(out.end(), {r, g, b, a});
    }
  return out;
}

std::shared_ptr<gpu::Buffer> vertex_buffer(Harness& h, std::span<const Triangle> triangles) {
  std::vector<Vertex> vertices;
  for (const auto& t : triangles)
    for (const auto& p : t.p) vertices.push_back({p[0], p[1], t.color[0], t.color[1], t.color[2], t.color[3]});
  auto buffer = h.buffer(vertices.size() * sizeof(Vertex), gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_DST, "vertices");
  h.queue->write_buffer(*buffer, 0, std::as_bytes(std::span(vertices)));
  return buffer;
}

gpu::RenderPipelineDescriptor scene_pipeline(Harness& h, gpu::TextureFormat format, const char* fragment,
                                             gpu::BlendState blend) {
  auto module = h.device->create_shader_module({.label = "scene", .units = {shader("triangle.vert"), shader(fragment)}});
  gpu::RenderPipelineDescriptor d;
  d.label = "scene";
  d.layout = h.device->create_pipeline_layout({.label = "empty"});
  d.vertex.module = module;
  d.vertex.buffers = {{.array_stride = sizeof(Vertex),
                       .attributes = {{gpu::VertexFormat::Float32x2, 0, 0}, {gpu::VertexFormat::Float32x4, 8, 1}}}};
  d.fragment = gpu::FragmentState{.module = module, .targets = {{.format = format, .blend = blend}}};
  return d;
}

std::shared_ptr<gpu::Texture> draw_scene_with(Harness& h, gpu::TextureFormat format,
                                              const std::shared_ptr<gpu::RenderPipeline>& pipeline) {
  auto target = h.device->create_texture({.label = "target", .width = W, .height = H, .format = format,
                                          .usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC});
  auto vertices = vertex_buffer(h, scene);
  auto encoder = h.device->create_command_encoder({.label = "scene"});
  auto pass = encoder->begin_render_pass(
      {.label = "scene", .color_attachments = {{.view = target->create_view({}), .clear_value = {0, 0, 0.25, 1}}}});
  pass->set_pipeline(pipeline);
  pass->set_vertex_buffer(0, vertices);
  pass->draw(9);
  pass->end();
  h.queue->submit({encoder->finish()});
  return target;
}

std::shared_ptr<gpu::Texture> draw_scene(Harness& h, gpu::TextureFormat format, const char* fragment,
                                         gpu::BlendState blend) {
  return draw_scene_with(h, format, h.device->create_render_pipeline(scene_pipeline(h, format, fragment, blend)));
}

const gpu::BlendState additive{{gpu::BlendFactor::One, gpu::BlendFactor::One}, {gpu::BlendFactor::One, gpu::BlendFactor::One}};

TEST_F(Vulkan, ClearAndThreeTrianglesByteForByte) {
  for (auto format : {gpu::TextureFormat::Bgra8Unorm, gpu::TextureFormat::Rgba8UnormSrgb}) {
    SCOPED_TRACE(gpu::format_name(format));
    auto target = draw_scene(*h, format, "color.frag", additive);
    int twice = 0;
    const auto expected = expected_scene(format, &twice);
    EXPECT_EQ(twice, 0);
    const auto pixels = h->read_texture(target);
    ASSERT_EQ(pixels.size(), expected.size());
    for (std::size_t i = 0; i < pixels.size(); i += 4)
      EXPECT_EQ(std::vector(pixels.begin() + i, pixels.begin() + i + 4), std::vector(expected.begin() + i, expected.begin() + i + 4))
          << "pixel " << (i / 4) % W << ", " << (i / 4) / W;
  }
  EXPECT_TRUE(h->uncaptured.empty());
}

// The driver keeps what a pipeline needs of its code: the module goes with the last holder
// other than the pipeline, and the pipeline draws the same bytes.
TEST_F(Vulkan, APipelineKeepsNoShaderModule) {
  constexpr auto format = gpu::TextureFormat::Bgra8Unorm;
  auto d = scene_pipeline(*h, format, "color.frag", additive);
  const std::weak_ptr<gpu::ShaderModule> module = d.vertex.module;
  auto pipeline = h->device->create_render_pipeline(d);
  ASSERT_TRUE(pipeline->is_valid());
  d = {};
  EXPECT_TRUE(module.expired());
  int twice = 0;
  EXPECT_EQ(h->read_texture(draw_scene_with(*h, format, pipeline)), expected_scene(format, &twice));
  EXPECT_TRUE(h->uncaptured.empty());
}

TEST_F(Vulkan, OverridableConstantsAreSpecialized) {
  auto d = scene_pipeline(*h, gpu::TextureFormat::Rgba8Unorm, "color.frag", additive);
  d.fragment->constants = {{"MODE", 0.0}};
  auto target = h->device->create_texture({.width = W, .height = H, .format = gpu::TextureFormat::Rgba8Unorm,
                                           .usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC});
  auto pipeline = h->device->create_render_pipeline(d);
  auto vertices = vertex_buffer(*h, scene);
  auto encoder = h->device->create_command_encoder({});
  auto pass = encoder->begin_render_pass({.color_attachments = {{.view = target->create_view({}), .clear_value = {0, 0, 0, 0}}}});
  pass->set_pipeline(pipeline);
  pass->set_vertex_buffer(0, vertices);
  pass->draw(3);
  pass->end();
  h->queue->submit({encoder->finish()});
  auto pixels = h->read_texture(target);
  EXPECT_EQ(std::vector(pixels.begin() + 4 * 7, pixels.begin() + 4 * 8), (std::vector<std::uint8_t>{255, 255, 255, 255}))
      << "MODE 0 draws white";
  h->uncaptured.clear();
  d.fragment->constants = {{"NOT_THERE", 1.0}};
  h->device->create_render_pipeline(d);
  ASSERT_EQ(h->uncaptured.size(), 1u);
  EXPECT_THAT(h->uncaptured[0].message, ::testing::HasSubstr("no overridable constant 'NOT_THERE'"));
}

TEST_F(Vulkan, DualSourceBlending) {
  ASSERT_TRUE(h->device->features().contains(gpu::Feature::DualSourceBlending));
  // dst = src0 + dst * src1, where src1 = (0, 1, 0.5, 0): the clear's blue halves.
  const gpu::BlendState dual{{gpu::BlendFactor::One, gpu::BlendFactor::Src1}, {gpu::BlendFactor::One, gpu::BlendFactor::Zero}};
  auto target = draw_scene(*h, gpu::TextureFormat::Rgba8Unorm, "dual.frag", dual);
  auto pixels = h->read_texture(target);
  // Pixel (7, 0) lies in the first triangle: (0.75, 0, 0.25 * 0.5, 0).
  EXPECT_EQ(std::vector(pixels.begin() + 4 * 7, pixels.begin() + 4 * 8), (std::vector<std::uint8_t>{191, 0, 32, 0}));
  // Outside every triangle the clear stays.
  EXPECT_EQ(std::vector(pixels.begin() + 4 * 15, pixels.begin() + 4 * 16), (std::vector<std::uint8_t>{0, 0, 64, 255}));
}

TEST_F(Vulkan, TimestampsAreResolvedAndMapped) {
  auto queries = h->device->create_query_set({.label = "times", .count = 2});
  auto target = h->device->create_texture({.width = W, .height = H, .format = gpu::TextureFormat::Rgba8Unorm,
                                           .usage = gpu::texture_usage::RENDER_ATTACHMENT});
  auto resolved = h->buffer(16, gpu::buffer_usage::QUERY_RESOLVE | gpu::buffer_usage::COPY_SRC, "resolved");
  auto readback = h->buffer(16, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST, "readback");
  auto encoder = h->device->create_command_encoder({});
  encoder->begin_render_pass({.color_attachments = {{.view = target->create_view({})}},
                              .timestamp_writes = gpu::PassTimestampWrites{queries, 0, 1}})
      ->end();
  encoder->resolve_query_set(queries, 0, 2, resolved, 0);
  encoder->copy_buffer_to_buffer(resolved, 0, readback, 0, 16);
  h->queue->submit({encoder->finish()});
  auto bytes = h->read(readback);
  std::uint64_t times[2];
  std::memcpy(times, bytes.data(), 16);
  EXPECT_GT(times[0], 0u);
  EXPECT_GE(times[1], times[0]);
  EXPECT_GT(h->queue->timestamp_period(), 0.0f);
}

TEST_F(Vulkan, ComputeFillsAStorageBuffer) {
  auto layout = h->device->create_bind_group_layout(
      {.entries = {{.binding = 0, .visibility = gpu::shader_stage::COMPUTE, .type = gpu::BindingType::StorageBuffer}}});
  auto pipeline_layout = h->device->create_pipeline_layout({.bind_group_layouts = {layout}, .immediate_size = 16});
  auto module = h->device->create_shader_module({.label = "fill", .units = {shader("fill.comp")}});
  auto pipeline = h->device->create_compute_pipeline(
      {.label = "fill", .layout = pipeline_layout, .module = module, .constants = {{"SCALE", 3}}});
  constexpr std::uint32_t N = 100;
  auto data = h->buffer(N * 4, gpu::buffer_usage::STORAGE | gpu::buffer_usage::COPY_SRC, "data");
  auto readback = h->buffer(N * 4, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST, "readback");
  auto group = h->device->create_bind_group({.layout = layout, .entries = {{.binding = 0, .buffer = data}}});
  auto encoder = h->device->create_command_encoder({});
  auto pass = encoder->begin_compute_pass({});
  pass->set_pipeline(pipeline);
  pass->set_bind_group(0, group);
  const std::uint32_t add[4] = {7, 0, 0, 0};
  pass->set_immediates(0, std::as_bytes(std::span(add)));
  pass->dispatch_workgroups(2);
  pass->end();
  encoder->copy_buffer_to_buffer(data, 0, readback, 0, N * 4);
  h->queue->submit({encoder->finish()});
  auto bytes = h->read(readback);
  ASSERT_EQ(bytes.size(), N * 4);
  std::vector<std::uint32_t> values(N);
  std::memcpy(values.data(), bytes.data(), N * 4);
  for (std::uint32_t i = 0; i < N; ++i) ASSERT_EQ(values[i], i * 3 + 7) << i;
}

TEST_F(Vulkan, BuffersStartZeroedOnMemoryThatHeldBytes) {
  // Host-visible memory of a dropped buffer is handed out again: each new buffer must still
  // read zeros wherever nothing was written, whether the host or only the GPU can reach it.
  constexpr std::uint64_t SIZE = 65536;
  const std::uint32_t words[2] = {0x11223344, 0x55667788};
  struct Case {
    const char* name;
    std::uint32_t usage;
    bool mapped;
    bool write_at_16;  // a queue write before the first copy out
  };
  const Case cases[] = {
      {"GPU only", gpu::buffer_usage::STORAGE | gpu::buffer_usage::COPY_SRC, false, false},
      {"GPU only, written first", gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_SRC | gpu::buffer_usage::COPY_DST, false, true},
      {"mapped at creation", gpu::buffer_usage::MAP_WRITE | gpu::buffer_usage::COPY_SRC, true, false},
      {"mappable for reading", gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_SRC, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 4; ++round) {
      auto dirty = h->buffer(SIZE, gpu::buffer_usage::MAP_WRITE | gpu::buffer_usage::COPY_SRC, "dirty", true);
      auto bytes = dirty->get_mapped_range(0, SIZE);
      ASSERT_EQ(bytes.size(), SIZE);
      std::memset(bytes.data(), 0xAB, SIZE);
      dirty->unmap();
    }
    auto fresh = h->buffer(SIZE, c.usage, "fresh", c.mapped);
    if (c.mapped) {
      auto bytes = fresh->get_mapped_range(0, SIZE);
      ASSERT_EQ(bytes.size(), SIZE);
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), std::byte{0}), static_cast<std::ptrdiff_t>(SIZE));
      fresh->unmap();
    }
    if (c.write_at_16) h->queue->write_buffer(*fresh, 16, std::as_bytes(std::span(words)));
    auto readback = h->buffer(SIZE, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST, "readback");
    auto encoder = h->device->create_command_encoder({});
    encoder->copy_buffer_to_buffer(fresh, 0, readback, 0, SIZE);
    h->queue->submit({encoder->finish()});
    auto got = h->read(readback);
    ASSERT_EQ(got.size(), SIZE);
    std::vector<std::uint8_t> want(SIZE, 0);
    if (c.write_at_16) std::memcpy(want.data() + 16, words, sizeof words);
    EXPECT_TRUE(got == want);
  }
}

TEST_F(Vulkan, MapOnSubmitAndWorkDoneKeepSubmissionOrder) {
  auto source = h->buffer(16, gpu::buffer_usage::COPY_SRC | gpu::buffer_usage::COPY_DST, "source");
  const std::uint32_t words[4] = {1, 2, 3, 4};
  h->queue->write_buffer(*source, 0, std::as_bytes(std::span(words)));
  std::vector<std::string> order;
  std::vector<std::shared_ptr<gpu::Buffer>> targets;
  for (int i = 0; i < 3; ++i) {
    auto target = h->buffer(16, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST, "t");
    auto encoder = h->device->create_command_encoder({});
    encoder->copy_buffer_to_buffer(source, 0, target, 0, 16);
    encoder->map_buffer_on_submit(target, gpu::MapMode::Read, 0, 16, [&, i, target](const gpu::CallbackResult& r) {
      order.push_back(fmt::format("map {} {}", i, r.ok() ? target->get_mapped_range(0, 16)[12] == std::byte{4} : false));
    });
    encoder->on_submitted_work_done([&, i](const gpu::CallbackResult& r) { order.push_back(fmt::format("done {} {}", i, r.ok())); });
    h->queue->submit({encoder->finish()});
    targets.push_back(target);
  }
  h->finish();
  EXPECT_THAT(order, ::testing::ElementsAre("map 0 true", "done 0 true", "map 1 true", "done 1 true", "map 2 true", "done 2 true"));
}

TEST_F(Vulkan, OffscreenSurfacesKeepTheLastPresentedImage) {
  auto surface = *h->instance->create_surface(gpu::SurfaceTarget::offscreen());
  EXPECT_TRUE(h->adapter->is_surface_supported(*surface));
  auto config = *surface->default_configuration(*h->adapter, 4, 4);
  config.usage |= gpu::texture_usage::COPY_SRC;
  surface->configure(*h->device, config);
  for (double blue : {0.0, 1.0}) {
    auto frame = surface->get_current_texture();
    ASSERT_EQ(frame.status, gpu::SurfaceStatus::Success);
    auto encoder = h->device->create_command_encoder({});
    encoder->begin_render_pass({.color_attachments = {{.view = frame.texture->texture()->create_view({}), .clear_value = {0, 0, blue, 1}}}})->end();
    h->queue->submit({encoder->finish()});
    frame.texture->present();
  }
  auto pixels = h->read_texture(surface->presented_texture());
  EXPECT_EQ(std::vector(pixels.begin(), pixels.begin() + 4), (std::vector<std::uint8_t>{255, 0, 0, 255}));  // Bgra8UnormSrgb
}

// The driver's cache data comes back under the adapter's own header, and a device made with
// it, or with bytes of no driver at all, still draws the same pixels.
TEST_F(Vulkan, PipelineCacheDataFitsTheAdapterAndSeedsTheNextDevice) {
  (void)draw_scene(*h, gpu::TextureFormat::Bgra8Unorm, "color.frag", additive);
  h->finish();
  const auto saved = h->device->pipeline_cache_data();
  ASSERT_FALSE(saved.empty());
  EXPECT_TRUE(gpu::pipeline_cache::fits(saved, h->adapter->info()));
  const std::vector<std::byte> noise(saved.size() + 64, std::byte{0x5a});
  for (const std::vector<std::byte>* seed : {&saved, &noise}) {
    SCOPED_TRACE(seed == &saved ? "saved data" : "foreign bytes");
    auto other = Harness::make(Impl::Vulkan);
    ASSERT_TRUE(other);
    gpu::DeviceDescriptor d;
    d.required_features = other->device->features();
    d.required_limits = other->device->limits();
    d.pipeline_cache = *seed;
    auto made = other->adapter->request_device(d);
    ASSERT_TRUE(made) << made.error();
    other->device = *made;
    other->queue = other->device->queue();
    const auto pixels = other->read_texture(draw_scene(*other, gpu::TextureFormat::Bgra8Unorm, "color.frag", additive));
    int twice = 0;
    EXPECT_EQ(pixels, expected_scene(gpu::TextureFormat::Bgra8Unorm, &twice));
    EXPECT_TRUE(gpu::pipeline_cache::fits(other->device->pipeline_cache_data(), other->adapter->info()));
  }
}

// Submits on this thread while another polls; run under ThreadSanitizer too.
TEST_F(Vulkan, PollFromASecondThreadThreads) {
  auto source = h->buffer(256, gpu::buffer_usage::COPY_SRC | gpu::buffer_usage::COPY_DST, "source");
  std::atomic<int> done{0};
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    while (!stop.load()) (void)h->device->poll({.wait = true, .timeout_ns = 1'000'000});
  });
  constexpr int N = 20;
  for (int i = 0; i < N; ++i) {
    auto target = h->buffer(256, gpu::buffer_usage::COPY_DST);
    auto encoder = h->device->create_command_encoder({});
    encoder->copy_buffer_to_buffer(source, 0, target, 0, 256);
    encoder->on_submitted_work_done([&](const gpu::CallbackResult& r) {
      if (r.ok()) done.fetch_add(1);
    });
    h->queue->submit({encoder->finish()});
  }
  std::mutex m;
  std::condition_variable cv;
  std::atomic<bool> all{false};
  h->queue->on_submitted_work_done([&](const gpu::CallbackResult&) {
    std::lock_guard lock(m);
    all = true;
    cv.notify_all();
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return all.load(); });
  }
  stop = true;
  poller.join();
  EXPECT_EQ(done.load(), N);
}

}  // namespace
}  // namespace gpu_test
