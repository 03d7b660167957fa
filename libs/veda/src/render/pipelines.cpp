// Construction of a renderer and its pipelines, formats, features and bind groups.
#include <veda/render/renderer.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>
#include <thread>

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include <base/panic.hpp>
#include <gpu/device.hpp>
#include <platform/process.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/atlas/render_mode.hpp>
#include <veda/render/backdrop_blur.hpp>
#include <veda/render/kept.hpp>
#include <veda/render/layer_blur.hpp>
#include <veda/render/layers.hpp>
#include <veda/render/metallib.hpp>
#include <veda/render/shader_text.hpp>
#include <veda/render/shaders.hpp>

#include "render/uber_kept.hpp"


namespace veda::render {

namespace {

std::atomic<std::uint64_t> next_device_key{1};

std::shared_ptr<gpu::BindGroupLayout> build_group_layout(gpu::Device& device, bool outlines) {
  using namespace gpu;
  BindGroupLayoutDescriptor d;
  d.label = outlines ? "uber outlines" : "uber";
  const std::uint32_t both = shader_stage::VERTEX | shader_stage::FRAGMENT;
  d.entries.push_back({0, both, BindingType::UniformBuffer});
  BindGroupLayoutEntry tex{1, shader_stage::FRAGMENT, BindingType::Texture};
  tex.sample_type = TextureSampleType::UnfilterableFloat;
  d.entries.push_back(tex);
  tex.binding = 2;
  d.entries.push_back(tex);
  d.entries.push_back({3, both, BindingType::UniformBuffer});
  if (outlines) {
    tex.binding = 4;
    tex.sample_type = TextureSampleType::Uint;
    d.entries.push_back(tex);
  }
  return device.create_bind_group_layout(d);
}

std::shared_ptr<gpu::PipelineLayout> build_pipeline_layout(
    gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& group, bool outlines) {
  gpu::PipelineLayoutDescriptor d;
  d.label = outlines ? "uber outlines" : "uber";
  d.bind_group_layouts = {group};
  return device.create_pipeline_layout(d);
}

std::shared_ptr<gpu::Texture> make_texture(gpu::Device& device, const char* label,
                                           std::uint32_t width, std::uint32_t height,
                                           gpu::TextureFormat format, std::uint32_t usage) {
  gpu::TextureDescriptor d;
  d.label = label;
  d.width = width;
  d.height = height;
  d.format = format;
  d.usage = usage;
  return device.create_texture(d);
}

// The device store's name of pinned pipeline `i` of a family and format.
std::string pinned_key(std::size_t i, std::string_view family, gpu::TextureFormat format) {
  return fmt::format("{} {} {}", shaders::pinned(i).name, family, static_cast<int>(format));
}

// Whether the device's store holds a pinned pipeline of the format: a renderer that drew with
// those let the uber pipeline go at a rest, and a new one builds it only for a record that needs it.
bool pinned_kept(const gpu::Device& device, std::string_view family, gpu::TextureFormat format) {
  for (std::size_t i = 0; i < shaders::PINNED_COUNT; ++i)
    if (kept::find(device, pinned_key(i, family, format))) return true;
  return false;
}

// Whether a renderer's added formats hold `format` (its uber pipeline may have gone at a rest).
template <class Added>
bool has_format(const Added& added, gpu::TextureFormat format) {
  return std::any_of(added.begin(), added.end(), [&](const auto& f) { return f.format == format; });
}

}  // namespace

// Every renderer on a device binds the same layouts, so that the pipelines kept for the
// device suit each of them.
std::shared_ptr<gpu::BindGroupLayout> uber_group_layout(gpu::Device& device, bool outlines) {
  return kept::get<gpu::BindGroupLayout>(device, outlines ? "group outlines" : "group classic",
                                         [&] { return build_group_layout(device, outlines); });
}

// The springs text binds the spring properties as group 1.
std::shared_ptr<gpu::BindGroupLayout> springs_group_layout(gpu::Device& device) {
  return kept::get<gpu::BindGroupLayout>(device, "group springs",
                                         [&] { return veda_gpu::springs::Bindings::layout(device); });
}

std::shared_ptr<gpu::PipelineLayout> springs_pipeline_layout(gpu::Device& device) {
  return kept::get<gpu::PipelineLayout>(device, "layout springs", [&] {
    gpu::PipelineLayoutDescriptor d;
    d.label = "uber springs";
    d.bind_group_layouts = {uber_group_layout(device, false), springs_group_layout(device)};
    return device.create_pipeline_layout(d);
  });
}

std::shared_ptr<gpu::PipelineLayout> uber_pipeline_layout(gpu::Device& device, bool outlines) {
  return kept::get<gpu::PipelineLayout>(device, outlines ? "layout outlines" : "layout classic", [&] {
    return build_pipeline_layout(device, uber_group_layout(device, outlines), outlines);
  });
}

std::string uber_key(std::string_view family, gpu::TextureFormat format, variant::Blend blend,
                     std::string_view entry) {
  return fmt::format("uber {} {} {} {}", family, static_cast<int>(format), static_cast<int>(blend), entry);
}

std::unique_ptr<Renderer> Renderer::new_classic(std::shared_ptr<gpu::Device> device,
                                                gpu::TextureFormat format) {
  return create_warm(std::move(device), format);
}

std::unique_ptr<Renderer> Renderer::create_warm(std::shared_ptr<gpu::Device> device,
                                                gpu::TextureFormat format, std::optional<Springs> springs,
                                                Ubers ubers) {
  using namespace gpu;
  std::unique_ptr<Renderer> r(new Renderer());
  r->device_ = device;
  r->cpu_adapter_ = device->adapter_info().device_type == DeviceType::Cpu;
  r->queue_ = device->queue();
  r->format_ = format;
  r->srgb_blend_ = !is_srgb(format);
  r->surface_factory_ = surfaces::media();
  r->uniform_alignment_ = std::max<std::uint64_t>(device->limits().min_uniform_buffer_offset_alignment, 32);
  BufferDescriptor ud;
  ud.label = "globals";
  ud.size = r->uniform_alignment_ + 16;
  ud.usage = buffer_usage::UNIFORM | buffer_usage::COPY_DST;
  r->uniform_ = device->create_buffer(ud);
  const auto sampled = texture_usage::TEXTURE_BINDING | texture_usage::COPY_DST;
  r->image_placeholder_ = make_texture(*device, "image atlas", 1, 1, TextureFormat::Rgba8UnormSrgb, sampled);
  r->atlas_ = make_texture(*device, "glyph atlas", 2048, 256, TextureFormat::R8Unorm, sampled);
  // Glyph masks are rasterized for the blending this device can do.
  if (!device->features().contains(Feature::DualSourceBlending))
    rivi_rodu::raster::support::note_dual_source(false);
  r->group_layout_ = uber_group_layout(*device, false);
  r->pipeline_layout_ = uber_pipeline_layout(*device, false);
  if (springs) {
    // No precompiled program: the springs text compiles with the renderer.
    r->family_ = "springs";
    r->vertex_entry_ = std::string(shaders::SPRINGS_ENTRY);
    r->pipeline_layout_ = springs_pipeline_layout(*device);
    r->springs_ = veda_gpu::springs::Bindings::make(*device, springs_group_layout(*device), springs->nodes, springs->ids);
    r->module_ = kept::get<gpu::ShaderModule>(*device, "module springs",
                                              [&] { return device->create_shader_module(shaders::springs_module("uber")); });
    r->main_ = r->make_uber(*device, format, variant::Blend::Premultiplied, r->vertex_entry_);
  }
  const auto key = uber_key(r->family_, format, variant::Blend::Premultiplied, r->vertex_entry_);
  if (!springs) {
    r->module_ = std::static_pointer_cast<gpu::ShaderModule>(kept::find(*device, "module classic"));
    r->main_ = std::static_pointer_cast<gpu::RenderPipeline>(kept::find(*device, key));
  }
  r->ubers_when_needed_ = ubers == Ubers::WhenNeeded && !springs;
  if (r->ubers_when_needed_ && !r->module_) {
    // The module alone: on a software rasterizer the pipeline is the costly part.
    if (auto module = metallib::uber_module_alone(*device); module && module->is_valid())
      r->module_ = std::static_pointer_cast<gpu::ShaderModule>(kept::keep(*device, "module classic", module));
    else
      r->ubers_when_needed_ = false;
  }
  if (!springs && (!r->module_ || (!r->main_ && !r->ubers_when_needed_ && !pinned_kept(*device, r->family_, format)))) {
    variant::Parts parts{r->pipeline_layout_, r->vertex_entry_, format, variant::Blend::Premultiplied, "uber"};
    auto made = metallib::uber_shader_and_pipeline(*device, parts);
    r->module_ = std::move(made.module);
    r->main_ = std::move(made.pipeline);
    if (r->module_ && r->module_->is_valid() && r->main_ && r->main_->is_valid()) {
      r->module_ = std::static_pointer_cast<gpu::ShaderModule>(kept::keep(*device, "module classic", r->module_));
      r->main_ = std::static_pointer_cast<gpu::RenderPipeline>(kept::keep(*device, key, r->main_));
    }
  }
  r->base_group_ = r->bind_group(*device, r->group_layout_, r->uniform_, nullptr, r->atlas_,
                                 r->image_placeholder_, nullptr);
  r->instances_.emplace(*device, "instances", buffer_usage::VERTEX | buffer_usage::COPY_DST,
                        sizeof(instance::Instance), 256, 0);
  r->layers_ = std::make_unique<layers::Layers>();
  r->device_key_ = next_device_key.fetch_add(1, std::memory_order_relaxed);
  return r;
}

Renderer::~Renderer() { cancel_pin_jobs(); }

std::shared_ptr<gpu::RenderPipeline> Renderer::make_uber(gpu::Device& device,
                                                         gpu::TextureFormat format,
                                                         variant::Blend blend,
                                                         const std::string& entry) const {
  return kept::get<gpu::RenderPipeline>(device, uber_key(family_, format, blend, entry), [&] {
    variant::Parts parts{pipeline_layout_, entry, format, blend, "uber"};
    return device.create_render_pipeline(variant::uber_descriptor(module_, parts));
  });
}

// None yet for a renderer that builds its uber pipelines when first needed (`uber_for`).
std::shared_ptr<gpu::RenderPipeline> Renderer::uber_unless_needed_later(gpu::Device& device, gpu::TextureFormat format,
                                                                       const std::string& entry) const {
  if (ubers_when_needed_) return nullptr;
  return make_uber(device, format, variant::Blend::Premultiplied, entry);
}

std::vector<gpu::TextureFormat> Renderer::added_formats() const {
  std::vector<gpu::TextureFormat> out;
  for (const auto& f : added_) out.push_back(f.format);
  return out;
}

std::shared_ptr<gpu::RenderPipeline> Renderer::pipeline_for(gpu::TextureFormat format) const {
  if (format == format_) return main_;
  for (const auto& f : added_)
    if (f.format == format) return f.pipeline;
  return nullptr;
}

void Renderer::follow_ups(gpu::Device& device, gpu::TextureFormat format) {
  // Layer composites and backdrop copies come with layers and the backdrop blur.
  if (surface_renderer_) {
    surface_renderer_->set_srgb_blend(srgb_blend_);
    surface_renderer_->add_format(device, format);
  }
}

void Renderer::set_format(gpu::Device& device, gpu::TextureFormat format) {
  if (format == format_) return;
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  auto it = std::find_if(added_.begin(), added_.end(), [&](const Formatted& f) { return f.format == format; });
  if (it != added_.end()) {
    pipeline = it->pipeline;
    added_.erase(it);
  } else {
    pipeline = uber_unless_needed_later(device, format, vertex_entry_);
  }
  added_.push_back({format_, main_});
  format_ = format;
  main_ = std::move(pipeline);
  lcd_ = Lcd::NotStarted;
  lcd_channel_.reset();
  lcd_pipeline_.reset();
  start_pinned();
  srgb_blend_ = !gpu::is_srgb(format);
  follow_ups(device, format);
}

void Renderer::add_format(gpu::Device& device, gpu::TextureFormat format) {
  if (format == format_ || has_format(added_, format)) return;
  added_.push_back({format, uber_unless_needed_later(device, format, vertex_entry_)});
  follow_ups(device, format);
}

void Renderer::build_feature(gpu::Device& device, std::uint32_t feature) {
  switch (feature) {
    case 0:
      if (format_ != gpu::TextureFormat::Rgba16Float && !has_format(added_, gpu::TextureFormat::Rgba16Float))
        added_.push_back({gpu::TextureFormat::Rgba16Float,
                          uber_unless_needed_later(device, gpu::TextureFormat::Rgba16Float, vertex_entry_)});
      break;
    case 1:
      plus_lighter_ = {make_uber(device, gpu::TextureFormat::Rgba16Float, variant::Blend::Additive, vertex_entry_),
                       make_uber(device, gpu::TextureFormat::Rgba16Float, variant::Blend::Additive, "vs")};
      break;
    default:
      layers_->blur = layer_blur::Pipeline::make(device);
      layer_blur_ = true;
      break;
  }
}

std::shared_ptr<gpu::BindGroup> Renderer::bind_group(
    gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout,
    const std::shared_ptr<gpu::Buffer>& uniform, const std::shared_ptr<gpu::Texture>& outlines,
    const std::shared_ptr<gpu::Texture>& atlas, const std::shared_ptr<gpu::Texture>& image,
    const std::shared_ptr<gpu::Buffer>& projection) {
  gpu::BindGroupDescriptor d;
  d.label = "uber";
  d.layout = layout;
  d.entries.push_back({0, uniform, 0, 32, nullptr, nullptr});
  d.entries.push_back({1, nullptr, 0, 0, atlas->create_view({}), nullptr});
  d.entries.push_back({2, nullptr, 0, 0, image->create_view({}), nullptr});
  if (projection)
    d.entries.push_back({3, projection, 0, 16, nullptr, nullptr});
  else
    d.entries.push_back({3, uniform, uniform_alignment_, 16, nullptr, nullptr});
  if (outlines) d.entries.push_back({4, nullptr, 0, 0, outlines->create_view({}), nullptr});
  return device.create_bind_group(d);
}

void Renderer::rebind_all(gpu::Device& device) {
  const bool outlines = outline_.state == variant::Uber::State::Built;
  const auto& outline_tex = outlines ? uploads_.outlines : nullptr;
  const auto& slots = uploads_.image_slots;
  const auto& image0 = !slots.empty() && slots[0] ? slots[0]->texture : image_placeholder_;
  base_group_ = bind_group(device, group_layout_, uniform_, outline_tex, atlas_, image0, nullptr);
  for (auto& page : uploads_.pages)
    page.group = bind_group(device, group_layout_, uniform_, outline_tex, page.texture, page.texture, nullptr);
  uploads_.page0 = atlas_;
  for (auto& slot : uploads_.image_slots)
    if (slot) slot->group = bind_group(device, group_layout_, uniform_, outline_tex, atlas_, slot->texture, nullptr);
  // The fill pass reads the outline texture too, which may have been replaced.
  if (outlines && uploads_.fill_pass)
    uploads_.fill_pass->group = bind_group(device, group_layout_, uniform_, outline_tex, image_placeholder_,
                                           image_placeholder_, uploads_.fill_pass->projection);
  // Layer targets record this generation and rebuild their groups from it.
  ++bind_generation_;
}

class Renderer::FeatureHooks : public breaker::Feature {
 public:
  explicit FeatureHooks(Renderer& r) : r_(r) {}
  void build_feature(gpu::Device& device, std::size_t index) override {
    r_.build_feature(device, static_cast<std::uint32_t>(index));
  }
  void drop_feature(std::size_t index, bool /*failed*/) override {
    r_.drop_feature(static_cast<std::uint32_t>(index));
  }

 private:
  Renderer& r_;
};

void Renderer::run_breaker(gpu::Device& device, std::size_t index, const breaker::Event& event) {
  if (index >= breaker::COUNT) base::panic("no such pipeline breaker");
  FeatureHooks hooks(*this);
  breakers_.run(device, index, event, hooks);
}

void Renderer::start_pinned() {
  pinned_installed_ = true;
  cancel_pin_jobs();
  pinned_.clear();
}

void Renderer::build_pinned() {
  static_assert(shaders::PINNED_COUNT <= PIN_SLOTS);
  std::vector<gpu::TextureFormat> formats{format_};
  for (const auto& f : added_) formats.push_back(f.format);
  for (const auto format : formats)
    for (std::size_t i = 0; i < shaders::PINNED_COUNT; ++i) pinned_for(format, i, true);
}

void Renderer::warm(bool layers, std::span<const std::size_t> pins, std::span<const std::size_t> layer_pins,
                    bool now) {
  if (!device_) return;
  std::vector<std::pair<gpu::TextureFormat, std::span<const std::size_t>>> formats{{format_, pins}};
  if (layers) {
    add_format(*device_, gpu::TextureFormat::Rgba16Float);
    formats.emplace_back(gpu::TextureFormat::Rgba16Float, layer_pins.empty() ? pins : layer_pins);
  }
  // Installed here, so the first frame's install does not cancel what this starts.
  if (!pinned_installed_) start_pinned();
  warming_ = true;
  for (const auto& [format, wanted] : formats)
    for (const std::size_t pin : wanted)
      if (pin < shaders::PINNED_COUNT) (void)pinned_for(format, pin, now);
  warming_ = false;
}

std::shared_ptr<gpu::RenderPipeline> Renderer::pinned_pipeline(std::size_t pin) const {
  return pinned_pipeline(format_, pin);
}

std::shared_ptr<gpu::RenderPipeline> Renderer::pinned_pipeline(gpu::TextureFormat format, std::size_t pin) const {
  for (const auto& p : pinned_)
    if (p.format == format) return p.pipelines[pin];
  return nullptr;
}

// Shared by a renderer and its jobs. A job holds no GPU object once it has ended, so none is
// ever let go on the shader thread after the renderer and its device have gone.
struct Renderer::PinJobs {
  std::mutex mutex;
  std::condition_variable idle;
  bool cancelled = false;
  int running = 0;
  std::array<std::shared_ptr<gpu::RenderPipeline>, PIN_SLOTS> done{};

  // Jobs not started never start; waits for the one that runs; answers what was made.
  std::array<std::shared_ptr<gpu::RenderPipeline>, PIN_SLOTS> cancel() {
    std::unique_lock lock(mutex);
    cancelled = true;
    idle.wait(lock, [&] { return running == 0; });
    return std::exchange(done, {});
  }
};

void Renderer::cancel_pin_jobs() {
  for (auto& set : pinned_)
    if (set.jobs) (void)set.jobs->cancel();
}

void Renderer::drop_feature(std::uint32_t feature) {
  switch (feature) {
    case 0:
      std::erase_if(added_, [](const Formatted& f) { return f.format == gpu::TextureFormat::Rgba16Float; });
      layers_->composites.clear();
      // Pinned pipelines drawn into layer targets are uber pipelines of the layer format too.
      std::erase_if(pinned_, [](Pinned& p) {
        if (p.format != gpu::TextureFormat::Rgba16Float) return false;
        if (p.jobs) (void)p.jobs->cancel();
        return true;
      });
      break;
    case 1:
      plus_lighter_ = {};
      break;
    default:
      layers_->blur.reset();
      // Scratches were built for the dropped pipeline's layout.
      for (auto* pool : {&layers_->pools.slots, &layers_->pools.retained, &layers_->pools.spare})
        for (auto& t : *pool)
          if (t) t->scratch.reset();
      layer_blur_ = false;
      break;
  }
}

// A page that used layers, blurs, plus-lighter or kinds of its own leaves their pipelines
// behind (tens of MB of compiled code on a software rasterizer) for as long as the window
// lives. At rest what the current content does not draw with goes; a later use builds it
// again (the pipeline cache spares the shader compile, not the driver's code generation).
bool Renderer::let_go_unused_features() {
  if (!device_) return false;
  bool any = false;
  bool gone[breaker::COUNT] = {};
  for (std::size_t b = 0; b < breaker::COUNT; ++b)
    if (!wanted_[b] && breakers_.state(b) == breaker::State::Passed) {
      run_breaker(*device_, b, breaker::Reset{});
      gone[b] = any = true;
    }
  if (!needs_backdrop_) backdrop_blur_.reset();
  // The device's store keeps what the feature made for the next renderer; what no other
  // renderer draws with goes with it.
  constexpr auto layer = gpu::TextureFormat::Rgba16Float;
  for (const std::string_view family : {"classic", "outlines"})
    for (const std::string_view entry : {std::string_view(vertex_entry_), std::string_view("vs")}) {
      if (gone[breaker::OFFSCREEN_LAYERS])
        (void)kept::release(*device_, uber_key(family, layer, variant::Blend::Premultiplied, entry));
      if (gone[breaker::PLUS_LIGHTER])
        (void)kept::release(*device_, uber_key(family, layer, variant::Blend::Additive, entry));
    }
  // Pinned pipelines only speed up runs and are made off the frame path: those the last whole
  // frame did not draw with go, and a run that needs one again draws with the uber pipeline
  // until the shader thread has made it anew. One the window came back to after letting it go
  // (a settings pane's transition into a group texture, at every pane change) stays.
  for (auto& set : pinned_)
    for (std::size_t i = 0; i < set.pipelines.size(); ++i) {
      if (set.drawn[i] || !set.pipelines[i] || set.kept[i]) continue;
      set.pipelines[i].reset();
      any = true;
      set.tried[i] = false;
      set.let_go[i] = true;
      if (set.jobs) {
        std::lock_guard lock(set.jobs->mutex);
        set.jobs->done[i].reset();
      }
    }
  // Those, and those of a shader no longer in force (the outline variant replaced the classic
  // one), the store holds alone: they leave it too.
  std::vector<gpu::TextureFormat> formats{format_, layer};
  for (const auto& f : added_) formats.push_back(f.format);
  for (const std::string_view family : {"classic", "outlines"})
    for (const auto format : formats)
      for (std::size_t i = 0; i < shaders::PINNED_COUNT; ++i)
        (void)kept::release(*device_, pinned_key(i, family, format));
  return let_go_unused_ubers() || any;
}

// Once every run and composite since the last rest drew with a pinned pipeline, the uber
// pipeline of that format only waits for a kind without one; on a software rasterizer it holds
// the most of any (the whole text's state and code). It goes, and a frame that needs it builds
// it again and keeps it from then on.
bool Renderer::let_go_unused_ubers() {
  const auto drawn = std::exchange(uber_drawn_, {});
  const auto pinned = std::exchange(pinned_drawn_, {});
  if (!device_ || vertex_entry_ != "vs") return false;
  bool any = false;
  // Frames since the rest must have drawn with pinned pipelines: none at all proves nothing.
  const auto unused = [&](gpu::TextureFormat f) {
    return std::find(pinned.begin(), pinned.end(), f) != pinned.end() &&
           std::find(drawn.begin(), drawn.end(), f) == drawn.end() &&
           std::find(uber_kept_.begin(), uber_kept_.end(), f) == uber_kept_.end();
  };
  const auto let_go = [&](gpu::TextureFormat f, std::shared_ptr<gpu::RenderPipeline>& slot) {
    if (!slot || !unused(f)) return;
    slot.reset();
    for (auto& [cf, p] : layers_->composites)
      if (cf == f) p.reset();
    (void)kept::release(*device_, uber_key(family_, f, variant::Blend::Premultiplied, vertex_entry_));
    any = true;
  };
  let_go(format_, main_);
  for (auto& f : added_) let_go(f.format, f.pipeline);
  return any;
}

void Renderer::note_format(std::vector<gpu::TextureFormat>& formats, gpu::TextureFormat format) {
  if (std::find(formats.begin(), formats.end(), format) == formats.end()) formats.push_back(format);
}

const std::shared_ptr<gpu::RenderPipeline>& Renderer::uber_for(gpu::TextureFormat format) {
  std::shared_ptr<gpu::RenderPipeline>* slot = format == format_ ? &main_ : nullptr;
  for (auto& f : added_)
    if (!slot && f.format == format) slot = &f.pipeline;
  if (!slot) base::panic("Renderer::add_format first");
  note_format(uber_drawn_, format);
  if (!*slot && device_) {
    *slot = make_uber(*device_, format, variant::Blend::Premultiplied, vertex_entry_);
    ++ubers_rebuilt_;
    // The compile on this thread brought the driver's compiler code back; as after the shader
    // thread's, it goes until the next one.
    ::platform::process::release_code_pages();
    note_format(uber_kept_, format);
    if (vertex_entry_ == "vs")
      for (auto& [cf, p] : layers_->composites)
        if (cf == format && !p) p = *slot;
  }
  return *slot;
}

namespace {

// One thread compiles every pinned pipeline of the program, one after another: on two cores a
// thread per window would only take turns with the frames.
class ShaderThread {
 public:
  void post(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (stopped_) {
      lock.unlock();
      job();
      return;
    }
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        lock.unlock();
        job();
        return;
      }
      // Joined before the leak checker runs at exit: a thread still parked in the driver's
      // code then has thread-local state the checker cannot walk.
      static const struct JoinAtExit {
        ~JoinAtExit() { shader_thread().stop(); }
      } join_at_exit;
    }
    jobs_.push_back(std::move(job));
    wake_.notify_one();
  }

  // Drops the jobs not started (their runs keep the uber pipeline) and waits for the one
  // running; later jobs run on their caller's thread.
  void stop() {
    std::unique_lock lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    auto dropped = std::exchange(jobs_, {});
    wake_.notify_one();
    lock.unlock();
    dropped.clear();
    if (thread_.joinable()) thread_.join();
  }

  static ShaderThread& shader_thread() {
    static auto* thread = new ShaderThread();  // never destroyed: a late post may still come
    return *thread;
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "veda-pin-shader");
    // Below the frames: on two cores a compile would otherwise delay the frame it speeds up.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !jobs_.empty() || stopped_; });
      if (stopped_) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // No pipeline: its runs keep drawing with the uber pipeline.
      }
      job = nullptr;
      lock.lock();
      // A compiler's scratch stays with this thread's heap unless given back, and its code
      // (on a software rasterizer the whole of LLVM) stays resident until the next compile.
      if (jobs_.empty()) {
        malloc_trim(0);
        ::platform::process::release_code_pages();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::thread thread_;
  bool stopped_ = false;
};

ShaderThread& shader_thread() { return ShaderThread::shader_thread(); }

}  // namespace

const std::shared_ptr<gpu::RenderPipeline>& Renderer::pinned_for(gpu::TextureFormat format, std::size_t i, bool now) {
  auto set = std::find_if(pinned_.begin(), pinned_.end(), [&](const Pinned& p) { return p.format == format; });
  if (set == pinned_.end()) set = pinned_.insert(pinned_.end(), Pinned{format, {}, {}, {}, {}, {}, nullptr});
  if (!now && !warming_) set->drawn[i] = true;
  auto& made = set->pipelines[i];
  if (made) return made;
  if (set->tried[i] && set->jobs) {
    std::lock_guard lock(set->jobs->mutex);
    made = set->jobs->done[i];
  }
  if (made || (set->tried[i] && !now)) return made;
  set->tried[i] = true;
  if (set->let_go[i]) set->kept[i] = true;
  const bool layer = i == shaders::LAYER_PIN || i == shaders::LAYER_PIN + 1;
  const bool bordered = i == shaders::BOX_BORDERED_PIN;
  const auto pin = layer      ? shader_text::Pin::Layer
                   : bordered ? shader_text::Pin::Box
                              : shader_text::PINS[i % std::size(shader_text::PINS)];
  const bool any = layer ? i > shaders::LAYER_PIN : !bordered && i >= std::size(shader_text::PINS);
  // Pinned texts come from the classic text and its entries; outline glyphs draw only with
  // the outline text.
  if (!device_ || vertex_entry_ != "vs" || (pin == shader_text::Pin::Glyph && family_ != "classic")) return made;
  const auto key = pinned_key(i, family_, format);
  if (auto kept_pipeline = kept::find(*device_, key)) {
    made = std::static_pointer_cast<gpu::RenderPipeline>(std::move(kept_pipeline));
    return made;
  }
  if (!now && !warming_ && frames_prepared_ <= pin_after_ && pixels_prepared_ < PIN_AFTER_PIXELS) {
    set->tried[i] = false;  // asked again by a later frame
    return made;
  }
  if (!set->jobs) set->jobs = std::make_shared<PinJobs>();
  // The job holds what it needs, not the renderer, which may be gone when it runs.
  std::function<void()> job = [jobs = set->jobs, weak_device = std::weak_ptr(device_),
                               weak_layout = std::weak_ptr(pipeline_layout_), key, format, i,
                               label = fmt::format("uber {}{}", shader_text::pin_name(pin),
                                                   any ? " any" : bordered ? " bordered" : "")] {
    {
      std::lock_guard lock(jobs->mutex);
      if (jobs->cancelled) return;
      ++jobs->running;
    }
    {
      auto device = weak_device.lock();
      auto layout = weak_layout.lock();
      std::shared_ptr<gpu::RenderPipeline> pipeline;
      if (device && layout)
        pipeline = kept::get<gpu::RenderPipeline>(*device, key, [&] {
          const auto& program = shaders::pinned(i);
          auto module = device->create_shader_module(shaders::module(program, std::string(program.name)));
          variant::Parts parts{layout, "vs", format, variant::Blend::Premultiplied, label};
          return device->create_render_pipeline(variant::uber_descriptor(module, parts));
        });
      std::lock_guard lock(jobs->mutex);
      if (pipeline && pipeline->is_valid() && !jobs->cancelled) jobs->done[i] = std::move(pipeline);
    }
    std::lock_guard lock(jobs->mutex);
    --jobs->running;
    jobs->idle.notify_all();
  };
  if (now)
    job();
  else if (pin_spawn_)
    pin_spawn_(std::move(job));
  else
    shader_thread().post(std::move(job));
  std::lock_guard lock(set->jobs->mutex);
  made = set->jobs->done[i];
  return made;
}

const layer_blur::Pipeline* Renderer::layer_blur_pipeline() const { return layers_->blur.get(); }

std::uint64_t Renderer::instance_capacity() const { return instances_->capacity(); }

std::uint64_t Renderer::staging_lost() const { return staging_ ? staging_->lost() : 0; }

}  // namespace veda::render
