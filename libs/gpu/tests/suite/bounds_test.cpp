// Bad numbers at the interface: offsets and sizes whose sums pass 2^64, constants outside
// their type, and empty operations.
#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "harness.hpp"

namespace gpu_test {
namespace {

using ::testing::HasSubstr;
namespace bu = gpu::buffer_usage;
namespace tu = gpu::texture_usage;

constexpr std::uint64_t TOP = std::numeric_limits<std::uint64_t>::max();  // 2^64 - 1

class Bounds : public ::testing::TestWithParam<Impl> {
 public:
  void SetUp() override {
    h = Harness::make(GetParam());
    ASSERT_TRUE(h);
  }
  void TearDown() override {
    h.reset();
    EXPECT_EQ(gpu::live_objects_total(), 0) << "objects outlived their device";
  }
  std::shared_ptr<gpu::Texture> texture(std::string label, std::uint32_t usage) {
    return h->device->create_texture({.label = std::move(label), .width = 16, .height = 16,
                                      .format = gpu::TextureFormat::Rgba8Unorm, .usage = usage});
  }

  std::unique_ptr<Harness> h;
};

// Each range is checked without a sum that can wrap: one that reaches past 2^64 is refused
// with a validation error, and a mapped range past the mapping is empty.
TEST_P(Bounds, RangesPastTwoToTheSixtyFourAreRefused) {
  auto mapped = h->buffer(4096, bu::MAP_WRITE | bu::COPY_SRC, "mapped", true);
  auto readable = h->buffer(4096, bu::MAP_READ | bu::COPY_DST, "readable");
  auto src = h->buffer(4096, bu::COPY_SRC | bu::COPY_DST, "src");
  auto dst = h->buffer(4096, bu::COPY_DST | bu::COPY_SRC, "dst");
  auto resolved = h->buffer(512, bu::QUERY_RESOLVE, "resolved");
  auto vertices = h->buffer(4096, bu::VERTEX | bu::INDEX, "vertices");
  auto uniforms = h->buffer(4096, bu::UNIFORM, "uniforms");
  auto t = texture("t", tu::COPY_SRC | tu::COPY_DST);
  auto u = texture("u", tu::COPY_SRC | tu::COPY_DST);
  auto target = texture("target", tu::RENDER_ATTACHMENT);
  auto queries = h->device->create_query_set({.label = "q", .count = 2});
  auto group_layout = h->device->create_bind_group_layout(
      {.entries = {{.binding = 0, .visibility = gpu::shader_stage::VERTEX, .type = gpu::BindingType::UniformBuffer}}});
  const std::byte eight[8] = {};
  const std::vector<std::byte> texels(1024);

  auto encode = [&](std::function<void(gpu::CommandEncoder&)> record) {
    auto encoder = h->device->create_command_encoder({});
    record(*encoder);
    h->queue->submit({encoder->finish()});
  };
  auto in_pass = [&](std::function<void(gpu::RenderPass&)> record) {
    encode([&](gpu::CommandEncoder& e) {
      auto pass = e.begin_render_pass({.color_attachments = {{.view = target->create_view({})}}});
      record(*pass);
      pass->end();
    });
  };
  struct Case {
    const char* name;
    std::function<std::size_t()> call;  // the bytes a mapped range hands out; 0 for the rest
    const char* error;                  // the validation error's cause; "" for mapped ranges
  };
  auto none = [](auto run) {
    return [run] {
      run();
      return std::size_t{0};
    };
  };
  using E = gpu::CommandEncoder;
  using P = gpu::RenderPass;
  const Case cases[] = {
      {"mapped range reaching 2^64", [&] { return mapped->get_mapped_range(8, TOP - 7).size(); }, ""},
      {"mapped range from just below 2^64", [&] { return mapped->get_mapped_range(TOP - 7, 16).size(); }, ""},
      {"mapped rest from beyond the mapping", [&] { return mapped->get_mapped_range(8192, 0).size(); }, ""},
      {"map reaching 2^64", none([&] {
         readable->map_async(gpu::MapMode::Read, 8, TOP - 7, nullptr);
         h->finish();
       }),
       "beyond the buffer's 4096 bytes"},
      {"write from an offset near 2^64", none([&] { h->queue->write_buffer(*src, TOP - 3, eight); }),
       "beyond the buffer's 4096 bytes"},
      {"copy of a size reaching 2^64", none([&] { encode([&](E& e) { e.copy_buffer_to_buffer(src, 8, dst, 0, TOP - 7); }); }),
       "beyond buffer 'src'"},
      {"copy from an offset near 2^64", none([&] { encode([&](E& e) { e.copy_buffer_to_buffer(src, TOP - 7, dst, 0, 16); }); }),
       "beyond buffer 'src'"},
      {"copy to an offset near 2^64", none([&] { encode([&](E& e) { e.copy_buffer_to_buffer(src, 0, dst, TOP - 7, 16); }); }),
       "beyond buffer 'dst'"},
      {"clear of a size reaching 2^64", none([&] { encode([&](E& e) { e.clear_buffer(dst, 8, TOP - 7); }); }),
       "beyond buffer 'dst'"},
      {"clear from an offset near 2^64", none([&] { encode([&](E& e) { e.clear_buffer(dst, TOP - 7, 16); }); }),
       "beyond buffer 'dst'"},
      {"clear of the rest from beyond the buffer", none([&] { encode([&](E& e) { e.clear_buffer(dst, 8192, 0); }); }),
       "beyond buffer 'dst'"},
      {"buffer-to-texture copy from an offset near 2^64", none([&] {
         encode([&](E& e) { e.copy_buffer_to_texture({.buffer = src, .offset = TOP - 255, .bytes_per_row = 256}, {.texture = t}, {16, 16, 1}); });
       }),
       "beyond the 4096 bytes there"},
      {"buffer-to-texture copy with a row pitch near 2^32", none([&] {
         encode([&](E& e) { e.copy_buffer_to_texture({.buffer = src, .bytes_per_row = 0xffffff00u}, {.texture = t}, {16, 16, 1}); });
       }),
       "beyond the 4096 bytes there"},
      {"texture-to-buffer copy to an offset near 2^64", none([&] {
         encode([&](E& e) { e.copy_texture_to_buffer({.texture = t}, {.buffer = dst, .offset = TOP - 255, .bytes_per_row = 256}, {16, 16, 1}); });
       }),
       "beyond the 4096 bytes there"},
      {"texture copy from an origin near 2^32", none([&] {
         encode([&](E& e) { e.copy_texture_to_texture({.texture = t, .origin = {0xfffffff0u, 0, 0}}, {.texture = u}, {32, 1, 1}); });
       }),
       "beyond the 16x16 mip level"},
      {"texture copy to an origin near 2^32", none([&] {
         encode([&](E& e) { e.copy_texture_to_texture({.texture = t}, {.texture = u, .origin = {0, 0xfffffff0u, 0}}, {1, 32, 1}); });
       }),
       "beyond the 16x16 mip level"},
      {"texture write from an offset near 2^64",
       none([&] { h->queue->write_texture({.texture = t}, texels, {.offset = TOP - 3, .bytes_per_row = 64}, {16, 1, 1}); }),
       "beyond the 1024 bytes there"},
      {"texture write at an origin near 2^32",
       none([&] { h->queue->write_texture({.texture = t, .origin = {0xffffffffu, 0, 0}}, texels, {.bytes_per_row = 64}, {2, 1, 1}); }),
       "beyond the 16x16 mip level"},
      {"resolve of queries past 2^32", none([&] { encode([&](E& e) { e.resolve_query_set(queries, 0xffffffffu, 2, resolved, 0); }); }),
       "beyond the set's 2"},
      {"resolve to an offset near 2^64", none([&] { encode([&](E& e) { e.resolve_query_set(queries, 0, 2, resolved, TOP - 255); }); }),
       "beyond buffer 'resolved'"},
      {"view of mip levels past 2^32", none([&] { t->create_view({.base_mip_level = 1, .mip_level_count = 0xffffffffu}); }),
       "mip levels from 1 are beyond the texture's 1"},
      {"binding of a size reaching 2^64", none([&] {
         h->device->create_bind_group({.layout = group_layout, .entries = {{.binding = 0, .buffer = uniforms, .offset = 256, .size = TOP - 255}}});
       }),
       "binding 0"},
      {"vertex buffer of a size reaching 2^64", none([&] { in_pass([&](P& p) { p.set_vertex_buffer(0, vertices, 8, TOP - 7); }); }),
       "beyond buffer 'vertices'"},
      {"index buffer of a size reaching 2^64",
       none([&] { in_pass([&](P& p) { p.set_index_buffer(vertices, gpu::IndexFormat::Uint32, 8, TOP - 7); }); }),
       "beyond buffer 'vertices'"},
      {"immediates at an offset near 2^32", none([&] { in_pass([&](P& p) { p.set_immediates(0xfffffffcu, eight); }); }),
       "beyond the limit"},
      {"scissor from near 2^32", none([&] { in_pass([&](P& p) { p.set_scissor_rect(0xffffffffu, 0, 2, 1); }); }),
       "outside the 16x16 attachment"},
      {"cleared rectangle from near 2^32",
       none([&] { in_pass([&](P& p) { p.clear_rect(0, 0xffffffffu, 1, 2, {}); }); }), "outside the 16x16 attachment"},
      {"cleared rectangle inside", none([&] { in_pass([&](P& p) { p.clear_rect(4, 4, 12, 12, {1, 1, 1, 1}); }); }), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h->uncaptured.clear();
    EXPECT_EQ(c.call(), 0u);
    if (std::string_view(c.error).empty()) {
      EXPECT_TRUE(h->uncaptured.empty());
      continue;
    }
    ASSERT_FALSE(h->uncaptured.empty());
    EXPECT_EQ(h->uncaptured[0].kind, gpu::ErrorFilter::Validation);
    EXPECT_THAT(h->uncaptured[0].message, HasSubstr(c.error));
  }
  // Inside the mapping the same calls hand out what they name.
  EXPECT_EQ(mapped->get_mapped_range(8, 4088).size(), 4088u);
  EXPECT_EQ(mapped->get_mapped_range(4088, 0).size(), 8u);
}

// A constant's number must be representable in the constant's type: integers after
// truncation within their range, floats rounding to a finite f32, and for every type a
// finite number. What passes reaches the shader as that type's value.
TEST_P(Bounds, ConstantsOutsideTheirTypeAreRefused) {
  auto group_layout = h->device->create_bind_group_layout(
      {.entries = {{.binding = 0, .visibility = gpu::shader_stage::COMPUTE, .type = gpu::BindingType::StorageBuffer}}});
  auto layout = h->device->create_pipeline_layout({.bind_group_layouts = {group_layout}});
  auto module = h->device->create_shader_module({.label = "constants", .units = {shader("constants.comp")}});
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double INF = std::numeric_limits<double>::infinity();
  struct Case {
    const char* constant;  // U (u32), I (i32), F (f32) or B (bool)
    double value;
    std::uint32_t bits;  // what the shader sees, when accepted
    const char* error;   // "" when accepted
  };
  const Case cases[] = {
      {"U", 0, 0, ""},
      {"U", 4294967295.0, 0xffffffffu, ""},
      {"U", 7.9, 7, ""},
      {"U", -0.5, 0, ""},
      {"U", -1, 0, "constant 'U': -1 is not representable as u32"},
      {"U", 4294967296.0, 0, "constant 'U': 4294967296 is not representable as u32"},
      {"U", 1e10, 0, "constant 'U': 10000000000 is not representable as u32"},
      {"U", NaN, 0, "constant 'U': nan is not representable as u32"},
      {"I", -2147483648.0, 0x80000000u, ""},
      {"I", 2147483647.0, 0x7fffffffu, ""},
      {"I", -7.9, 0xfffffff9u, ""},
      {"I", 2147483648.0, 0, "constant 'I': 2147483648 is not representable as i32"},
      {"I", -2147483649.0, 0, "constant 'I': -2147483649 is not representable as i32"},
      {"I", -INF, 0, "constant 'I': -inf is not representable as i32"},
      {"F", 1.5, 0x3fc00000u, ""},
      {"F", 0x1.fffffep127, 0x7f7fffffu, ""},
      {"F", 0x1.fffffefp127, 0x7f7fffffu, ""},  // rounds down to the largest float
      {"F", -1e-50, 0x80000000u, ""},
      {"F", 0x1.ffffffp127, 0, "constant 'F': 3.4028235677973366e+38 is not representable as f32"},
      {"F", 1e39, 0, "constant 'F': 1e+39 is not representable as f32"},
      {"F", -1e39, 0, "constant 'F': -1e+39 is not representable as f32"},
      {"F", INF, 0, "constant 'F': inf is not representable as f32"},
      {"B", 0.5, 1, ""},
      {"B", -0.0, 0, ""},
      {"B", 1e300, 1, ""},
      {"B", NaN, 0, "constant 'B': nan is not representable as bool"},
      {"B", -INF, 0, "constant 'B': -inf is not representable as bool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.constant << " = " << c.value);
    h->uncaptured.clear();
    auto pipeline = h->device->create_compute_pipeline(
        {.label = "constants", .layout = layout, .module = module, .constants = {{c.constant, c.value}}});
    if (*c.error) {
      EXPECT_FALSE(pipeline->is_valid());
      ASSERT_EQ(h->uncaptured.size(), 1u);
      EXPECT_EQ(h->uncaptured[0].kind, gpu::ErrorFilter::Validation);
      EXPECT_THAT(h->uncaptured[0].message, HasSubstr(c.error));
      continue;
    }
    ASSERT_TRUE(pipeline->is_valid());
    EXPECT_TRUE(h->uncaptured.empty());
    if (h->impl != Impl::Vulkan) continue;
    auto out = h->buffer(16, bu::STORAGE | bu::COPY_SRC, "out");
    auto readback = h->buffer(16, bu::MAP_READ | bu::COPY_DST, "readback");
    auto group = h->device->create_bind_group({.layout = group_layout, .entries = {{.binding = 0, .buffer = out}}});
    auto encoder = h->device->create_command_encoder({});
    auto pass = encoder->begin_compute_pass({});
    pass->set_pipeline(pipeline);
    pass->set_bind_group(0, group);
    pass->dispatch_workgroups(1);
    pass->end();
    encoder->copy_buffer_to_buffer(out, 0, readback, 0, 16);
    h->queue->submit({encoder->finish()});
    const auto bytes = h->read(readback);
    ASSERT_EQ(bytes.size(), 16u);
    std::uint32_t seen[4];
    std::memcpy(seen, bytes.data(), 16);
    const std::string_view names = "UIFB";
    EXPECT_EQ(seen[names.find(*c.constant)], c.bits);
  }
}

// Empty clears and copies run as nothing, even on empty buffers, whose bytes have no
// address to hand to memset or memcpy.
TEST_P(Bounds, EmptyClearsAndCopiesTouchNothing) {
  auto empty_src = h->buffer(0, bu::COPY_SRC, "empty src");
  auto empty_dst = h->buffer(0, bu::COPY_DST | bu::QUERY_RESOLVE, "empty dst");
  auto src = h->buffer(16, bu::COPY_SRC, "src");
  auto t = texture("t", tu::COPY_SRC | tu::COPY_DST);
  auto u = texture("u", tu::COPY_SRC | tu::COPY_DST);
  auto queries = h->device->create_query_set({.label = "q", .count = 2});
  auto encoder = h->device->create_command_encoder({});
  encoder->clear_buffer(empty_dst, 0, 0);
  encoder->copy_buffer_to_buffer(empty_src, 0, empty_dst, 0, 0);
  encoder->copy_buffer_to_buffer(src, 16, empty_dst, 0, 0);
  encoder->copy_buffer_to_texture({.buffer = empty_src, .bytes_per_row = 256}, {.texture = t}, {0, 1, 1});
  encoder->copy_texture_to_buffer({.texture = t}, {.buffer = empty_dst, .bytes_per_row = 256}, {0, 1, 1});
  encoder->copy_texture_to_texture({.texture = t}, {.texture = u}, {0, 0, 1});
  encoder->resolve_query_set(queries, 0, 0, empty_dst, 0);
  h->queue->submit({encoder->finish()});
  h->queue->write_buffer(*empty_dst, 0, {});
  h->queue->write_texture({.texture = t}, {}, {.bytes_per_row = 64}, {0, 1, 1});
  h->finish();
  EXPECT_TRUE(h->uncaptured.empty()) << h->uncaptured[0].message;
  if (h->impl == Impl::Recording) {
    EXPECT_THAT(gpu::recording::command_log(*h->device),
                ::testing::ElementsAre("clear_buffer 'empty dst' 0 bytes at 0",
                                       "copy_buffer_to_buffer 'empty src' 0 -> 'empty dst' 0, 0 bytes",
                                       "copy_buffer_to_buffer 'src' 16 -> 'empty dst' 0, 0 bytes",
                                       "copy_buffer_to_texture 'empty src' -> 't' mip 0 0x1",
                                       "copy_texture_to_buffer 't' mip 0 -> 'empty dst' 0x1",
                                       "copy_texture_to_texture 't' -> 'u' 0x0", "resolve_query_set 'q' 0..0 -> 'empty dst'"));
  }
}

INSTANTIATE_TEST_SUITE_P(Both, Bounds, ::testing::ValuesIn(implementations()),
                         [](const auto& info) { return impl_name(info.param); });

}  // namespace
}  // namespace gpu_test
