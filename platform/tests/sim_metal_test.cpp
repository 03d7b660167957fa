#include <platform/metal.hpp>
#include <platform/sim/metal.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

namespace mtl = platform::metal;
namespace sim = platform::sim::metal;

struct SimMetal : testing::Test {
  SimMetal() {
    sim::install();
    device = mtl::copy_all_devices().at(0);
    queue = device->new_command_queue();
  }
  ~SimMetal() override { sim::uninstall(); }

  std::shared_ptr<mtl::Buffer> bytes(std::initializer_list<int> values) {
    std::vector<std::byte> b;
    for (int v : values) b.push_back(std::byte(v));
    return device->new_buffer_with_bytes(b, 0);
  }
  static std::vector<int> read(const mtl::Buffer& buffer) {
    std::vector<int> out;
    for (std::uint64_t i = 0; i < buffer.length(); ++i) out.push_back(static_cast<int>(buffer.contents()[i]));
    return out;
  }

  std::shared_ptr<mtl::Device> device;
  std::shared_ptr<mtl::CommandQueue> queue;
};

TEST_F(SimMetal, BlitsRunInHostMemoryWhenTheirWorkCompletes) {
  sim::set_manual(*device, true);
  auto source = bytes({1, 2, 3, 4, 5, 6, 7, 8});
  auto destination = device->new_buffer(8, 0);
  mtl::TextureDescriptor d;
  d.pixel_format = 70;  // rgba8unorm
  d.width = 2;
  d.height = 1;
  auto texture = device->new_texture(d);
  auto back = device->new_buffer(16, 0);
  auto cb = queue->command_buffer_with_unretained_references();
  auto blit = cb->blit_command_encoder();
  blit->copy_buffer(source, 2, destination, 0, 4);
  blit->fill_buffer(destination, {4, 4}, 9);
  blit->copy_buffer_to_texture(source, 0, 8, 0, {2, 1, 1}, texture, 0, 0, {0, 0, 0});
  blit->copy_texture_to_buffer(texture, 0, 0, {1, 0, 0}, {1, 1, 1}, back, 12, 4, 0);
  blit->end_encoding();
  auto event = device->new_shared_event();
  cb->encode_signal_event(event, 3);
  cb->commit();
  EXPECT_EQ(cb->status(), mtl::Status::Committed);
  EXPECT_EQ(read(*destination), (std::vector{0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sim::in_flight(*device), 1u);
  EXPECT_EQ(sim::complete(*device), 1u);
  EXPECT_EQ(cb->status(), mtl::Status::Completed);
  EXPECT_EQ(event->signaled_value(), 3u);
  EXPECT_EQ(read(*destination), (std::vector{3, 4, 5, 6, 9, 9, 9, 9}));
  EXPECT_EQ(read(*back), (std::vector{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 8}));
  EXPECT_EQ(sim::command_log(*device), (std::vector<std::string>{
      "newBufferWithBytes buffer 1 length 8",
      "newBuffer buffer 2 length 8",
      "newTexture texture 3 type 2 format 70 2x1x1 slices 1 levels 1 usage 1",
      "newBuffer buffer 4 length 16",
      "commandBuffer 5",
      "blitCommandEncoder on 5",
      "copyFromBuffer 1 offset 2 toBuffer 2 offset 0 size 4",
      "fillBuffer 2 range [4, 8) value 9",
      "copyFromBuffer 1 offset 0 bytesPerRow 8 bytesPerImage 0 size 2x1x1 toTexture 3 slice 0 level 0 origin (0, 0, 0)",
      "copyFromTexture 3 slice 0 level 0 origin (1, 0, 0) size 1x1x1 toBuffer 4 offset 12 bytesPerRow 4 bytesPerImage 0",
      "endEncoding on 5",
      "encodeSignalEvent 3 on 5",
      "commit 5",
  }));
}

TEST_F(SimMetal, AFailedCommandBufferRunsNothingButSignals) {
  sim::set_manual(*device, true);
  sim::fail_next(*device);
  auto destination = device->new_buffer(4, 0);
  auto event = device->new_shared_event();
  auto cb = queue->command_buffer_with_unretained_references();
  auto blit = cb->blit_command_encoder();
  blit->fill_buffer(destination, {0, 4}, 7);
  blit->end_encoding();
  cb->encode_signal_event(event, 1);
  cb->commit();
  cb->wait_until_completed();  // completes the work up to it on the wait
  EXPECT_EQ(cb->status(), mtl::Status::Error);
  EXPECT_EQ(event->signaled_value(), 1u);
  EXPECT_EQ(read(*destination), (std::vector{0, 0, 0, 0}));
}

TEST_F(SimMetal, SharedEventsWaitForReal) {
  sim::set_manual(*device, true);
  auto event = device->new_shared_event();
  auto cb = queue->command_buffer_with_unretained_references();
  cb->encode_signal_event(event, 1);
  cb->commit();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event->wait_until_signaled_value(1, 30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  std::thread gpu([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sim::complete(*device);
  });
  EXPECT_TRUE(event->wait_until_signaled_value(1, 5000));
  gpu.join();
}

TEST_F(SimMetal, RefusedCreationsAndLiveCounts) {
  struct Case {
    sim::Kind kind;
    std::function<bool()> made;
  };
  const Case cases[] = {
      {sim::Kind::Buffer, [&] { return device->new_buffer(4, 0) != nullptr; }},
      {sim::Kind::Texture, [&] { return device->new_texture({}) != nullptr; }},
      {sim::Kind::CommandBuffer, [&] { return queue->command_buffer_with_unretained_references() != nullptr; }},
      {sim::Kind::Sampler, [&] { return device->new_sampler_state({}) != nullptr; }},
      {sim::Kind::SharedEvent, [&] { return device->new_shared_event() != nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    sim::refuse_next(*device, c.kind);
    EXPECT_FALSE(c.made());
    EXPECT_TRUE(c.made());  // only the next one
    EXPECT_EQ(sim::live(*device, c.kind), 0);
  }
  auto kept = device->new_buffer(4, 0);
  EXPECT_EQ(sim::live(*device, sim::Kind::Buffer), 1);
}

TEST_F(SimMetal, LibrariesListTheirFunctions) {
  const std::string source = R"(#include <metal_stdlib>
namespace m0 {
struct Out { float4 p [[position]]; };
vertex Out vs(uint v [[vertex_id]]) { Out o; return o; }
}
fragment float4 fs() { return float4(1); }
kernel void main0(device float* d [[buffer(0)]]) {}
)";
  EXPECT_EQ(sim::msl_functions(source), (std::vector<std::string>{"m0::vs", "fs", "main0"}));
  std::string error;
  auto from_source = device->new_library_with_source(source, {}, &error);
  ASSERT_TRUE(from_source);
  EXPECT_TRUE(from_source->new_function_with_name("m0::vs"));
  EXPECT_FALSE(from_source->new_function_with_name("vs"));
  EXPECT_FALSE(device->new_library_with_source("#error no", {}, &error));
  EXPECT_NE(error, "");

  const auto bytes = sim::metallib({"a", "b::c"});
  ASSERT_EQ(bytes.size(), 28u + 5 + 8);
  EXPECT_EQ(std::memcmp(bytes.data(), "MTLB", 4), 0);
  EXPECT_EQ(std::to_integer<int>(bytes[16]), 41);
  auto data = mtl::dispatch_data_create(bytes);
  auto loaded = device->new_library_with_data(*data, &error);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->function_names(), (std::vector<std::string>{"a", "b::c"}));
  auto cut = bytes;
  cut.pop_back();
  EXPECT_FALSE(device->new_library_with_data(mtl::DispatchData(cut), &error));
  EXPECT_EQ(error, "Invalid library file: it says 41 bytes and has 40");
  EXPECT_EQ(sim::live(*device, sim::Kind::Library), 2);
  EXPECT_FALSE(mtl::dispatch_data_create({}));
}

TEST_F(SimMetal, PassesClearTheirAttachmentsWhenTheWorkRunsAndLogTheRest) {
  sim::set_manual(*device, true);
  mtl::TextureDescriptor td;
  td.width = 2;
  td.height = 2;
  td.pixel_format = 70;  // rgba8unorm
  auto texture = device->new_texture(td);
  auto cb = queue->command_buffer_with_unretained_references();
  mtl::RenderPassDescriptor d;
  d.color_attachments[1].texture = texture;
  d.color_attachments[1].load_action = mtl::LoadAction::Clear;
  d.color_attachments[1].clear_color = {1, 0.5, 0, 1};
  sim::take_command_log(*device);
  auto encoder = cb->render_command_encoder(d);
  ASSERT_TRUE(encoder);
  EXPECT_FALSE(cb->compute_command_encoder({}));  // one encoder at a time
  encoder->draw_primitives(3, 0, 3, 1, 0);
  encoder->end_encoding();
  cb->commit();
  EXPECT_EQ(std::to_integer<int>(texture->read(0, 0)[0]), 0xCD);  // not yet run
  sim::complete(*device);
  const auto texels = texture->read(0, 0);
  for (std::size_t i = 0; i < texels.size(); i += 4) {
    EXPECT_EQ(std::to_integer<int>(texels[i]), 255);
    EXPECT_EQ(std::to_integer<int>(texels[i + 1]), 128);
    EXPECT_EQ(std::to_integer<int>(texels[i + 2]), 0);
  }
  const auto log = sim::take_command_log(*device);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(log[0].starts_with("renderCommandEncoder on ")) << log[0];
  EXPECT_TRUE(log[0].ends_with(" load 2 store 0 clear (1, 0.5, 0, 1)")) << log[0];
  EXPECT_EQ(log[1], "drawPrimitives type 3 start 0 count 3 instances 1 base 0");
}

TEST_F(SimMetal, OsVersionIsAsInstalled) {
  EXPECT_EQ(mtl::os_product_version(), std::string("15.2\0", 5));
  sim::set_os_version("14.6");
  EXPECT_EQ(mtl::os_product_version(), std::string("14.6\0", 5));
  sim::set_os_version(std::nullopt);
  EXPECT_EQ(mtl::os_product_version(), std::nullopt);
}

TEST_F(SimMetal, LayerPoolAndFrameSink) {
  auto layer = std::make_shared<mtl::Layer>();
  EXPECT_EQ(layer->next_drawable(), nullptr);  // no device yet
  layer->set_device(device);
  layer->set_drawable_size(2, 2);
  sim::set_pool_size(*layer, 1);
  const auto folder = std::filesystem::temp_directory_path() / "sim_metal_frames";
  std::filesystem::create_directories(folder);
  sim::sink_to_png(*layer, folder.string());
  auto drawable = layer->next_drawable();
  ASSERT_TRUE(drawable);
  EXPECT_EQ(sim::drawables_out(*layer), 1u);
  std::thread give_back([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto cb = queue->command_buffer_with_unretained_references();
    cb->present_drawable(drawable);
    drawable.reset();
    cb->commit();
  });
  auto next = layer->next_drawable();  // waits for the first to be shown and released
  give_back.join();
  ASSERT_TRUE(next);
  EXPECT_EQ(sim::presented(*layer), 1u);
  EXPECT_TRUE(std::filesystem::exists(folder / "frame-1.png"));
  EXPECT_EQ(sim::max_presents_in_flight(*layer), 1u);
}

using SimMetalDeathTest = SimMetal;

TEST_F(SimMetalDeathTest, OutOfBoundsAndReleasedResourcesStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto small = device->new_buffer(8, 0);
  auto cb = queue->command_buffer_with_unretained_references();
  auto blit = cb->blit_command_encoder();
  EXPECT_DEATH(blit->copy_buffer(small, 4, small, 0, 8), "a copy's source \\[4, 12\\) lies outside a buffer of 8 bytes");
  EXPECT_DEATH(blit->fill_buffer(small, {0, 9}, 0), "a fill \\[0, 9\\) lies outside a buffer of 8 bytes");
  mtl::TextureDescriptor d;
  d.width = 2;
  d.height = 2;
  auto texture = device->new_texture(d);
  EXPECT_DEATH(blit->copy_buffer_to_texture(small, 0, 8, 0, {2, 2, 1}, texture, 0, 1, {0, 0, 0}),
               "a copy names level 1 of a texture with 1 levels");
  EXPECT_DEATH(blit->copy_buffer_to_texture(small, 0, 8, 0, {2, 1, 1}, texture, 0, 0, {1, 0, 0}),
               "a copy of 2x1x1 at \\(1, 0, 0\\) lies outside level 0 of 2x2x1");
  EXPECT_DEATH(
      {
        sim::set_manual(*device, true);
        auto gone = device->new_buffer(8, 0);
        blit->fill_buffer(gone, {0, 8}, 1);
        blit->end_encoding();
        cb->commit();
        gone.reset();
        sim::complete(*device);
      },
      "GPU work used a buffer that was released before it completed");
}

}  // namespace
