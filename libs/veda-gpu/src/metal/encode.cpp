#include <veda_gpu/metal/compute.hpp>
#include <veda_gpu/metal/encode.hpp>
#include <veda_gpu/metal/query.hpp>
#include <veda_gpu/metal/store.hpp>

#include <base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace veda_gpu::metal {

namespace {

using u128 = unsigned __int128;

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

MetalBuffer& native_buffer(const std::shared_ptr<gpu::Buffer>& buffer) {
  auto* native = dynamic_cast<MetalBuffer*>(buffer.get());
  if (!native) expected_object("a Metal buffer");
  return *native;
}

const std::shared_ptr<TextureRaw>& native_texture(const std::shared_ptr<gpu::Texture>& texture) {
  auto* native = dynamic_cast<MetalTexture*>(texture.get());
  if (!native) expected_object("a Metal texture");
  return native->raw();
}

void check_buffer_range(std::uint64_t offset, u128 size, std::uint64_t length) {
  if (offset > length || size > length - offset) base::panic("a copy past the end of a buffer");
}

// The copy's pitches for a format and extent.
struct Pitch {
  std::uint64_t row_bytes = 0;  // bytes of texels in one row of blocks
  std::uint64_t rows = 0;       // rows of blocks in one image
  std::uint64_t bytes_per_row = 0;
  std::uint64_t bytes_per_image = 0;
};

Pitch pitch_for(gpu::TextureFormat format, const BufferLayout& layout, const gpu::Extent3d& extent) {
  const auto size = gpu::block_copy_size(format);
  if (!size) base::panic("a copyable color format");
  const std::uint64_t bw = gpu::block_dimension(format), bh = bw;
  Pitch p;
  p.row_bytes = ceil_div(extent.width, bw) * *size;
  p.rows = ceil_div(extent.height, bh);
  p.bytes_per_row = layout.bytes_per_row ? *layout.bytes_per_row : p.row_bytes;
  const std::uint64_t rows_per_image = layout.rows_per_image ? *layout.rows_per_image : extent.height;
  if (p.bytes_per_row < p.row_bytes)
    base::panic(fmt::format("rows of {} bytes are shorter than the {} bytes of {} texels of {}",
                            p.bytes_per_row, p.row_bytes, extent.width, gpu::format_name(format)));
  if (rows_per_image < extent.height)
    base::panic(fmt::format("images of {} rows are shorter than the copy's {} rows", rows_per_image, extent.height));
  p.bytes_per_image = ceil_div(rows_per_image, bh) * p.bytes_per_row;
  return p;
}

// Bytes of the buffer side of a copy, from its offset to the end of the last row.
u128 buffer_span(const Pitch& p, const gpu::Extent3d& extent) {
  return u128(extent.depth_or_array_layers - 1) * p.bytes_per_image + u128(p.rows - 1) * p.bytes_per_row +
         p.row_bytes;
}

// Stops when the region lies outside the texture's level.
void check_region(const TextureRaw& t, std::uint32_t level, const gpu::Origin3d& o, const gpu::Extent3d& e) {
  if (level >= t.mips)
    base::panic(fmt::format("a copy at mip level {} of a texture with {} levels", level, t.mips));
  const std::uint64_t w = std::max<std::uint64_t>(t.raw->width() >> level, 1);
  const std::uint64_t h = std::max<std::uint64_t>(t.raw->height() >> level, 1);
  const std::uint64_t d = t.dimension == gpu::TextureDimension::D3
                              ? std::max<std::uint64_t>(t.raw->depth() >> level, 1)
                              : t.layers;
  if (u128(o.x) + e.width > w || u128(o.y) + e.height > h || u128(o.z) + e.depth_or_array_layers > d)
    base::panic(fmt::format("a copy of {}x{}x{} at ({}, {}, {}) lies outside mip level {} ({}x{}x{}) of a texture",
                            e.width, e.height, e.depth_or_array_layers, o.x, o.y, o.z, level, w, h, d));
}

bool empty_extent(const gpu::Extent3d& e) { return e.width == 0 || e.height == 0 || e.depth_or_array_layers == 0; }

}  // namespace

// ---- module functions ----

void zero_texture(mtl::BlitEncoder& blit, const std::shared_ptr<mtl::Buffer>& zeros, const TextureRaw& texture) {
  const auto size = gpu::block_copy_size(texture.format);
  if (!size || texture.mips == 0) return;
  const std::uint64_t bw = gpu::block_dimension(texture.format), bh = bw;
  const bool three = texture.dimension == gpu::TextureDimension::D3;
  for (std::uint32_t level = 0; level < texture.mips; ++level) {
    const std::uint64_t w = std::max<std::uint64_t>(texture.raw->width() >> level, 1);
    const std::uint64_t h = std::max<std::uint64_t>(texture.raw->height() >> level, 1);
    const std::uint64_t bytes_per_row = ceil_div(w, bw) * *size;
    if (bytes_per_row == 0) base::panic("a texture level with rows of no bytes");
    const std::uint64_t chunk = std::max<std::uint64_t>(ZERO_BUFFER_SIZE / bytes_per_row, 1) * bh;
    const std::uint64_t sides = three ? std::max<std::uint64_t>(texture.raw->depth() >> level, 1) : texture.layers;
    for (std::uint64_t side = 0; side < sides; ++side)
      for (std::uint64_t y = 0; y < h; y += chunk)
        blit.copy_buffer_to_texture(zeros, 0, bytes_per_row, 0, {w, std::min(chunk, h - y), 1}, texture.raw,
                                    three ? 0 : side, level, {0, y, three ? side : 0});
  }
}

void buffer_to_texture(mtl::BlitEncoder& blit, const std::shared_ptr<mtl::Buffer>& source,
                       std::uint64_t source_size, const BufferLayout& layout, const TextureRaw& texture,
                       std::uint32_t mip_level, const gpu::Origin3d& origin, const gpu::Extent3d& extent) {
  const auto p = pitch_for(texture.format, layout, extent);
  check_region(texture, mip_level, origin, extent);
  check_buffer_range(layout.offset, buffer_span(p, extent), source_size);
  const mtl::Size one{extent.width, extent.height, 1};
  if (texture.dimension == gpu::TextureDimension::D3) {
    blit.copy_buffer_to_texture(source, layout.offset, p.bytes_per_row,
                                extent.depth_or_array_layers > 1 ? p.bytes_per_image : 0,
                                {extent.width, extent.height, extent.depth_or_array_layers}, texture.raw, 0,
                                mip_level, {origin.x, origin.y, origin.z});
    return;
  }
  for (std::uint32_t i = 0; i < extent.depth_or_array_layers; ++i)
    blit.copy_buffer_to_texture(source, layout.offset + i * p.bytes_per_image, p.bytes_per_row, 0, one, texture.raw,
                                origin.z + i, mip_level, {origin.x, origin.y, 0});
}

// ---- the recording ----

Rec::Rec(std::shared_ptr<Shared> device) : shared(std::move(device)), keep(shared->keep_list()) {}

Rec::~Rec() {
  if (open.blit) open.blit->end_encoding();
  open.blit.reset();
  if (open.cb) {
    open.cb.reset();
    shared->recording.fetch_sub(1, std::memory_order_acq_rel);
  }
  shared->recycle(std::move(keep));
  for (auto& due : on_done)
    if (due.callback) due.callback({gpu::CallbackStatus::Aborted, "the command encoder was dropped"});
}

mtl::CommandBuffer& Rec::pass_buffer() {
  switch (open.kind) {
    case Open::Kind::Blit:
      open.blit->end_encoding();
      open.blit.reset();
      open.kind = Open::Kind::Buffer;
      break;
    case Open::Kind::Buffer: break;
    case Open::Kind::Empty:
      shared->recording.fetch_add(1, std::memory_order_acq_rel);
      open.cb = shared->command_buffer();
      open.kind = Open::Kind::Buffer;
      break;
  }
  return *open.cb;
}

mtl::BlitEncoder& Rec::blit() {
  if (open.kind == Open::Kind::Blit) return *open.blit;
  auto& cb = pass_buffer();
  open.blit = cb.blit_command_encoder();
  if (!open.blit) expected_object("a Metal blit encoder");
  open.kind = Open::Kind::Blit;
  return *open.blit;
}

MetalEncoder::MetalEncoder(std::shared_ptr<Shared> shared) : rec_(std::make_shared<Rec>(std::move(shared))) {}

void MetalEncoder::copy_buffer_to_buffer(const std::shared_ptr<gpu::Buffer>& source, std::uint64_t source_offset,
                                         const std::shared_ptr<gpu::Buffer>& destination,
                                         std::uint64_t destination_offset, std::uint64_t size) {
  auto& src = native_buffer(source);
  auto& dst = native_buffer(destination);
  std::lock_guard lock(rec_->mutex);
  auto from = src.store()->current();
  check_buffer_range(source_offset, size, from->size);
  if (size == 0) return;
  auto to = dst.store()->pin();
  check_buffer_range(destination_offset, size, to->size);
  rec_->blit().copy_buffer(from->raw, source_offset, to->raw, destination_offset, size);
  rec_->keep.push_back(std::move(from));
  rec_->keep.push_back(std::move(to));
}

void MetalEncoder::copy_buffer_to_texture(const gpu::ImageCopyBuffer& source,
                                          const gpu::ImageCopyTexture& destination, const gpu::Extent3d& size) {
  if (empty_extent(size)) return;
  auto& src = native_buffer(source.buffer);
  auto texture = native_texture(destination.texture);
  std::lock_guard lock(rec_->mutex);
  auto from = src.store()->current();
  buffer_to_texture(rec_->blit(), from->raw, from->size, {source.offset, source.bytes_per_row, source.rows_per_image},
                    *texture, destination.mip_level, destination.origin, size);
  rec_->drawable |= texture->drawable;
  rec_->keep.push_back(std::move(from));
  rec_->keep.push_back(std::move(texture));
}

void MetalEncoder::copy_texture_to_buffer(const gpu::ImageCopyTexture& source, const gpu::ImageCopyBuffer& destination,
                                          const gpu::Extent3d& size) {
  if (empty_extent(size)) return;
  auto texture = native_texture(source.texture);
  auto to = native_buffer(destination.buffer).store()->pin();
  const auto p = pitch_for(texture->format, {destination.offset, destination.bytes_per_row, destination.rows_per_image}, size);
  check_region(*texture, source.mip_level, source.origin, size);
  check_buffer_range(destination.offset, buffer_span(p, size), to->size);
  std::lock_guard lock(rec_->mutex);
  auto& blit = rec_->blit();
  const auto& o = source.origin;
  if (texture->dimension == gpu::TextureDimension::D3) {
    blit.copy_texture_to_buffer(texture->raw, 0, source.mip_level, {o.x, o.y, o.z},
                                {size.width, size.height, size.depth_or_array_layers}, to->raw, destination.offset,
                                p.bytes_per_row, size.depth_or_array_layers > 1 ? p.bytes_per_image : 0);
  } else {
    for (std::uint32_t i = 0; i < size.depth_or_array_layers; ++i)
      blit.copy_texture_to_buffer(texture->raw, o.z + i, source.mip_level, {o.x, o.y, 0}, {size.width, size.height, 1},
                                  to->raw, destination.offset + i * p.bytes_per_image, p.bytes_per_row, 0);
  }
  rec_->keep.push_back(std::move(texture));
  rec_->keep.push_back(std::move(to));
}

void MetalEncoder::copy_texture_to_texture(const gpu::ImageCopyTexture& source,
                                           const gpu::ImageCopyTexture& destination, const gpu::Extent3d& size) {
  if (empty_extent(size)) return;
  auto from = native_texture(source.texture);
  auto to = native_texture(destination.texture);
  check_region(*from, source.mip_level, source.origin, size);
  check_region(*to, destination.mip_level, destination.origin, size);
  std::lock_guard lock(rec_->mutex);
  auto& blit = rec_->blit();
  const auto& so = source.origin;
  const auto& d = destination.origin;
  const bool from3 = from->dimension == gpu::TextureDimension::D3, to3 = to->dimension == gpu::TextureDimension::D3;
  if (from3 && to3) {
    blit.copy_texture(from->raw, 0, source.mip_level, {so.x, so.y, so.z},
                      {size.width, size.height, size.depth_or_array_layers}, to->raw, 0, destination.mip_level,
                      {d.x, d.y, d.z});
  } else if (from3 || to3) {
    // A mixed copy is one slice: the layered side's slice at its origin z.
    blit.copy_texture(from->raw, from3 ? 0 : so.z, source.mip_level, {so.x, so.y, from3 ? so.z : 0},
                      {size.width, size.height, 1}, to->raw, to3 ? 0 : d.z, destination.mip_level,
                      {d.x, d.y, to3 ? d.z : 0});
  } else {
    for (std::uint32_t i = 0; i < size.depth_or_array_layers; ++i)
      blit.copy_texture(from->raw, so.z + i, source.mip_level, {so.x, so.y, 0}, {size.width, size.height, 1}, to->raw,
                        d.z + i, destination.mip_level, {d.x, d.y, 0});
  }
  rec_->drawable |= to->drawable;
  rec_->keep.push_back(std::move(from));
  rec_->keep.push_back(std::move(to));
}

void MetalEncoder::clear_buffer(const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t offset, std::uint64_t size) {
  auto raw = native_buffer(buffer).store()->pin();
  if (offset > raw->size) base::panic("a copy past the end of a buffer");
  const std::uint64_t length = size ? size : raw->size - offset;
  check_buffer_range(offset, length, raw->size);
  if (length == 0) return;
  std::lock_guard lock(rec_->mutex);
  rec_->blit().fill_buffer(raw->raw, {offset, length}, 0);
  rec_->keep.push_back(std::move(raw));
}

void MetalEncoder::resolve_query_set(const std::shared_ptr<gpu::QuerySet>& query_set, std::uint32_t first_query,
                                     std::uint32_t query_count, const std::shared_ptr<gpu::Buffer>& destination,
                                     std::uint64_t destination_offset) {
  if (query_count == 0) return;
  auto* queries = dynamic_cast<QuerySet*>(query_set.get());
  if (!queries) expected_object("a Metal query set");
  if (u128(first_query) + query_count > queries->raw()->raw->sample_count())
    base::panic(fmt::format("{} queries from {} lie outside a set of {}", query_count, first_query,
                            queries->raw()->raw->sample_count()));
  auto to = native_buffer(destination).store()->pin();
  check_buffer_range(destination_offset, u128(query_count) * 8, to->size);
  std::lock_guard lock(rec_->mutex);
  rec_->blit().resolve_counters(queries->raw()->raw, {first_query, query_count}, to->raw, destination_offset);
  rec_->keep.push_back(queries->raw());
  rec_->keep.push_back(std::move(to));
}

std::unique_ptr<gpu::RenderPass> MetalEncoder::begin_render_pass(const gpu::RenderPassDescriptor& descriptor) {
  return std::make_unique<MetalPass>(rec_, descriptor);
}
std::unique_ptr<gpu::ComputePass> MetalEncoder::begin_compute_pass(const gpu::ComputePassDescriptor& descriptor) {
  return std::make_unique<MetalComputePass>(rec_, descriptor);
}

void MetalEncoder::map_buffer_on_submit(const std::shared_ptr<gpu::Buffer>& buffer, gpu::MapMode, std::uint64_t,
                                        std::uint64_t, gpu::Callback callback) {
  native_buffer(buffer);
  std::lock_guard lock(rec_->mutex);
  rec_->on_done.push_back({0, std::move(callback), true});
}

void MetalEncoder::on_submitted_work_done(gpu::Callback callback) {
  std::lock_guard lock(rec_->mutex);
  rec_->on_done.push_back({0, std::move(callback), false});
}

std::shared_ptr<gpu::CommandBuffer> MetalEncoder::finish() {
  std::lock_guard lock(rec_->mutex);
  auto open = std::exchange(rec_->open, Open{});
  if (open.kind == Open::Kind::Empty && rec_->on_done.empty()) return std::make_shared<MetalCommandBuffer>(std::nullopt);
  if (open.blit) open.blit->end_encoding();
  Recorded recorded;
  recorded.cb = std::move(open.cb);
  recorded.keep = std::exchange(rec_->keep, KeepList());
  recorded.shared = rec_->shared;
  recorded.drawable = rec_->drawable;
  recorded.on_done = std::exchange(rec_->on_done, {});
  return std::make_shared<MetalCommandBuffer>(std::move(recorded));
}

MetalCommandBuffer::~MetalCommandBuffer() {
  if (!recorded_) return;
  if (recorded_->cb) {
    recorded_->cb.reset();
    recorded_->shared->recording.fetch_sub(1, std::memory_order_acq_rel);
  }
  recorded_->shared->recycle(std::move(recorded_->keep));
  for (auto& due : recorded_->on_done)
    if (due.callback) due.callback({gpu::CallbackStatus::Aborted, "the command buffer was never submitted"});
}

std::optional<Recorded> MetalCommandBuffer::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(recorded_, std::nullopt);
}

bool MetalCommandBuffer::recorded() {
  std::lock_guard lock(mutex_);
  return recorded_.has_value();
}

}  // namespace veda_gpu::metal
