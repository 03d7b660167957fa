// The renderer's native surfaces drawn by the media library's surface renderer.
#include <veda/render/surfaces.hpp>

#include <veda_media/native_surface/pipeline.hpp>

#include <zevo_zovi/live.hpp>

namespace veda::render::surfaces {

namespace {

namespace pipeline = veda_media::native_surface::pipeline;

class MediaSurfaces final : public SurfaceRenderer {
 public:
  explicit MediaSurfaces(std::unique_ptr<pipeline::SurfaceRenderer> r) : r_(std::move(r)) {}
  void set_srgb_blend(bool on) override { r_->set_unconverted(on); }
  void set_staging(veda_staging::Staging* staging) override { r_->set_staging(staging); }
  void add_format(gpu::Device& device, gpu::TextureFormat format) override { r_->add_format(device, format); }
  void add_plus_lighter(gpu::Device& device, gpu::TextureFormat format) override {
    r_->add_plus_lighter(device, format);
  }
  void prepare(gpu::Device& device, gpu::Queue& queue, std::span<const veda_media::SurfaceDraw> draws,
               std::uint32_t width, std::uint32_t height) override {
    queue_ = &queue;
    r_->prepare(device, queue, draws, width, height);
  }
  std::span<const std::uint32_t> positions() const override { return r_->positions(); }
  void draw_main(gpu::RenderPass& pass, std::uint32_t surface, gpu::TextureFormat format) override {
    r_->draw_main(pass, surface, format);
  }
  void draw_isolated(gpu::RenderPass& pass, std::uint32_t surface, gpu::TextureFormat format,
                     bool additive) override {
    r_->draw_isolated(pass, surface, format, additive);
  }
  std::optional<gpu::PassTimestampWrites> timestamp_writes() override { return r_->timestamp_writes(); }
  void place(std::uint32_t surface, std::array<float, 4> area) override {
    if (queue_) r_->target(*queue_, surface, area);
  }
  void submit(gpu::Queue& queue, std::shared_ptr<gpu::CommandEncoder> encoder) override {
    r_->submit(queue, std::move(encoder));
  }

 private:
  std::unique_ptr<pipeline::SurfaceRenderer> r_;
  gpu::Queue* queue_ = nullptr;  // the frame's, for layer placements
};

class MediaBuild final : public Build {
 public:
  MediaBuild(std::shared_ptr<gpu::Device> device, pipeline::PendingBuild pending)
      : device_(std::move(device)), pending_(std::move(pending)) {}
  std::unique_ptr<SurfaceRenderer> finish() override {
    auto r = pipeline::SurfaceRenderer::finish(*device_, pending_);
    if (!r) return nullptr;
    return std::make_unique<MediaSurfaces>(std::move(r));
  }

 private:
  std::shared_ptr<gpu::Device> device_;
  pipeline::PendingBuild pending_;
};

}  // namespace

Factory media() {
  Factory f;
  f.build = [](gpu::Device& device, gpu::TextureFormat format, std::shared_ptr<zevo_zovi::live::Wake> wake) {
    std::weak_ptr<zevo_zovi::live::Wake> weak = wake;
    auto pending = pipeline::SurfaceRenderer::build(device, format, [weak] {
      if (auto w = weak.lock()) w->notify();
    });
    return std::unique_ptr<Build>(std::make_unique<MediaBuild>(device.shared_from_this(), std::move(pending)));
  };
  f.make = [](gpu::Device& device, gpu::TextureFormat format) {
    return std::unique_ptr<SurfaceRenderer>(
        std::make_unique<MediaSurfaces>(pipeline::SurfaceRenderer::make(device, format)));
  };
  return f;
}

}  // namespace veda::render::surfaces
