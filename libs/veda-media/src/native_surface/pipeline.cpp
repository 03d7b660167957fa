#include <veda_media/native_surface/pipeline.hpp>

#include "native_surface/state.hpp"

#include <veda_media/native_surface/completion.hpp>
#include <veda_media/native_surface/frame.hpp>
#include <veda_media/native_surface/macos.hpp>

#include <veda_gpu/backend.hpp>
#include <veda_staging/staging.hpp>

#include <base/panic.hpp>
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <rizo_zozod/place.hpp>

#include <veda_media_shaders.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace veda_media::native_surface::pipeline {

namespace {

using Clock = std::chrono::steady_clock;

// The textures of one imported frame. `source` is what they show: the pixel buffer of a
// native frame (its planes are the textures' memory), else the frame itself.
struct Imported {
  const void* source = nullptr;
  std::shared_ptr<gpu::Texture> plane0, plane1;
};

struct CachedGroup {
  std::shared_ptr<const Imported> imported;
  std::shared_ptr<gpu::BindGroup> group;
};

struct Prepared {
  NativeSurface surface;
  std::shared_ptr<const Frame> frame;
  std::shared_ptr<const Imported> imported;  // what `group` binds
  std::shared_ptr<gpu::Buffer> uniform;
  std::shared_ptr<gpu::BindGroup> group;
  std::deque<CachedGroup> cache;  // oldest first
  std::uint32_t position = 0;
  bool drawn = false;
  Block block;
};

// A host plane as a texture, its rows packed first when the buffer pads them.
std::shared_ptr<gpu::Texture> upload_plane(gpu::Device& d, gpu::Queue& q, std::uint32_t w, std::uint32_t h,
                                           std::uint32_t texel, gpu::TextureFormat format, const platform::media::Plane& p) {
  const std::size_t row = std::size_t(w) * texel;
  if (p.bytes_per_row == row && p.bytes.size() >= row * h)
    return pipeline::frame::upload(d, q, w, h, format, std::span(p.bytes).first(row * h));
  std::vector<std::byte> packed(row * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t from = std::size_t(y) * p.bytes_per_row;
    if (from + row <= p.bytes.size()) std::memcpy(packed.data() + y * row, p.bytes.data() + from, row);
  }
  return pipeline::frame::upload(d, q, w, h, format, packed);
}

const void* source_of(const Frame& frame) {
  if (const auto* held = std::get_if<platform::media::Retained>(&frame.content)) return held->get();
  return &frame;
}

// Pairs of timestamp queries; a slot gives its pair back when dropped.
struct Pool {
  std::shared_ptr<gpu::QuerySet> set;
  std::mutex mutex;
  std::vector<std::uint32_t> free;
};

struct Slot {
  std::shared_ptr<Pool> pool;
  std::uint32_t index = 0;
  Slot(std::shared_ptr<Pool> p, std::uint32_t i) : pool(std::move(p)), index(i) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    std::lock_guard l(pool->mutex);
    pool->free.push_back(index);
  }
};

struct QueueHandle {
  std::shared_ptr<gpu::Queue> queue;
};

struct Reported {
  NativeSurface surface;
  FrameTiming timing;
};

void report_all(std::vector<Reported>& list, Clock::time_point completed, std::optional<double> start,
                std::optional<double> end) {
  for (auto& r : list) {
    r.timing.completed = completed;
    r.timing.gpu_start = start;
    r.timing.gpu_end = end;
    r.surface.report(r.timing);
  }
}

std::shared_ptr<gpu::BindGroupLayout> make_layout(gpu::Device& device) {
  gpu::BindGroupLayoutDescriptor d;
  d.label = "video";
  const auto both = gpu::shader_stage::VERTEX | gpu::shader_stage::FRAGMENT;
  d.entries.push_back({0, both, gpu::BindingType::UniformBuffer});
  gpu::BindGroupLayoutEntry tex{1, gpu::shader_stage::FRAGMENT, gpu::BindingType::Texture};
  tex.sample_type = gpu::TextureSampleType::Float;
  d.entries.push_back(tex);
  tex.binding = 2;
  d.entries.push_back(tex);
  gpu::BindGroupLayoutEntry sampler{3, gpu::shader_stage::FRAGMENT, gpu::BindingType::Sampler};
  sampler.filtering_sampler = true;
  d.entries.push_back(sampler);
  return device.create_bind_group_layout(d);
}

gpu::ShaderUnit unit(std::string_view file, gpu::ShaderStage stage, std::string entry) {
  const auto* s = veda_media_shaders::find(file);
  if (!s) base::panic(std::string("missing shader ") + std::string(file));
  return {stage, std::move(entry), s->words, s->glsl};
}

std::shared_ptr<gpu::RenderPipeline> make_pipeline(gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout,
                                                   gpu::TextureFormat format, bool plus_lighter) {
  gpu::ShaderModuleDescriptor md;
  md.label = "video";
  md.units.push_back(unit("video.vert", gpu::ShaderStage::Vertex, "vs"));
  md.units.push_back(unit("video.frag", gpu::ShaderStage::Fragment, "fs"));
  auto module = device.create_shader_module(md);
  gpu::PipelineLayoutDescriptor pl;
  pl.label = "video";
  pl.bind_group_layouts = {layout};
  gpu::RenderPipelineDescriptor d;
  d.label = "video";
  d.layout = device.create_pipeline_layout(pl);
  d.vertex.module = module;
  d.vertex.entry_point = "vs";
  d.primitive.topology = gpu::PrimitiveTopology::TriangleStrip;
  gpu::FragmentState f;
  f.module = module;
  f.entry_point = "fs";
  const gpu::BlendComponent c{gpu::BlendFactor::One,
                              plus_lighter ? gpu::BlendFactor::One : gpu::BlendFactor::OneMinusSrcAlpha,
                              gpu::BlendOperation::Add};
  f.targets.push_back({format, gpu::BlendState{c, c}, gpu::color_write::ALL});
  d.fragment = std::move(f);
  return device.create_render_pipeline(d);
}

std::shared_ptr<gpu::Sampler> make_sampler(gpu::Device& device) {
  gpu::SamplerDescriptor d;
  d.label = "video linear";
  d.mag_filter = gpu::FilterMode::Linear;
  d.min_filter = gpu::FilterMode::Linear;
  d.mipmap_filter = gpu::FilterMode::Nearest;
  d.lod_min_clamp = 0;
  d.lod_max_clamp = 32;
  return device.create_sampler(d);
}

bool near_whole(float v) { return std::abs(v - std::round(v)) <= 0.001f; }

std::span<const std::byte> bytes_of(const Block& b) { return std::as_bytes(std::span(&b, 1)); }

}  // namespace

Block block_for(const SurfaceDraw& draw, const Frame& frame, bool mirrored, std::uint32_t tw, std::uint32_t th,
                bool unconverted) {
  Block b;
  b.viewport = {float(tw), float(th), 0, 0};
  b.node = draw.rect;
  b.radii = draw.radii;
  b.clip = draw.clip;
  b.fade = draw.fade;
  const bool turned = frame.orient.turned();
  const std::uint32_t ow = turned ? frame.height : frame.width, oh = turned ? frame.width : frame.height;
  const auto r = rizo_zozod::place::image_rect({draw.rect[0], draw.rect[1], draw.rect[2], draw.rect[3]}, ow, oh,
                                               draw.cover, draw.surface.fit_style());
  b.image = {r.x, r.y, r.width, r.height};
  const float transfer = unconverted ? 2.f : (frame.transfer709 ? 1.f : 0.f);
  b.color = {float(static_cast<std::uint8_t>(frame.kind)), frame.bt709 ? 1.f : 0.f, transfer, draw.opacity};
  const bool exact = std::abs(r.width - float(ow)) <= 0.001f && std::abs(r.height - float(oh)) <= 0.001f &&
                     near_whole(r.x) && near_whole(r.y);
  b.sampling = {exact ? 1.f : 0.f, float(frame.width), float(frame.height), mirrored ? 1.f : 0.f};
  b.orient = {float(frame.orient.a), float(frame.orient.b), float(frame.orient.c), float(frame.orient.d)};
  return b;
}

struct PendingBuild::Inner {
  std::shared_ptr<gpu::Device> device;
  gpu::TextureFormat format{};
  std::shared_ptr<gpu::BindGroupLayout> layout;
  std::mutex mutex;
  std::shared_ptr<gpu::RenderPipeline> pipeline;  // set by the build thread
  bool started = false;
};

struct SurfaceRenderer::Inner {
  std::shared_ptr<gpu::Device> device;
  gpu::TextureFormat format{};
  std::shared_ptr<gpu::RenderPipeline> main;
  std::vector<std::pair<gpu::TextureFormat, std::shared_ptr<gpu::RenderPipeline>>> extra;
  std::optional<std::pair<gpu::TextureFormat, std::shared_ptr<gpu::RenderPipeline>>> plus_lighter;
  std::shared_ptr<gpu::BindGroupLayout> layout;
  std::shared_ptr<gpu::Sampler> sampler;
  std::shared_ptr<Pool> pool;
  std::optional<completion::CompletionWorker> worker;
  std::shared_ptr<QueueHandle> queue;  // set once, at the first timed submit
  std::unordered_map<const State*, std::pair<std::shared_ptr<const Frame>, std::shared_ptr<const Imported>>> cache;
  std::unique_ptr<macos::Importer> importer;
  std::vector<Prepared> prepared;
  std::size_t filled = 0;
  std::vector<std::uint32_t> positions;
  std::optional<veda_staging::Staging> staging;
  bool unconverted = false;
  bool timestamps_written = false;
  std::unique_ptr<Slot> slot;
  Counts counts;

  ~Inner() {
    queue.reset();  // a pending callback can no longer submit, and reports without GPU times
    worker.reset();
  }

  void write(gpu::Queue& q, const std::shared_ptr<gpu::Buffer>& buffer, std::uint64_t offset,
             std::span<const std::byte> bytes) {
    if (staging)
      staging->write_buffer(buffer, offset, bytes);
    else
      q.write_buffer(*buffer, offset, bytes);
  }

  std::expected<std::shared_ptr<const Imported>, std::string> import(gpu::Device& d, gpu::Queue& q,
                                                                     const std::shared_ptr<const Frame>& frame) {
    const auto limit = d.limits().max_texture_dimension_2d;
    if (frame->width > limit || frame->height > limit)
      return std::unexpected("video dimensions exceed this GPU device's texture limit");
    auto made = std::make_shared<Imported>();
    made->source = source_of(*frame);
    if (const auto* held = std::get_if<platform::media::Retained>(&frame->content);
        held && !veda_gpu::metal::raw_device(d)) {
      // Without a Metal device the buffer's planes are host memory: they upload as byte
      // frames do.
      const auto* p0 = platform::media::plane(*held->get(), 0);
      const auto* p1 = platform::media::plane(*held->get(), 1);
      if (!p0 || (frame->kind != FormatKind::Bgra && !p1)) return std::unexpected("NV12 requires two planes and even dimensions");
      if (frame->kind == FormatKind::Bgra) {
        made->plane0 = upload_plane(d, q, frame->width, frame->height, 4, gpu::TextureFormat::Bgra8Unorm, *p0);
        made->plane1 = made->plane0;
      } else {
        made->plane0 = upload_plane(d, q, frame->width, frame->height, 1, gpu::TextureFormat::R8Unorm, *p0);
        made->plane1 = upload_plane(d, q, frame->width / 2, frame->height / 2, 2, gpu::TextureFormat::Rg8Unorm, *p1);
      }
    } else if (held) {
      if (!importer) {
        auto i = macos::Importer::make(device);
        if (!i) return std::unexpected(std::move(i.error()));
        importer = std::move(*i);
      }
      auto planes = importer->import(held->get(), frame->kind != FormatKind::Bgra, frame->width, frame->height);
      if (!planes) return std::unexpected(std::move(planes.error()));
      made->plane0 = std::move(planes->plane0);
      made->plane1 = std::move(planes->plane1);
    } else {
      const auto& bytes = std::get<ByteFrame>(frame->content);
      if (frame->kind == FormatKind::Bgra) {
        made->plane0 = pipeline::frame::upload(d, q, frame->width, frame->height, gpu::TextureFormat::Bgra8Unorm, bytes.plane0);
        made->plane1 = made->plane0;
      } else {
        made->plane0 = pipeline::frame::upload(d, q, frame->width, frame->height, gpu::TextureFormat::R8Unorm, bytes.plane0);
        made->plane1 =
            pipeline::frame::upload(d, q, frame->width / 2, frame->height / 2, gpu::TextureFormat::Rg8Unorm, bytes.plane1);
      }
    }
    ++counts.imports;
    return made;
  }

  std::shared_ptr<gpu::BindGroup> group_for(gpu::Device& d, Prepared& p, const Imported& im) {
    for (auto it = p.cache.begin(); it != p.cache.end(); ++it)
      if (it->imported->plane0 == im.plane0 && it->imported->plane1 == im.plane1) {
        auto g = std::move(it->group);
        p.cache.erase(it);
        return g;
      }
    ++counts.bind_groups;
    return pipeline::frame::bind_group(d, layout, sampler, p.uniform, im.plane0, im.plane1);
  }

  // Textures this entry bound recently that show the same source: a producer cycling a few
  // buffers needs no new import.
  std::shared_ptr<const Imported> recent(const void* source) const {
    if (filled >= prepared.size()) return nullptr;
    const auto& p = prepared[filled];
    if (p.imported && p.imported->source == source) return p.imported;
    for (const auto& c : p.cache)
      if (c.imported->source == source) return c.imported;
    return nullptr;
  }

  const std::shared_ptr<gpu::RenderPipeline>& pipeline_for(gpu::TextureFormat f) const {
    if (f == format) return main;
    for (const auto& [ef, p] : extra)
      if (ef == f) return p;
    base::panic("SurfaceRenderer::add_format first");
  }
};

namespace {

std::unique_ptr<SurfaceRenderer::Inner> make_inner(gpu::Device& device, gpu::TextureFormat format,
                                                   std::shared_ptr<gpu::BindGroupLayout> layout,
                                                   std::shared_ptr<gpu::RenderPipeline> main) {
  auto in = std::make_unique<SurfaceRenderer::Inner>();
  in->device = device.shared_from_this();
  in->format = format;
  in->layout = std::move(layout);
  in->main = std::move(main);
  if (device.features().contains(gpu::Feature::TimestampQuery)) {
    in->pool = std::make_shared<Pool>();
    in->pool->set = device.create_query_set({"video frame timestamps", std::uint32_t(TIMING_SLOTS * 2)});
    for (std::uint32_t i = 0; i < TIMING_SLOTS; ++i) in->pool->free.push_back(std::uint32_t(i * 2));
    std::reverse(in->pool->free.begin(), in->pool->free.end());  // 0 is taken first
  }
  in->worker.emplace(completion::CompletionWorker::spawn(in->device));
  in->sampler = make_sampler(device);
  return in;
}

}  // namespace

SurfaceRenderer::SurfaceRenderer(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}
SurfaceRenderer::~SurfaceRenderer() = default;

std::unique_ptr<SurfaceRenderer> SurfaceRenderer::make(gpu::Device& device, gpu::TextureFormat format) {
  auto layout = make_layout(device);
  auto main = make_pipeline(device, layout, format, false);
  return std::unique_ptr<SurfaceRenderer>(new SurfaceRenderer(make_inner(device, format, std::move(layout), std::move(main))));
}

PendingBuild SurfaceRenderer::build(gpu::Device& device, gpu::TextureFormat format, std::function<void()> waker) {
  auto in = std::make_shared<PendingBuild::Inner>();
  in->device = device.shared_from_this();
  in->format = format;
  in->layout = make_layout(device);
  try {
    std::thread([in, waker = std::move(waker)] {
      pthread_setname_np(pthread_self(), "veda-video-pipe");  // the kernel keeps 15 bytes
      auto p = make_pipeline(*in->device, in->layout, in->format, false);
      {
        std::lock_guard l(in->mutex);
        in->pipeline = std::move(p);
      }
      if (waker) waker();
    }).detach();
    in->started = true;
  } catch (const std::system_error&) {
    in->started = false;  // finish builds it on the spot
  }
  return PendingBuild(std::move(in));
}

std::unique_ptr<SurfaceRenderer> SurfaceRenderer::finish(gpu::Device& device, PendingBuild& pending) {
  auto& in = *pending.inner();
  std::shared_ptr<gpu::RenderPipeline> p;
  if (!in.started) {
    p = make_pipeline(device, in.layout, in.format, false);
  } else {
    std::lock_guard l(in.mutex);
    p = std::move(in.pipeline);
  }
  if (!p) return nullptr;
  return std::unique_ptr<SurfaceRenderer>(new SurfaceRenderer(make_inner(device, in.format, in.layout, std::move(p))));
}

void SurfaceRenderer::set_staging(const veda_staging::Staging* staging) {
  if (staging)
    inner_->staging.emplace(*staging);
  else
    inner_->staging.reset();
}

void SurfaceRenderer::set_unconverted(bool on) { inner_->unconverted = on; }

void SurfaceRenderer::add_format(gpu::Device& device, gpu::TextureFormat format) {
  auto& in = *inner_;
  if (format == in.format) return;
  for (const auto& e : in.extra)
    if (e.first == format) return;
  in.extra.emplace_back(format, make_pipeline(device, in.layout, format, false));
}

void SurfaceRenderer::add_plus_lighter(gpu::Device& device, gpu::TextureFormat format) {
  auto& in = *inner_;
  if (in.plus_lighter && in.plus_lighter->first == format) return;
  in.plus_lighter.emplace(format, make_pipeline(device, in.layout, format, true));
}

void SurfaceRenderer::prepare(gpu::Device& device, gpu::Queue& queue, std::span<const SurfaceDraw> draws,
                              std::uint32_t tw, std::uint32_t th) {
  auto& in = *inner_;
  in.slot.reset();
  in.timestamps_written = false;
  if (in.pool) {
    const bool any_observed = std::any_of(draws.begin(), draws.end(), [](const SurfaceDraw& d) {
      return d.surface.state && d.surface.observed();
    });
    if (any_observed) {
      std::lock_guard l(in.pool->mutex);
      if (!in.pool->free.empty()) {
        const auto index = in.pool->free.back();
        in.pool->free.pop_back();
        in.slot = std::make_unique<Slot>(in.pool, index);
      }
    }
  }
  // Surfaces not drawn this frame lose their imports.
  for (auto it = in.cache.begin(); it != in.cache.end();) {
    const bool drawn = std::any_of(draws.begin(), draws.end(),
                                   [&](const SurfaceDraw& d) { return d.surface.state.get() == it->first; });
    it = drawn ? std::next(it) : in.cache.erase(it);
  }
  in.filled = 0;
  in.positions.clear();
  for (const auto& draw : draws) {
    if (!draw.surface.state) continue;
    const State* key = draw.surface.state.get();
    auto latest = draw.surface.latest_mirrored();
    if (!latest) {
      in.cache.erase(key);
      continue;
    }
    if (!(draw.rect[2] > 0) || !(draw.rect[3] > 0)) continue;
    auto& [frame, mirrored] = *latest;
    std::shared_ptr<const Imported> imported;
    if (auto it = in.cache.find(key); it != in.cache.end() && it->second.first == frame) {
      imported = it->second.second;
    } else if (auto seen = in.recent(source_of(*frame))) {
      imported = std::move(seen);
      draw.surface.set_error(std::nullopt);
      in.cache[key] = {frame, imported};
    } else {
      auto made = in.import(device, queue, frame);
      if (!made) {
        draw.surface.set_error(std::move(made.error()));
        in.cache.erase(key);
        continue;
      }
      draw.surface.set_error(std::nullopt);
      imported = std::move(*made);
      in.cache[key] = {frame, imported};
    }
    const Block block = block_for(draw, *frame, mirrored, tw, th, in.unconverted);
    if (in.filled == in.prepared.size()) {
      Prepared p;
      gpu::BufferDescriptor bd;
      bd.label = "video node";
      bd.size = BLOCK_BYTES;
      bd.usage = gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST;
      bd.mapped_at_creation = true;
      p.uniform = device.create_buffer(bd);
      auto mapped = p.uniform->get_mapped_range(0, BLOCK_BYTES);
      if (mapped.size() == BLOCK_BYTES) std::memcpy(mapped.data(), &block, BLOCK_BYTES);
      p.uniform->unmap();
      ++in.counts.bind_groups;
      p.group = pipeline::frame::bind_group(device, in.layout, in.sampler, p.uniform, imported->plane0, imported->plane1);
      p.imported = imported;
      in.prepared.push_back(std::move(p));
    } else {
      auto& p = in.prepared[in.filled];
      // The buffer already holds an unchanged block.
      if (std::memcmp(&p.block, &block, BLOCK_BYTES) != 0) in.write(queue, p.uniform, 0, bytes_of(block));
      if (p.imported->plane0 != imported->plane0 || p.imported->plane1 != imported->plane1) {
        auto group = in.group_for(device, p, *imported);
        p.cache.push_back({std::move(p.imported), std::move(p.group)});
        if (p.cache.size() > BIND_GROUP_CACHE) p.cache.pop_front();
        p.group = std::move(group);
      }
      p.imported = imported;
    }
    auto& p = in.prepared[in.filled];
    p.surface = draw.surface;
    p.frame = frame;
    p.position = draw.position;
    p.drawn = false;
    p.block = block;
    in.positions.push_back(draw.position);
    ++in.filled;
  }
  in.prepared.resize(in.filled);
  if (in.importer) in.importer->flush();
}

std::span<const std::uint32_t> SurfaceRenderer::positions() const { return inner_->positions; }

void SurfaceRenderer::target(gpu::Queue& queue, std::uint32_t index, std::array<float, 4> area) {
  auto& in = *inner_;
  if (index >= in.filled) return;
  auto& p = in.prepared[index];
  p.block.viewport = {area[2], area[3], area[0], area[1]};
  in.write(queue, p.uniform, 0, std::as_bytes(std::span(p.block.viewport)));
}

std::optional<gpu::PassTimestampWrites> SurfaceRenderer::timestamp_writes() {
  auto& in = *inner_;
  if (in.filled == 0 || !in.slot) return std::nullopt;
  in.timestamps_written = true;
  return gpu::PassTimestampWrites{in.pool->set, in.slot->index, in.slot->index + 1};
}

void SurfaceRenderer::draw_main(gpu::RenderPass& pass, std::uint32_t index, gpu::TextureFormat format) {
  auto& in = *inner_;
  if (index >= in.filled) return;
  auto& p = in.prepared[index];
  p.drawn = true;
  pass.set_pipeline(in.pipeline_for(format));
  pass.set_bind_group(0, p.group);
  pass.draw(4, 1, 0, 0);
}

void SurfaceRenderer::draw_isolated(gpu::RenderPass& pass, std::uint32_t index, gpu::TextureFormat format,
                                    bool plus_lighter) {
  auto& in = *inner_;
  if (!plus_lighter) return draw_main(pass, index, format);
  if (!in.plus_lighter || in.plus_lighter->first != format) base::panic("prepared dissolve surface");
  if (index >= in.filled) return;
  auto& p = in.prepared[index];
  p.drawn = true;
  pass.set_pipeline(in.plus_lighter->second);
  pass.set_bind_group(0, p.group);
  pass.draw(4, 1, 0, 0);
}

void SurfaceRenderer::submit(gpu::Queue& queue, std::shared_ptr<gpu::CommandEncoder> encoder) {
  auto& in = *inner_;
  const auto now = Clock::now();
  auto timings = std::make_shared<std::vector<Reported>>();
  for (std::size_t i = 0; i < in.filled; ++i) {
    auto& p = in.prepared[i];
    if (!p.drawn) continue;
    FrameTiming t;
    t.submitted = now;
    t.token = p.frame->token;
    p.surface.report(t);
    timings->push_back({p.surface, t});
  }
  if (timings->empty()) {
    queue.submit({encoder->finish()});
    return;
  }
  auto wake = in.worker->waker();
  if (in.slot && in.timestamps_written) {
    gpu::BufferDescriptor td{"video timestamps", 16, gpu::buffer_usage::QUERY_RESOLVE | gpu::buffer_usage::COPY_SRC, false};
    gpu::BufferDescriptor rd{"video timestamp readback", 16, gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST, false};
    auto stamps = in.device->create_buffer(td);
    auto readback = in.device->create_buffer(rd);
    const double period = double(queue.timestamp_period()) * 1e-9;
    if (!in.queue) in.queue = std::make_shared<QueueHandle>(QueueHandle{in.device->queue()});
    std::shared_ptr<Slot> slot(std::move(in.slot));
    std::weak_ptr<QueueHandle> weak = in.queue;
    encoder->on_submitted_work_done([timings, slot, device = in.device, stamps, readback, period, weak,
                                     wake](const gpu::CallbackResult&) mutable {
      const auto completed = Clock::now();
      auto handle = weak.lock();
      if (!handle) {
        report_all(*timings, completed, std::nullopt, std::nullopt);
        return;
      }
      auto enc = device->create_command_encoder({"video timestamps"});
      enc->resolve_query_set(slot->pool->set, slot->index, 2, stamps, 0);
      enc->copy_buffer_to_buffer(stamps, 0, readback, 0, 16);
      enc->map_buffer_on_submit(readback, gpu::MapMode::Read, 0, 16,
                                [timings, slot, readback, period, completed](const gpu::CallbackResult& r) mutable {
                                  std::optional<double> start, end;
                                  if (r.ok()) {
                                    auto bytes = readback->get_mapped_range(0, 16);
                                    if (bytes.size() == 16) {
                                      std::uint64_t ticks[2];
                                      std::memcpy(ticks, bytes.data(), 16);
                                      if (ticks[1] >= ticks[0] && ticks[1] != 0) {
                                        start = double(ticks[0]) * period;
                                        end = double(ticks[1]) * period;
                                      }
                                    }
                                    readback->unmap();
                                  }
                                  report_all(*timings, completed, start, end);
                                  slot.reset();
                                });
      handle->queue->submit({enc->finish()});
      wake.wake();
    });
  } else {
    encoder->on_submitted_work_done([timings](const gpu::CallbackResult&) {
      report_all(*timings, Clock::now(), std::nullopt, std::nullopt);
    });
  }
  queue.submit({encoder->finish()});
  wake.wake();
}

Counts SurfaceRenderer::counts() const {
  auto c = inner_->counts;
  c.prepared = inner_->filled;
  c.cached = inner_->cache.size();
  if (inner_->pool) {
    std::lock_guard l(inner_->pool->mutex);
    c.free_slots = inner_->pool->free.size();
  }
  return c;
}

Block SurfaceRenderer::block(std::uint32_t index) const {
  return index < inner_->filled ? inner_->prepared[index].block : Block{};
}

}  // namespace veda_media::native_surface::pipeline
