// Describing pixel buffers, and importing their planes through the texture cache on the
// native backend (and refusing elsewhere).
#include "support.hpp"

#include <veda_media/native_surface/macos.hpp>

#include <veda_gpu/metal/device.hpp>
#include <veda_gpu/metal/resource.hpp>

#include <gpu/instance.hpp>
#include <platform/media/texture_cache.hpp>
#include <platform/sim/metal.hpp>

#include <gtest/gtest.h>

namespace {

using namespace media_test;
namespace media = platform::media;
using veda_media::native_surface::macos::Description;
using veda_media::native_surface::macos::Importer;
using veda_media::native_surface::macos::PixelBuffer;
using Kind = nsf::FormatKind;

TEST(PixelBufferInfo, FormatsSizesMatricesAndTransfers) {
  const std::string matrix(media::YCBCR_MATRIX_KEY), transfer(media::TRANSFER_FUNCTION_KEY);
  struct Case {
    const char* name;
    media::FourCC format;
    std::uint32_t w, h;
    std::vector<media::Attachment> attachments;
    std::size_t planes;
    std::optional<Description> expected;
    const char* error;
  };
  const Case cases[] = {
      {"HD 420v", media::FORMAT_420V, 1920, 1080, {}, 2, Description{1920, 1080, Kind::Nv12Video, true, true}, ""},
      {"SD 420v", media::FORMAT_420V, 640, 480, {}, 2, Description{640, 480, Kind::Nv12Video, false, true}, ""},
      {"576 lines is SD", media::FORMAT_420F, 720, 576, {}, 2, Description{720, 576, Kind::Nv12Full, false, true}, ""},
      {"BGRA", media::FORMAT_BGRA, 8, 8, {}, 1, Description{8, 8, Kind::Bgra, false, false}, ""},
      {"BGRA tagged 709", media::FORMAT_BGRA, 8, 8, {{matrix, "ITU_R_709_2"}, {transfer, "ITU_R_709_2"}}, 1,
       Description{8, 8, Kind::Bgra, true, true}, ""},
      {"matrix #6", media::FORMAT_420V, 1920, 1080, {{matrix, "YCbCrMatrix#6"}}, 2,
       Description{1920, 1080, Kind::Nv12Video, false, true}, ""},
      {"NV12 tagged sRGB", media::FORMAT_420F, 4, 4, {{transfer, "IEC_sRGB"}}, 2, Description{4, 4, Kind::Nv12Full, false, false}, ""},
      {"x422", media::fourcc("x422"), 8, 8, {}, 1, std::nullopt,
       "unsupported CVPixelBuffer format 0x78343232; use BGRA, 420v or 420f"},
      {"too wide", media::FORMAT_BGRA, 16385, 1, {}, 1, std::nullopt, "invalid video dimensions"},
      {"empty", media::FORMAT_BGRA, 0, 4, {}, 1, std::nullopt, "invalid video dimensions"},
      {"odd 420f", media::FORMAT_420F, 1919, 1080, {}, 2, std::nullopt, "NV12 requires two planes and even dimensions"},
      {"one-plane 420v", media::FORMAT_420V, 4, 4, {}, 1, std::nullopt, "NV12 requires two planes and even dimensions"},
      {"BGRA with an unknown matrix", media::FORMAT_BGRA, 8, 8, {{matrix, "SMPTE_240M_1995"}}, 1, std::nullopt,
       "unsupported YCbCr matrix; use BT.601 or BT.709"},
      {"PQ", media::FORMAT_420V, 3840, 2160, {{transfer, std::string(media::TRANSFER_PQ)}}, 2, std::nullopt,
       "unsupported transfer function; use sRGB or BT.709 (HDR is not supported)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    media::Spec s;
    s.format = c.format;
    s.width = c.w;
    s.height = c.h;
    s.attachments = c.attachments;
    s.planes.resize(c.planes);
    auto held = media::Retained::adopt(media::create(std::move(s)));
    const auto r = PixelBuffer::info(*held.get());
    if (c.expected) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, *c.expected);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(Importer, NeedsAMetalDevice) {
  Recorder rec;
  const auto made = Importer::make(rec.device);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "NativeSurface needs a Metal device");
}

struct NativeDevice {
  NativeDevice() {
    platform::sim::metal::install();
    auto instance = veda_gpu::metal::instance();
    device = *(*instance->request_adapter({}))->request_device({});
  }
  ~NativeDevice() {
    media::set_cache_faults({});
    device.reset();
    platform::sim::metal::uninstall();
  }
  std::vector<std::string> log() const {
    return platform::sim::metal::command_log(*veda_gpu::metal::metal_device(*device));
  }
  std::shared_ptr<gpu::Device> device;
};

std::vector<std::byte> texels(const gpu::Texture& t) {
  const auto& raw = static_cast<const veda_gpu::metal::MetalTexture&>(t).raw()->raw;
  return raw->read(0, 0);
}

TEST(Importer, PlanesAreTexturesOverTheBufferWithoutACopy) {
  NativeDevice native;
  const auto buffers = media::live_buffers();
  {
    auto importer = Importer::make(native.device);
    ASSERT_TRUE(importer) << importer.error();
    EXPECT_TRUE((*importer)->native_backend());
    auto nv12 = media::Retained::adopt(pixel_buffer(media::FORMAT_420V, 8, 4));
    const auto before = native.log().size();
    auto planes = (*importer)->import(nv12.get(), true, 8, 4);
    ASSERT_TRUE(planes) << planes.error();
    EXPECT_EQ(planes->plane0->format(), gpu::TextureFormat::R8Unorm);
    EXPECT_EQ(planes->plane0->width(), 8u);
    EXPECT_EQ(planes->plane1->format(), gpu::TextureFormat::Rg8Unorm);
    EXPECT_EQ(planes->plane1->width(), 4u);
    EXPECT_EQ(planes->plane1->height(), 2u);
    EXPECT_EQ(planes->plane0->label(), "video plane");
    EXPECT_EQ(texels(*planes->plane0), filled(32, 16));
    EXPECT_EQ(texels(*planes->plane1), filled(16, 128));
    // Nothing was copied: the log took only the cache's two textures.
    const auto log = native.log();
    std::vector<std::string> added(log.begin() + long(before), log.end());
    ASSERT_EQ(added.size(), 2u);
    for (const auto& l : added) EXPECT_EQ(l.rfind("CVMetalTextureCacheCreateTextureFromImage", 0), 0u) << l;

    auto bgra_buffer = media::Retained::adopt(pixel_buffer(media::FORMAT_BGRA, 4, 4));
    auto one = (*importer)->import(bgra_buffer.get(), false, 4, 4);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->plane0, one->plane1);
    EXPECT_EQ(one->plane0->format(), gpu::TextureFormat::Bgra8Unorm);
    // The textures keep the buffers alive after the frame lets go.
    nv12 = {};
    bgra_buffer = {};
    EXPECT_EQ(media::live_buffers(), buffers + 2);
    (*importer)->flush();
  }
  EXPECT_EQ(media::live_buffers(), buffers);
  EXPECT_EQ(media::live_metal_textures(), 0);
  EXPECT_EQ(media::live_texture_caches(), 0);
}

TEST(Importer, EachCacheFailureHasItsText) {
  NativeDevice native;
  struct Case {
    const char* name;
    media::CacheFaults faults;
    bool iosurface;
    const char* error;
  };
  const Case cases[] = {
      {"cache status", {.create_status = -6660}, true, "CVMetalTextureCacheCreate: CoreVideo status -6660"},
      {"null cache", {.null_cache = true}, true, "null texture cache"},
      {"texture status", {.texture_status = -6661}, true,
       "CVMetalTextureCacheCreateTextureFromImage (buffer must be IOSurface-backed): CoreVideo status -6661"},
      {"not an IOSurface", {}, false,
       "CVMetalTextureCacheCreateTextureFromImage (buffer must be IOSurface-backed): CoreVideo status -6684"},
      {"null texture", {.null_texture = true}, true, "null CVMetalTexture"},
      {"null Metal texture", {.null_metal = true}, true, "null MTLTexture"},
      {"chroma plane fails", {.texture_status = -6661, .only_plane = 1}, true,
       "CVMetalTextureCacheCreateTextureFromImage (buffer must be IOSurface-backed): CoreVideo status -6661"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    media::set_cache_faults(c.faults);
    auto buffer = media::Retained::adopt(pixel_buffer(media::FORMAT_420V, 4, 4, {}, c.iosurface));
    auto importer = Importer::make(native.device);
    std::string error;
    if (!importer) {
      error = importer.error();
    } else {
      auto planes = (*importer)->import(buffer.get(), true, 4, 4);
      ASSERT_FALSE(planes);
      error = planes.error();
    }
    EXPECT_EQ(error, c.error);
    media::set_cache_faults({});
    EXPECT_EQ(media::live_metal_textures(), 0);  // a failed second plane let the first go
  }
}

}  // namespace
