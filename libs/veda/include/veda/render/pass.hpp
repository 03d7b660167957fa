#pragma once
// The render pass draw calls go to: the caller's, one of the renderer's own that an effect
// slot may end and begin again, or none after such a split.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gpu/encoder.hpp>

namespace veda::render::instance {
struct Instance;
}

namespace veda::render::pass {

struct Scissor {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Scissor&) const = default;
};

class ActivePass {
 public:
  // A pass of the renderer's own, with what it takes to begin it again.
  static ActivePass owned(std::shared_ptr<gpu::CommandEncoder> encoder,
                          std::shared_ptr<gpu::TextureView> target, std::string label,
                          std::optional<gpu::PassTimestampWrites> timestamps,
                          gpu::LoadOp load = gpu::LoadOp::Load, gpu::Color clear = {});
  static ActivePass borrowed(gpu::RenderPass& pass);

  bool is_owned() const { return kind_ == Kind::Owned; }
  bool is_none() const { return kind_ == Kind::None; }
  // The pass to draw into; stops the program after a split ended it.
  gpu::RenderPass& get();
  // Ends an owned pass (a split); the encoder is free until begin_again.
  void end();
  // Begins the owned pass again on its target with load and store, only the end-of-pass
  // timestamp, the whole-target viewport and the scissor it had.
  void begin_again();
  void set_scissor(const Scissor& scissor);
  const std::optional<Scissor>& scissor() const { return scissor_; }
  void set_viewport_whole();

  gpu::CommandEncoder* encoder() const { return encoder_.get(); }
  const std::shared_ptr<gpu::TextureView>& target() const { return target_; }
  const std::string& label() const { return label_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // The target's size, for a borrowed pass whose target the renderer knows only by viewport.
  void set_size(std::uint32_t width, std::uint32_t height) {
    width_ = width;
    height_ = height;
  }

 private:
  enum class Kind : std::uint8_t { Owned, Borrowed, None };
  Kind kind_ = Kind::None;
  std::unique_ptr<gpu::RenderPass> own_;
  gpu::RenderPass* borrowed_ = nullptr;
  std::shared_ptr<gpu::CommandEncoder> encoder_;
  std::shared_ptr<gpu::TextureView> target_;
  std::string label_;
  std::optional<gpu::PassTimestampWrites> timestamps_;
  std::uint32_t width_ = 0, height_ = 0;
  std::optional<Scissor> scissor_;
};

enum class EffectPhase : std::uint8_t { Encode = 0, Draw = 1 };

// What the effect callback learns of an effect slot.
struct EffectSite {
  const instance::Instance* instance = nullptr;
  std::uint32_t index = 0;
  std::array<float, 4> uv{};
  std::uint32_t border_word = 0;  // border.x and border.y truncated, low and high 16 bits
  float param_w = 0;
  std::array<float, 2> origin{};
  std::uint32_t width = 0, height = 0;
  std::shared_ptr<gpu::TextureView> backdrop;
  std::array<float, 2> stops{};
  gpu::TextureFormat format = gpu::TextureFormat::Bgra8Unorm;
  bool in_layer = false;
  bool srgb_blend = false;
};

}  // namespace veda::render::pass
