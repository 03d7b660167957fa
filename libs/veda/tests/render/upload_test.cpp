// Image pages, atlas pages and fills reaching their textures, read from the recording
// device's command log.
#include <gmock/gmock.h>

#include <veda/render/fill.hpp>
#include <veda/render/upload.hpp>

#include <rizo_zozod/image_atlas.hpp>
#include <veda_staging/health.hpp>

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "render_rig.hpp"

namespace veda::render {
namespace {

using ::testing::ElementsAre;
using render_test::Rig;
using rizo_zozod::pixels::ImagePage;
using upload::Uploads;

class CountingBinder : public upload::Binder {
 public:
  Rig& rig;
  int groups = 0, refreshes = 0, rebinds = 0;
  explicit CountingBinder(Rig& r) : rig(r) {}
  std::shared_ptr<gpu::BindGroup> bind_group(const std::shared_ptr<gpu::Texture>&,
                                             const std::shared_ptr<gpu::Texture>&) override {
    ++groups;
    return rig.device->create_bind_group(
        {fmt::format("group {}", groups),
         rig.device->create_bind_group_layout({"empty", {}}), {}});
  }
  void refresh_layer_bindings() override { ++refreshes; }
  void rebind_all() override { ++rebinds; }
};

ImagePage page_of(std::uint32_t width, std::uint32_t height) {
  ImagePage page;
  page.width = width;
  page.height = height;
  page.pixels.assign(std::size_t(width) * height * 4, 0x40);
  page.dirty = {true, 0, height};
  return page;
}

// The texture copies the belt's staged writes turn into.
std::vector<std::string> uploaded(Rig& rig, std::optional<veda_staging::Staging>& staging) {
  const auto before = rig.log("copy_buffer_to_texture").size();
  staging->submit();
  veda_staging::health::poll(*rig.device, {.wait = true, .timeout_ns = std::nullopt, .submission_index = std::nullopt});
  auto lines = rig.log("copy_buffer_to_texture");
  return {lines.begin() + before, lines.end()};
}

TEST(Upload, SameComparesBitsOverTheShorterList) {
  instance::Instance a;
  a.rect = {1, 2, 3, 4};
  std::vector<instance::Instance> three = {a, a, a}, two = {a, a};
  struct Case {
    const char* name;
    std::vector<instance::Instance> left, right;
    bool same;
  };
  instance::Instance negative_zero = a, nan = a, other = a;
  negative_zero.fill[0] = -0.0f;
  nan.fill[1] = std::nanf("");
  other.fade[3] = 1;
  const Case cases[] = {
      {"empty", {}, three, true},
      {"a longer list", three, two, true},
      {"the last word", {a, a}, {a, other}, false},
      {"-0.0 against 0.0", {a}, {negative_zero}, false},
      {"a NaN against itself", {nan}, {nan}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(upload::same(c.left, c.right), c.same);
  }
}

TEST(Upload, ImagePagesFollowTheirCpuCopies) {
  Rig rig;
  CountingBinder binder(rig);
  Uploads uploads;
  std::optional<veda_staging::Staging> staging;
  std::vector<ImagePage> pages;

  uploads.upload_images(rig.device, rig.queue, staging, pages, binder);
  EXPECT_FALSE(staging);  // nothing to do yet
  EXPECT_EQ(binder.refreshes, 1);

  pages = {page_of(64, 32), ImagePage{}, page_of(16, 8)};
  uploads.upload_images(rig.device, rig.queue, staging, pages, binder);
  EXPECT_EQ(uploads.image_generation, 1u);
  EXPECT_EQ(binder.groups, 2);
  EXPECT_FALSE(uploads.image_slots[1]);
  EXPECT_THAT(uploaded(rig, staging),
              ElementsAre("copy_buffer_to_texture 'veda staging' -> 'image atlas' mip 0 64x32",
                          "copy_buffer_to_texture 'veda staging' -> 'image atlas' mip 0 16x8"));
  EXPECT_FALSE(pages[0].dirty.pending);

  // Dirty rows only; an unchanged call moves nothing.
  pages[2].dirty = {true, 2, 6};
  uploads.upload_images(rig.device, rig.queue, staging, pages, binder);
  EXPECT_THAT(uploaded(rig, staging),
              ElementsAre("copy_buffer_to_texture 'veda staging' -> 'image atlas' mip 0 16x4"));
  EXPECT_EQ(uploads.image_generation, 1u);

  // Two pages change size: new textures and groups, every row, one generation step.
  pages[0] = page_of(128, 32);
  pages[2] = page_of(16, 16);
  const auto old = uploads.image_slots[0]->texture;
  uploads.upload_images(rig.device, rig.queue, staging, pages, binder);
  EXPECT_NE(uploads.image_slots[0]->texture, old);
  EXPECT_EQ(binder.groups, 4);
  EXPECT_EQ(uploads.image_generation, 2u);
  EXPECT_EQ(uploaded(rig, staging).size(), 2u);

  // A page whose pixels were released drops its texture.
  pages[2].pixels.clear();
  uploads.upload_images(rig.device, rig.queue, staging, pages, binder);
  EXPECT_FALSE(uploads.image_slots[2]);
  EXPECT_EQ(uploads.image_generation, 3u);
  EXPECT_EQ(binder.refreshes, 5);
}

TEST(Upload, AStagingLossUploadsEveryImagePageAgain) {
  Rig rig;
  CountingBinder binder(rig);
  Uploads uploads;
  std::optional<veda_staging::Staging> staging;
  std::vector<ImagePage> pages = {page_of(32, 32), page_of(8, 8)};
  uploads.upload_images(rig.device, rig.queue, staging, pages, binder);
  rig.rec.control->fail_mapping(1);
  EXPECT_EQ(uploaded(rig, staging).size(), 2u);
  ASSERT_EQ(staging->lost(), 1u);

  uploads.upload_images(rig.device, rig.queue, staging, pages, binder);
  EXPECT_THAT(uploaded(rig, staging),
              ElementsAre("copy_buffer_to_texture 'veda staging' -> 'image atlas' mip 0 32x32",
                          "copy_buffer_to_texture 'veda staging' -> 'image atlas' mip 0 8x8"));
  uploads.upload_images(rig.device, rig.queue, staging, pages, binder);
  EXPECT_TRUE(uploaded(rig, staging).empty());  // once per loss
}

TEST(UploadDeath, APageShorterThanItsDirtyRows) {
  Rig rig;
  CountingBinder binder(rig);
  Uploads uploads;
  std::optional<veda_staging::Staging> staging;
  std::vector<ImagePage> pages = {page_of(32, 32)};
  pages[0].pixels.resize(32 * 4 * 10);
  EXPECT_DEATH(uploads.upload_images(rig.device, rig.queue, staging, pages, binder), "shorter");
}

// An atlas with fills, pages and outline rows set by the test.
class ScriptedAtlas : public upload::GlyphPages {
 public:
  std::size_t pages = 1;
  std::vector<std::optional<upload::Rows>> dirty = std::vector<std::optional<upload::Rows>>(4);
  std::vector<std::vector<std::uint8_t>> pixels_ =
      std::vector<std::vector<std::uint8_t>>(4, std::vector<std::uint8_t>(2048 * 64));
  std::vector<fill::PageFills> fills;
  std::vector<std::string> reported;
  std::uint64_t texels = 0;
  std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> outline_rows;
  int outline_marks = 0;

  std::size_t page_count() const override { return pages; }
  std::optional<upload::Rows> take_dirty(std::size_t page) override {
    return std::exchange(dirty[page], std::nullopt);
  }
  std::span<const std::uint8_t> pixels(std::size_t page) const override { return pixels_[page]; }
  void rows_uploaded(std::size_t page, std::uint32_t first, std::uint32_t end) override {
    reported.push_back(fmt::format("{} {}..{}", page, first, end));
  }
  std::vector<fill::PageFills> take_fills() override { return std::exchange(fills, {}); }
  std::uint64_t outline_texels() const override { return texels; }
  void mark_outlines_dirty() override { ++outline_marks; }
  std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> take_outlines() override {
    return std::exchange(outline_rows, std::nullopt);
  }
};

fill::FillRecord record(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  fill::FillRecord r;
  r.x = x, r.y = y, r.width = w, r.height = h;
  return r;
}

struct FillFixture : ::testing::Test {
  Rig rig;
  CountingBinder binder{rig};
  Uploads uploads;
  std::optional<veda_staging::Staging> staging;
  ScriptedAtlas atlas;

  void SetUp() override {
    uploads.fill_pass = fill::FillPass::make(*rig.device, rig.module(), rig.layout(),
                                             [&](const std::shared_ptr<gpu::Buffer>&) {
                                               return binder.bind_group(nullptr, nullptr);
                                             });
    gpu::TextureDescriptor d;
    d.label = "glyph atlas";
    d.width = 2048;
    d.height = 512;
    d.format = gpu::TextureFormat::R8Unorm;
    d.usage = gpu::texture_usage::COPY_DST | gpu::texture_usage::RENDER_ATTACHMENT;
    uploads.page0 = rig.device->create_texture(d);
    staging.emplace(rig.device, rig.queue);
  }

  // Runs a frame's encoder with the uploads at its head.
  void frame() {
    auto encoder = rig.device->create_command_encoder({"frame"});
    uploads.flush_uploads(*encoder, staging);
    rig.queue->submit({encoder->finish()});
  }
  std::vector<std::string> passes() const {
    std::vector<std::string> out;
    for (auto& line : rig.log())
      if (line.rfind("render pass", 0) == 0 || line.rfind("  draw", 0) == 0 ||
          line.find("'atlas fill projection'") != std::string::npos)
        out.push_back(line);
    return out;
  }
};

TEST(Fill, ARecordBecomesAGlyphInstanceOneTexelLarger) {
  fill::FillRecord r = record(10, 20, 5, 7);
  r.origin_x = 1.5f;
  r.origin_y = 2.25f;
  r.first = 300;
  r.second = 7;
  r.words = {0x3f800000u, 0xdeadbeefu, 12};
  const auto inst = fill::fill_instance(r);
  EXPECT_EQ(inst.rect, (std::array<float, 4>{9, 19, 7, 9}));
  EXPECT_EQ(inst.radii[0], 11.5f);
  EXPECT_EQ(inst.radii[1], 22.25f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(inst.radii[2]), 0x3f800000u);
  EXPECT_EQ(inst.radii[3], 1.0f);
  EXPECT_EQ(inst.border[0], 300.0f);
  EXPECT_EQ(inst.border[1], 7.0f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(inst.border[2]), 0xdeadbeefu);
  EXPECT_EQ(inst.border[3], 12.0f);
  EXPECT_EQ(inst.params, (std::array<float, 4>{0, 2, 0, -1}));
  EXPECT_EQ(inst.kind(), instance::Kind::Glyph);
  EXPECT_EQ(inst.clip, instance::UNBOUNDED);
}

TEST(Fill, PageHeightsPickTheirProjection) {
  struct Case {
    std::uint32_t height;
    std::uint64_t offset;
  };
  const Case cases[] = {{128, 0}, {256, 0}, {512, 16}, {1024, 32}, {2048, 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(fill::projection_offset(c.height), c.offset);
  }
}

TEST_F(FillFixture, ProjectionsForEveryPageHeight) {
  auto out = rig.device->create_buffer(
      {"out", 64, gpu::buffer_usage::COPY_DST | gpu::buffer_usage::MAP_READ, false});
  auto encoder = rig.device->create_command_encoder({});
  encoder->copy_buffer_to_buffer(uploads.fill_pass->projections, 0, out, 0, 64);
  rig.queue->submit({encoder->finish()});
  out->map_async(gpu::MapMode::Read, 0, 0, [](const gpu::CallbackResult&) {});
  (void)rig.device->poll({.wait = true, .timeout_ns = std::nullopt, .submission_index = std::nullopt});
  std::array<float, 16> entries;
  std::memcpy(entries.data(), out->get_mapped_range(0, 64).data(), 64);
  EXPECT_EQ(entries, (std::array<float, 16>{0, 0, 2048, 256, 0, 0, 2048, 512, 0, 0, 2048, 1024,
                                            0, 0, 2048, 2048}));
  out->unmap();
  EXPECT_EQ(uploads.fill_pass->projection->size(), 16u);
  EXPECT_EQ(uploads.fill_pass->instances.capacity(), 64u);
}

TEST_F(FillFixture, FillsDrawIntoTheirPagesAfterTheCopies) {
  atlas.pages = 2;
  uploads.upload_pages(*rig.device, *staging, atlas, binder);
  ASSERT_EQ(uploads.pages.size(), 1u);
  atlas.fills = {{0, {record(10, 20, 5, 7), record(0, 0, 3, 3)}},
                 {3, {record(1, 1, 1, 1)}},  // no texture for page 3 yet
                 {1, {}},
                 {1, {record(4, 4, 4, 4)}}};
  uploads.stage_fills(rig.device, rig.queue, staging, atlas);
  EXPECT_THAT(uploads.pending_ranges(),
              ElementsAre(fill::FillRange{0, 0, 2}, fill::FillRange{1, 2, 3}));
  frame();
  EXPECT_THAT(passes(),
              ElementsAre("copy_buffer_to_buffer 'atlas fill projections' 16 -> 'atlas fill projection' 0, 16 bytes",
                          "render pass 'atlas fill' 2048x512", "  draw 4 2 0 0",
                          "copy_buffer_to_buffer 'atlas fill projections' 48 -> 'atlas fill projection' 0, 16 bytes",
                          "render pass 'atlas fill' 2048x2048", "  draw 4 1 0 2"));
  // The instances were copied in before the passes that read them.
  const auto log = rig.log();
  const auto copy = std::find(log.begin(), log.end(),
                              "copy_buffer_to_buffer 'veda staging' 0 -> 'instances' 0, 384 bytes");
  ASSERT_NE(copy, log.end());
  EXPECT_LT(copy - log.begin(),
            std::find(log.begin(), log.end(), "render pass 'atlas fill' 2048x512") - log.begin());
  EXPECT_FALSE(uploads.fills_pending());
}

TEST_F(FillFixture, ASecondPrepareSubmitsTheFirstOnesFillsFirst) {
  atlas.fills = {{0, {record(0, 0, 4, 4)}}};
  uploads.stage_fills(rig.device, rig.queue, staging, atlas);
  atlas.fills = {{0, {record(8, 0, 4, 4), record(16, 0, 4, 4)}}};
  uploads.stage_fills(rig.device, rig.queue, staging, atlas);
  // The first fills went out in their own command buffer before the buffer was rewritten.
  EXPECT_THAT(passes(),
              ElementsAre(testing::HasSubstr("'atlas fill projection'"),
                          "render pass 'atlas fill' 2048x512", "  draw 4 1 0 0"));
  EXPECT_THAT(uploads.pending_ranges(), ElementsAre(fill::FillRange{0, 0, 2}));
  uploads.submit_uploads(staging);
  EXPECT_EQ(passes().back(), "  draw 4 2 0 0");

  // 300 fills outgrow the 64 records the buffer starts with.
  atlas.fills = {{0, std::vector<fill::FillRecord>(300, record(0, 0, 1, 1))}};
  uploads.stage_fills(rig.device, rig.queue, staging, atlas);
  EXPECT_EQ(uploads.fill_pass->instances.capacity(), 512u);
}

TEST_F(FillFixture, FillsWithoutAPageToDrawOn) {
  atlas.pages = 2;
  uploads.upload_pages(*rig.device, *staging, atlas, binder);
  atlas.fills = {{1, {record(0, 0, 2, 2)}}, {0, {record(0, 0, 2, 2)}}};
  uploads.stage_fills(rig.device, rig.queue, staging, atlas);
  atlas.pages = 1;  // the page went away before the frame was encoded
  uploads.upload_pages(*rig.device, *staging, atlas, binder);
  EXPECT_TRUE(uploads.pages.empty());
  frame();
  EXPECT_THAT(passes(), ElementsAre(testing::HasSubstr("'atlas fill projection'"),
                                    "render pass 'atlas fill' 2048x512", "  draw 4 1 0 1"));

  // Once the outline variant is gone, pending fills are dropped undrawn.
  atlas.fills = {{0, {record(0, 0, 2, 2)}}};
  uploads.stage_fills(rig.device, rig.queue, staging, atlas);
  uploads.fill_pass.reset();
  frame();
  EXPECT_EQ(passes().size(), 3u);
  EXPECT_FALSE(uploads.fills_pending());
}

TEST_F(FillFixture, AtlasPagesAndOutlineRows) {
  atlas.pages = 3;
  atlas.dirty[0] = upload::Rows{4, 8};
  atlas.dirty[2] = upload::Rows{0, 2};
  const auto generation = uploads.image_generation;
  uploads.upload_pages(*rig.device, *staging, atlas, binder);
  EXPECT_THAT(atlas.reported, ElementsAre("0 4..8", "2 0..2"));
  EXPECT_EQ(uploads.pages.size(), 2u);
  EXPECT_EQ(uploads.image_generation, generation + 1);
  uploads.upload_pages(*rig.device, *staging, atlas, binder);
  EXPECT_EQ(uploads.image_generation, generation + 1);

  atlas.texels = 1024 * 20;
  atlas.outline_rows = std::pair{std::uint32_t(18), std::vector<std::uint8_t>(2 * 1024 * 16)};
  uploads.upload_outlines(*rig.device, *staging, atlas, binder);
  EXPECT_EQ(uploads.outlines->height(), 32u);
  EXPECT_EQ(atlas.outline_marks, 1);
  EXPECT_EQ(binder.rebinds, 1);
  atlas.texels = 1024 * 30;  // still fits
  uploads.upload_outlines(*rig.device, *staging, atlas, binder);
  EXPECT_EQ(binder.rebinds, 1);
  frame();
  EXPECT_THAT(rig.log("copy_buffer_to_texture"),
              ElementsAre("copy_buffer_to_texture 'veda staging' -> 'glyph atlas' mip 0 2048x4",
                          "copy_buffer_to_texture 'veda staging' -> 'glyph atlas' mip 0 2048x2",
                          "copy_buffer_to_texture 'veda staging' -> 'glyph outlines' mip 0 1024x2"));
}

}  // namespace
}  // namespace veda::render
