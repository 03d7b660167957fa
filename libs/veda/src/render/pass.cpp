#include <veda/render/pass.hpp>

#include <base/panic.hpp>

namespace veda::render::pass {

ActivePass ActivePass::owned(std::shared_ptr<gpu::CommandEncoder> encoder,
                             std::shared_ptr<gpu::TextureView> target, std::string label,
                             std::optional<gpu::PassTimestampWrites> timestamps, gpu::LoadOp load,
                             gpu::Color clear) {
  ActivePass p;
  p.kind_ = Kind::Owned;
  p.encoder_ = std::move(encoder);
  p.target_ = std::move(target);
  p.label_ = std::move(label);
  p.timestamps_ = std::move(timestamps);
  if (auto texture = p.target_->texture()) {
    p.width_ = texture->width();
    p.height_ = texture->height();
  }
  gpu::RenderPassDescriptor d;
  d.label = p.label_;
  d.color_attachments.push_back({p.target_, load, clear, gpu::StoreOp::Store});
  d.timestamp_writes = p.timestamps_;
  p.own_ = p.encoder_->begin_render_pass(d);
  return p;
}

ActivePass ActivePass::borrowed(gpu::RenderPass& pass) {
  ActivePass p;
  p.kind_ = Kind::Borrowed;
  p.borrowed_ = &pass;
  return p;
}

gpu::RenderPass& ActivePass::get() {
  switch (kind_) {
    case Kind::Owned:
      return *own_;
    case Kind::Borrowed:
      return *borrowed_;
    case Kind::None:
      break;
  }
  base::panic("no active pass: split ended the pass");
}

void ActivePass::end() {
  if (kind_ != Kind::Owned) return;
  own_->end();
  own_.reset();
  kind_ = Kind::None;
}

void ActivePass::begin_again() {
  if (kind_ != Kind::None || !encoder_) return;
  gpu::RenderPassDescriptor d;
  d.label = label_;
  d.color_attachments.push_back({target_, gpu::LoadOp::Load, {}, gpu::StoreOp::Store});
  if (timestamps_ && timestamps_->end_index)
    d.timestamp_writes = gpu::PassTimestampWrites{timestamps_->query_set, std::nullopt, timestamps_->end_index};
  own_ = encoder_->begin_render_pass(d);
  kind_ = Kind::Owned;
  set_viewport_whole();
  if (scissor_) own_->set_scissor_rect(scissor_->x, scissor_->y, scissor_->width, scissor_->height);
}

void ActivePass::set_scissor(const Scissor& scissor) {
  get().set_scissor_rect(scissor.x, scissor.y, scissor.width, scissor.height);
  scissor_ = scissor;
}

void ActivePass::set_viewport_whole() {
  get().set_viewport(0, 0, static_cast<float>(width_), static_cast<float>(height_), 0, 1);
}

}  // namespace veda::render::pass
