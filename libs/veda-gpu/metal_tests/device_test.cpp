#include "support.hpp"

#include <veda_gpu/metal/encode.hpp>
#include <veda_gpu/metal/resource.hpp>
#include <veda_gpu/metal/query.hpp>
#include <veda_gpu/metal/store.hpp>
#include <veda_gpu/metal/surface.hpp>

#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>

#include <gtest/gtest.h>

namespace {

using namespace metal_test;
namespace metal = veda_gpu::metal;

const std::string ADVICE = "; draw with kiln instead: App::gpu_backend with GpuBackend::Stock, or VEDA_GPU_BACKEND=kiln";

TEST(MetalDevice, ShadingLanguageFollowsTheOsVersion) {
  struct Case {
    std::optional<std::string> version;
    metal::Msl msl;
  };
  const Case cases[] = {
      {"14.6", {3, 1, 0x30001}},  {"15.0", {3, 2, 0x30002}}, {"15.7.1", {3, 2, 0x30002}},
      {"26.0", {4, 0, 0x40000}},  {"27", {4, 0, 0x40000}},   {"13.7", {3, 0, 0x30000}},
      {" 14 .6", {3, 1, 0x30001}}, {"+15.1", {3, 2, 0x30002}}, {"+", {3, 0, 0x30000}},
      {"14a.1", {3, 0, 0x30000}}, {"", {3, 0, 0x30000}},      {"99999999999.0", {3, 0, 0x30000}},
      {std::nullopt, {3, 0, 0x30000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version.value_or("(no read)"));
    sim::Setup setup;
    setup.os_version = c.version;
    Native native(false, setup);
    EXPECT_EQ(native.shared().msl, c.msl);
  }
}

TEST(MetalDevice, AdapterSaysWhatItOffers) {
  Native native;
  const auto info = native.adapter->info();
  EXPECT_EQ(info.name, "Simulated GPU");
  EXPECT_EQ(info.device_type, gpu::DeviceType::IntegratedGpu);
  EXPECT_EQ(info.driver, "veda metal");
  EXPECT_EQ(info.backend, gpu::Backend::Metal);
  EXPECT_EQ(info.pci_bus_id, "");
  EXPECT_EQ(native.device->adapter_info(), info);
  EXPECT_EQ(native.adapter->features(), gpu::Feature::TimestampQuery | gpu::Feature::Immediates);
  const auto limits = native.adapter->limits();
  EXPECT_EQ(limits.max_texture_dimension_2d, 16384u);
  EXPECT_EQ(limits.max_color_attachments, 4u);
  EXPECT_EQ(limits.max_immediate_size, 4096u);
  EXPECT_EQ(limits.max_buffer_size, 1073741824u);

  sim::Setup setup;
  setup.devices = {{"No Counters", false, false}};
  Native plain(false, setup);
  EXPECT_EQ(plain.adapter->features(), gpu::Features(gpu::Feature::Immediates));
  EXPECT_EQ(plain.adapter->info().device_type, gpu::DeviceType::DiscreteGpu);
}

TEST(MetalDevice, FormatFeaturesOnlyForMappedFormats) {
  Native native;
  struct Case {
    gpu::TextureFormat format;
    bool usable, filterable;
  };
  const Case cases[] = {
      {gpu::TextureFormat::Rgba8Unorm, true, true},   {gpu::TextureFormat::Bgra8UnormSrgb, true, true},
      {gpu::TextureFormat::Rgba32Float, true, true},  {gpu::TextureFormat::R32Uint, true, false},
      {gpu::TextureFormat::Rgba8Sint, false, false},  {gpu::TextureFormat::Rgb9e5Ufloat, false, false},
      {gpu::TextureFormat::Bc1RgbaUnorm, false, false}, {gpu::TextureFormat::Astc4x4Unorm, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(gpu::format_name(c.format)));
    const auto f = native.adapter->texture_format_features(c.format);
    EXPECT_EQ(f.allowed_usages != 0, c.usable);
    EXPECT_EQ(f.filterable, c.filterable);
    EXPECT_EQ(f.blendable, c.filterable);
  }
}

TEST(MetalDevice, ReportsNoErrorsAndKeepsWhatWasAsked) {
  Installed installed;
  auto adapter = *metal::instance()->request_adapter({});
  gpu::DeviceDescriptor d;
  d.required_features = gpu::Feature::Immediates;
  d.required_limits.max_immediate_size = 64;
  auto device = *adapter->request_device(d);
  EXPECT_EQ(device->features(), gpu::Features(gpu::Feature::Immediates));
  EXPECT_EQ(device->limits(), d.required_limits);
  bool lost = false;
  device->set_device_lost_callback([&](gpu::DeviceLostReason, const std::string&) { lost = true; });
  device->push_error_scope(gpu::ErrorFilter::Validation);
  (void)device->create_buffer({.size = 16});
  EXPECT_FALSE(device->pop_error_scope().wait());
  EXPECT_FALSE(lost);
  EXPECT_FALSE(device->is_lost());
}

TEST(MetalResources, TextureShapesUsagesAndViews) {
  Native native;
  struct Case {
    std::string name;
    gpu::TextureDescriptor d;
    mtl::TextureType type;
    std::uint64_t array_length;
    std::uint32_t usage;
  };
  const Case cases[] = {
      {"6 layers", {.width = 8, .height = 8, .depth_or_array_layers = 6, .usage = gpu::texture_usage::TEXTURE_BINDING},
       mtl::TextureType::Type2DArray, 6, mtl::usage::SHADER_READ},
      {"storage", {.width = 8, .height = 8, .usage = gpu::texture_usage::STORAGE_BINDING}, mtl::TextureType::Type2D, 1,
       mtl::usage::SHADER_READ | mtl::usage::SHADER_WRITE},
      {"copy only", {.width = 8, .height = 8, .usage = gpu::texture_usage::COPY_DST}, mtl::TextureType::Type2D, 1, 0},
      {"own view format", {.width = 8, .height = 8, .usage = gpu::texture_usage::RENDER_ATTACHMENT,
                           .view_formats = {gpu::TextureFormat::Rgba8Unorm}},
       mtl::TextureType::Type2D, 1, mtl::usage::RENDER_TARGET},
      {"srgb view", {.width = 8, .height = 8, .usage = gpu::texture_usage::COPY_DST,
                     .view_formats = {gpu::TextureFormat::Rgba8UnormSrgb}},
       mtl::TextureType::Type2D, 1, mtl::usage::PIXEL_FORMAT_VIEW},
      {"3D", {.width = 4, .height = 4, .depth_or_array_layers = 5, .dimension = gpu::TextureDimension::D3,
              .usage = gpu::texture_usage::COPY_DST},
       mtl::TextureType::Type3D, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto texture = native.device->create_texture(c.d);
    const auto& raw = static_cast<metal::MetalTexture&>(*texture).raw();
    EXPECT_EQ(raw->raw->texture_type(), c.type);
    EXPECT_EQ(raw->raw->array_length(), c.array_length);
    EXPECT_EQ(raw->raw->usage(), c.usage);
  }
  auto layered = native.device->create_texture({.width = 8, .height = 8, .depth_or_array_layers = 6, .usage = 1});
  auto whole = layered->create_view({});
  EXPECT_EQ(static_cast<metal::MetalView&>(*whole).raw()->raw, static_cast<metal::MetalTexture&>(*layered).raw()->raw);
  auto mipped = native.device->create_texture({.width = 8, .height = 8, .mip_level_count = 3, .usage = 1});
  auto named = mipped->create_view({.format = gpu::TextureFormat::Rgba8Unorm, .base_mip_level = 0, .mip_level_count = 3});
  EXPECT_FALSE(static_cast<metal::MetalView&>(*named).raw()->raw->is_view());
  auto part = mipped->create_view({.base_mip_level = 1});
  EXPECT_TRUE(static_cast<metal::MetalView&>(*part).raw()->raw->is_view());
  EXPECT_EQ(static_cast<metal::MetalView&>(*part).raw()->raw->mipmap_level_count(), 2u);
  EXPECT_EQ(part->texture(), mipped);
}

TEST(MetalResources, SamplersAndQuerySets) {
  Native native;
  const auto plain = metal::sampler_descriptor({});
  EXPECT_FALSE(plain.compare);
  EXPECT_EQ(plain.border, mtl::BorderColor::TransparentBlack);
  EXPECT_EQ(plain.mip, mtl::MipFilter::Nearest);
  const auto compared = metal::sampler_descriptor({.address_mode_u = gpu::AddressMode::Repeat,
                                                   .mipmap_filter = gpu::FilterMode::Linear,
                                                   .compare = gpu::CompareFunction::LessEqual,
                                                   .border_color = gpu::BorderColor::OpaqueWhite});
  EXPECT_EQ(compared.compare, mtl::CompareFunction::LessEqual);
  EXPECT_EQ(compared.border, mtl::BorderColor::OpaqueWhite);
  EXPECT_EQ(compared.s, mtl::AddressMode::Repeat);
  EXPECT_EQ(compared.mip, mtl::MipFilter::Linear);
  EXPECT_TRUE(native.device->create_sampler({})->is_valid());
  auto queries = native.device->create_query_set({.count = 0});
  EXPECT_EQ(static_cast<veda_gpu::metal::QuerySet&>(*queries).raw()->raw->sample_count(), 1u);
}

TEST(MetalResources, ZeroSizedBufferAndMappedRanges) {
  Native native;
  auto empty = native.device->create_buffer({.size = 0});
  auto raw = static_cast<metal::MetalBuffer&>(*empty).store()->current();
  EXPECT_EQ(raw->raw->length(), 4u);
  EXPECT_EQ(raw->size, 0u);
  EXPECT_EQ(empty->get_mapped_range(0, 0).size(), 0u);
  auto buffer = native.device->create_buffer({.size = 64});
  EXPECT_EQ(buffer->get_mapped_range(8, 16).size(), 16u);
  EXPECT_EQ(buffer->get_mapped_range(8, 0).size(), 56u);
  // A mapped range pins the buffer, so a later write cannot swap its storage away.
  EXPECT_TRUE(static_cast<metal::MetalBuffer&>(*buffer).store()->pinned());
}

TEST(MetalResources, FormatTable) {
  struct Case {
    gpu::TextureFormat format;
    std::optional<mtl::PixelFormat> pixel;
  };
  const Case cases[] = {{gpu::TextureFormat::R8Unorm, 10},        {gpu::TextureFormat::Rgba8UnormSrgb, 71},
                        {gpu::TextureFormat::Bgra8Unorm, 80},     {gpu::TextureFormat::Rgb10a2Unorm, 90},
                        {gpu::TextureFormat::Rgba32Float, 125},   {gpu::TextureFormat::Rg16Sint, std::nullopt},
                        {gpu::TextureFormat::Rgba8Sint, std::nullopt}, {gpu::TextureFormat::Etc2Rgb8Unorm, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(gpu::format_name(c.format)));
    EXPECT_EQ(metal::pixel_format_of(c.format), c.pixel);
  }
}

using MetalDeathTest = testing::Test;

TEST_F(MetalDeathTest, RefusalsNameTheFeatureAndTheStockPath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Native native;
  EXPECT_DEATH((void)native.device->create_texture({.format = gpu::TextureFormat::Rgba8Sint, .usage = 1}),
               "Veda's Metal backend doesn't support texture format Rgba8Sint; draw with kiln instead: "
               "App::gpu_backend with GpuBackend::Stock, or VEDA_GPU_BACKEND=kiln");
  EXPECT_DEATH((void)native.device->create_shader_module({}), "doesn't support shaders other than WGSL; draw with kiln");
  auto encoder = native.device->create_command_encoder({});
  EXPECT_DEATH((void)encoder->begin_render_pass({"", std::vector<gpu::RenderPassColorAttachment>(5)}),
               "doesn't support more than four color attachments; draw with kiln");
  EXPECT_EQ(metal::refusal("render bundles"), "Veda's Metal backend doesn't support render bundles" + ADVICE);
}

TEST_F(MetalDeathTest, TexturesOutsideTheLimitsStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Native native;
  EXPECT_DEATH((void)native.device->create_texture({.width = 8, .depth_or_array_layers = 2,
                                                    .dimension = gpu::TextureDimension::D1, .usage = 1}),
               "a 1D texture has one layer, not 2");
  EXPECT_DEATH((void)native.device->create_texture({.width = 16385, .height = 1, .usage = 1}),
               "exceeds the side limit 16384");
  EXPECT_DEATH((void)native.device->create_texture({.width = 4, .height = 4, .depth_or_array_layers = 2049,
                                                    .dimension = gpu::TextureDimension::D3, .usage = 1}),
               "exceeds the side limit 2048");
}

TEST_F(MetalDeathTest, NilCreationsStopWithTheObjectsPhrase) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    sim::Kind kind;
    std::string phrase;
  };
  const Case cases[] = {{sim::Kind::CommandQueue, "a Metal command queue"},
                        {sim::Kind::SharedEvent, "a Metal shared event"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phrase);
    EXPECT_DEATH(
        {
          Installed installed;
          auto adapter = *veda_gpu::metal::instance()->request_adapter({});
          sim::refuse_next(*static_cast<metal::MetalAdapter&>(*adapter).device(), c.kind);
          (void)adapter->request_device({});
        },
        c.phrase);
  }
  Native native;
  auto& device = native.metal();
  EXPECT_DEATH((sim::refuse_next(device, sim::Kind::Buffer), (void)native.device->create_buffer({.size = 4})),
               "a Metal buffer");
  EXPECT_DEATH((sim::refuse_next(device, sim::Kind::Texture), (void)native.device->create_texture({.usage = 1})),
               "a Metal texture");
  EXPECT_DEATH((sim::refuse_next(device, sim::Kind::Sampler), (void)native.device->create_sampler({})),
               "a Metal sampler");
  auto buffer = native.device->create_buffer({.size = 16});
  EXPECT_DEATH(
      {
        sim::refuse_next(device, sim::Kind::CommandBuffer);
        auto encoder = native.device->create_command_encoder({});
        encoder->clear_buffer(buffer);
      },
      "a Metal command buffer");
  EXPECT_DEATH(
      {
        sim::refuse_next(device, sim::Kind::BlitEncoder);
        auto encoder = native.device->create_command_encoder({});
        encoder->clear_buffer(buffer);
      },
      "a Metal blit encoder");
  EXPECT_DEATH(
      {
        sim::uninstall();
        (void)veda_gpu::metal::instance()->request_adapter({});
      },
      "Veda's Metal backend needs a Metal device");
}

TEST_F(MetalDeathTest, ForeignObjectsStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Native native;
  class Foreign final : public gpu::Buffer {
   public:
    const std::string& label() const override { return label_; }
    bool is_valid() const override { return true; }
    std::uint64_t size() const override { return 16; }
    std::uint32_t usage() const override { return 0; }
    void map_async(gpu::MapMode, std::uint64_t, std::uint64_t, gpu::Callback) override {}
    std::span<std::byte> get_mapped_range(std::uint64_t, std::uint64_t) override { return {}; }
    void unmap() override {}
    void destroy() override {}

   private:
    std::string label_;
  };
  Foreign foreign;
  const std::byte bytes[4]{};
  EXPECT_DEATH(native.queue->write_buffer(foreign, 0, bytes), "a Metal buffer");
  EXPECT_FALSE(metal::write_in_place(foreign, 0, bytes));
}

}  // namespace
