#include <veda/render/upload.hpp>

#include <base/panic.hpp>
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <rizo_zozod/image_atlas.hpp>

#include <bit>
#include <cstring>

namespace veda::render::upload {

bool same(std::span<const instance::Instance> a, std::span<const instance::Instance> b) {
  const std::size_t n = std::min(a.size(), b.size());
  // Bit for bit: -0.0 differs from 0.0 and a NaN equals itself.
  return n == 0 || std::memcmp(a.data(), b.data(), n * sizeof(instance::Instance)) == 0;
}

void upload_rows(veda_staging::Staging& staging, const std::shared_ptr<gpu::Texture>& texture,
                 std::uint32_t first, std::uint32_t end, std::span<const std::uint8_t> cpu) {
  if (end <= first) return;
  const auto texel = gpu::block_copy_size(texture->format());
  if (!texel) base::panic("a texture format without a block copy size");
  const std::size_t row = std::size_t(texture->width()) * *texel;
  if (cpu.size() < row * end) base::panic("the CPU copy is shorter than its dirty rows");
  const auto bytes = std::as_bytes(cpu.subspan(row * first, row * (end - first)));
  staging.write_texture_rows({texture, texture->width(), texture->format()}, first, bytes);
}

namespace {

std::shared_ptr<gpu::Texture> image_texture(gpu::Device& device, std::uint32_t width,
                                            std::uint32_t height) {
  gpu::TextureDescriptor d;
  d.label = "image atlas";
  d.width = width;
  d.height = height;
  d.format = gpu::TextureFormat::Rgba8UnormSrgb;
  d.usage = gpu::texture_usage::COPY_DST | gpu::texture_usage::TEXTURE_BINDING;
  return device.create_texture(d);
}

std::shared_ptr<gpu::Texture> page_texture(gpu::Device& device, bool fills) {
  gpu::TextureDescriptor d;
  d.label = "glyph atlas";
  d.width = ATLAS_WIDTH;
  d.height = ATLAS_WIDTH;
  d.format = gpu::TextureFormat::R8Unorm;
  d.usage = gpu::texture_usage::COPY_DST | gpu::texture_usage::TEXTURE_BINDING;
  if (fills) d.usage |= gpu::texture_usage::COPY_SRC | gpu::texture_usage::RENDER_ATTACHMENT;
  return device.create_texture(d);
}

std::span<const std::byte> bytes_of(std::span<const instance::Instance> instances) {
  return std::as_bytes(instances);
}

}  // namespace

std::size_t AtlasPages::page_count() const { return atlas_.page_count(); }

std::optional<Rows> AtlasPages::take_dirty(std::size_t page) {
  auto& dirty = atlas_.page(page).dirty;
  if (!dirty.pending) return std::nullopt;
  dirty.pending = false;
  return Rows{dirty.first, dirty.end};
}

std::span<const std::uint8_t> AtlasPages::pixels(std::size_t page) const {
  return atlas_.page(page).pixels;
}

void AtlasPages::rows_uploaded(std::size_t page, std::uint32_t first, std::uint32_t end) {
  // The atlas counts its last row in.
  if (end > first) atlas_.rows_uploaded(page, first, end - 1);
}

std::vector<fill::PageFills> AtlasPages::take_fills() {
  std::vector<fill::PageFills> out;
  for (auto& [page, queued] : atlas_.take_fills()) {
    fill::PageFills list{page, {}};
    list.records.reserve(queued.size());
    for (const auto& q : queued) list.records.push_back(fill::record_of(q));
    out.push_back(std::move(list));
  }
  return out;
}

std::uint64_t AtlasPages::outline_texels() const { return atlas_.outlines.texels.size(); }

void AtlasPages::mark_outlines_dirty() { atlas_.outlines.mark_all_dirty(); }

std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> AtlasPages::take_outlines() {
  auto rows = atlas_.outlines.take_dirty();
  if (!rows) return std::nullopt;
  return std::pair{rows->first_row, std::vector<std::uint8_t>(rows->bytes.begin(), rows->bytes.end())};
}

void Uploads::upload_images(const std::shared_ptr<gpu::Device>& device,
                            const std::shared_ptr<gpu::Queue>& queue,
                            std::optional<veda_staging::Staging>& staging,
                            std::span<rizo_zozod::pixels::ImagePage> pages, Binder& binder) {
  if (pages.empty() && image_slots.empty()) {
    binder.refresh_layer_bindings();
    return;
  }
  if (!staging) staging.emplace(device, queue);
  // A chunk that never came back may have carried copies that never ran.
  if (const auto lost = staging->lost(); lost != lost_seen_.value_or(0)) {
    for (auto& page : pages) page.dirty = {true, 0, page.height};
  }
  lost_seen_ = staging->lost();

  bool changed = image_slots.size() != pages.size();
  image_slots.resize(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    auto& page = pages[i];
    auto& slot = image_slots[i];
    if (page.pixels.empty()) {
      changed |= slot.has_value();
      slot.reset();
      continue;
    }
    if (slot && slot->texture->width() == page.width && slot->texture->height() == page.height) {
      if (page.dirty.pending) upload_rows(*staging, slot->texture, page.dirty.first, page.dirty.end, page.pixels);
      page.dirty.pending = false;
      continue;
    }
    auto texture = image_texture(*device, page.width, page.height);
    slot = Bound{texture, binder.bind_group(page0, texture)};
    changed = true;
    upload_rows(*staging, texture, 0, page.height, page.pixels);
    page.dirty.pending = false;
  }
  if (changed) ++image_generation;
  binder.refresh_layer_bindings();
}

void Uploads::upload_pages(gpu::Device& device, veda_staging::Staging& staging, GlyphPages& atlas,
                           Binder& binder) {
  if (auto dirty = atlas.take_dirty(0)) {
    atlas.rows_uploaded(0, dirty->first, dirty->end);
    if (page0) upload_rows(staging, page0, dirty->first, dirty->end, atlas.pixels(0));
  }
  const std::size_t extra = atlas.page_count() > 0 ? atlas.page_count() - 1 : 0;
  const bool changed = pages.size() != extra;
  while (pages.size() < extra) {
    auto texture = page_texture(device, fill_pass.has_value());
    pages.push_back({texture, binder.bind_group(texture, texture)});
  }
  pages.resize(extra);
  for (std::size_t p = 1; p <= extra; ++p) {
    auto dirty = atlas.take_dirty(p);
    if (!dirty) continue;
    atlas.rows_uploaded(p, dirty->first, dirty->end);
    upload_rows(staging, pages[p - 1].texture, dirty->first, dirty->end, atlas.pixels(p));
  }
  if (changed) ++image_generation;
}

void Uploads::upload_outlines(gpu::Device& device, veda_staging::Staging& staging,
                              GlyphPages& atlas, Binder& binder) {
  const std::uint64_t needed = atlas.outline_texels() / OUTLINE_WIDTH;
  if (!outlines || outlines->height() < needed) {
    gpu::TextureDescriptor d;
    d.label = "glyph outlines";
    d.width = OUTLINE_WIDTH;
    d.height = std::uint32_t(std::max<std::uint64_t>(16, std::bit_ceil(needed)));
    d.format = gpu::TextureFormat::Rgba32Uint;
    d.usage = gpu::texture_usage::COPY_DST | gpu::texture_usage::TEXTURE_BINDING;
    outlines = device.create_texture(d);
    atlas.mark_outlines_dirty();
    binder.rebind_all();
  }
  auto dirty = atlas.take_outlines();
  if (!dirty || dirty->second.empty()) return;
  const std::size_t row = std::size_t(OUTLINE_WIDTH) * 16;
  const std::size_t rows = dirty->second.size() / row;
  if (dirty->second.size() % row != 0 || dirty->first + rows > needed)
    base::panic("an outline dirty range beyond the store");
  staging.write_texture_rows({outlines, OUTLINE_WIDTH, gpu::TextureFormat::Rgba32Uint},
                             dirty->first, std::as_bytes(std::span(dirty->second)));
}

void Uploads::stage_fills(const std::shared_ptr<gpu::Device>& device,
                          const std::shared_ptr<gpu::Queue>& queue,
                          std::optional<veda_staging::Staging>& staging, GlyphPages& atlas) {
  if (!fill_pass) return;
  auto lists = atlas.take_fills();
  std::erase_if(lists, [&](const fill::PageFills& list) {
    const bool has_texture = list.page == 0 ? page0 != nullptr : list.page <= pages.size();
    return list.records.empty() || !has_texture;
  });
  if (lists.empty()) return;
  // The buffer is rewritten from offset 0: what is still pending must be drawn first.
  submit_fills(staging);
  std::size_t total = 0;
  for (const auto& list : lists) total += list.records.size();
  if (fill_pass->instances.capacity() < total) fill_pass->instances.grow(*device, total);

  std::vector<instance::Instance> instances;
  instances.reserve(total);
  fill::PendingFills next{{}, device, queue};
  for (const auto& list : lists) {
    const auto first = std::uint32_t(instances.size());
    for (const auto& record : list.records) instances.push_back(fill::fill_instance(record));
    next.ranges.push_back({list.page, first, std::uint32_t(instances.size())});
  }
  if (!staging) staging.emplace(device, queue);
  staging->write_buffer(fill_pass->instances.buffer(), 0, bytes_of(instances));
  std::lock_guard lock(pending_mutex_);
  pending_ = std::move(next);
}

void Uploads::flush_uploads(gpu::CommandEncoder& encoder,
                            std::optional<veda_staging::Staging>& staging) {
  if (staging) staging->flush(encoder);
  std::optional<fill::PendingFills> fills;
  {
    std::lock_guard lock(pending_mutex_);
    fills = std::move(pending_);
    pending_.reset();
  }
  if (!fills || !fill_pass) return;
  for (const auto& range : fills->ranges) {
    std::shared_ptr<gpu::Texture> texture;
    if (range.page == 0) texture = page0;
    else if (range.page <= pages.size()) texture = pages[range.page - 1].texture;
    if (!texture) continue;
    encoder.copy_buffer_to_buffer(fill_pass->projections, fill::projection_offset(texture->height()),
                                  fill_pass->projection, 0, 16);
    gpu::RenderPassDescriptor d;
    d.label = "atlas fill";
    d.color_attachments.push_back(
        {texture->create_view({}), gpu::LoadOp::Load, {}, gpu::StoreOp::Store});
    auto pass = encoder.begin_render_pass(d);
    pass->set_pipeline(fill_pass->pipeline);
    pass->set_bind_group(0, fill_pass->group);
    pass->set_vertex_buffer(0, fill_pass->instances.buffer());
    pass->draw(4, range.end - range.first, 0, range.first);
    pass->end();
  }
}

void Uploads::submit_fills(std::optional<veda_staging::Staging>& staging) {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  {
    std::lock_guard lock(pending_mutex_);
    if (!pending_) return;
    device = pending_->device;
    queue = pending_->queue;
  }
  auto encoder = device->create_command_encoder({"atlas fill"});
  flush_uploads(*encoder, staging);
  queue->submit({encoder->finish()});
}

void Uploads::submit_uploads(std::optional<veda_staging::Staging>& staging) {
  if (fills_pending()) submit_fills(staging);
  else if (staging) staging->submit();
}

bool Uploads::fills_pending() {
  std::lock_guard lock(pending_mutex_);
  return pending_.has_value();
}

std::vector<fill::FillRange> Uploads::pending_ranges() {
  std::lock_guard lock(pending_mutex_);
  return pending_ ? pending_->ranges : std::vector<fill::FillRange>{};
}

}  // namespace veda::render::upload
