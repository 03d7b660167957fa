#pragma once
// Keeping the textures the renderer draws from in step with their CPU copies, through the
// staging belt: image pages, glyph atlas pages, outline texels and the atlas fills.
#include <veda/render/fill.hpp>
#include <veda/render/instance.hpp>

#include <veda_staging/staging.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace gpu {
class BindGroup;
class CommandEncoder;
class Device;
class Queue;
class Texture;
}  // namespace gpu

namespace rizo_zozod::pixels {
struct ImagePage;
}
namespace rivi_rodu::atlas {
class Atlas;
}

namespace veda::render::upload {

// Whether the two lists are equal bit for bit over the shorter length.
bool same(std::span<const instance::Instance> a, std::span<const instance::Instance> b);

// Stages rows first..end of `cpu` (whole rows of the texture's width) into the texture.
void upload_rows(veda_staging::Staging& staging, const std::shared_ptr<gpu::Texture>& texture,
                 std::uint32_t first, std::uint32_t end, std::span<const std::uint8_t> cpu);

// Rows of a dirty range.
struct Rows {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
};

// The glyph atlas as the renderer reads and writes it.
class GlyphPages {
 public:
  virtual ~GlyphPages() = default;
  // Pages in use, the base page included.
  virtual std::size_t page_count() const = 0;
  // Takes a page's dirty range (clearing it); none when clean.
  virtual std::optional<Rows> take_dirty(std::size_t page) = 0;
  // A page's pixel rows, 2,048 bytes each.
  virtual std::span<const std::uint8_t> pixels(std::size_t page) const = 0;
  virtual void rows_uploaded(std::size_t page, std::uint32_t first, std::uint32_t end) = 0;
  virtual std::vector<fill::PageFills> take_fills() = 0;
  // Outline texels in whole rows of 1,024.
  virtual std::uint64_t outline_texels() const = 0;
  virtual void mark_outlines_dirty() = 0;
  // The first dirty outline row and the bytes of whole rows (16 per texel); none when clean.
  virtual std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> take_outlines() = 0;
};

// The text system's glyph atlas seen through GlyphPages.
class AtlasPages : public GlyphPages {
 public:
  explicit AtlasPages(rivi_rodu::atlas::Atlas& atlas) : atlas_(atlas) {}
  std::size_t page_count() const override;
  std::optional<Rows> take_dirty(std::size_t page) override;
  std::span<const std::uint8_t> pixels(std::size_t page) const override;
  void rows_uploaded(std::size_t page, std::uint32_t first, std::uint32_t end) override;
  std::vector<fill::PageFills> take_fills() override;
  std::uint64_t outline_texels() const override;
  void mark_outlines_dirty() override;
  std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> take_outlines() override;

 private:
  rivi_rodu::atlas::Atlas& atlas_;
};

// What the renderer does for uploads: make bind groups and refresh what depends on them.
class Binder {
 public:
  virtual ~Binder() = default;
  // Group 0 for drawing with `atlas` as the atlas texture and `image` as the image.
  virtual std::shared_ptr<gpu::BindGroup> bind_group(const std::shared_ptr<gpu::Texture>& atlas,
                                                     const std::shared_ptr<gpu::Texture>& image) = 0;
  virtual void refresh_layer_bindings() = 0;
  virtual void rebind_all() = 0;
};

// A texture with its group-0 bind group.
struct Bound {
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::BindGroup> group;
};

inline constexpr std::uint32_t ATLAS_WIDTH = 2048;
inline constexpr std::uint32_t OUTLINE_WIDTH = 1024;

// The renderer's upload state.
class Uploads {
 public:
  std::vector<std::optional<Bound>> image_slots;  // one per image page
  std::vector<Bound> pages;                       // atlas page i + 1
  std::shared_ptr<gpu::Texture> page0;            // "glyph atlas", made by the frame
  std::shared_ptr<gpu::Texture> outlines;         // "glyph outlines"
  std::optional<fill::FillPass> fill_pass;        // while the outline variant is active
  std::uint64_t image_generation = 0;

  // Brings the image slots in step with the image pages.
  void upload_images(const std::shared_ptr<gpu::Device>& device,
                     const std::shared_ptr<gpu::Queue>& queue,
                     std::optional<veda_staging::Staging>& staging,
                     std::span<rizo_zozod::pixels::ImagePage> pages, Binder& binder);
  // Uploads the atlas pages' dirty rows, making or dropping extra page textures.
  void upload_pages(gpu::Device& device, veda_staging::Staging& staging, GlyphPages& atlas,
                    Binder& binder);
  // Grows the outline texture to the store and uploads its dirty rows.
  void upload_outlines(gpu::Device& device, veda_staging::Staging& staging, GlyphPages& atlas,
                       Binder& binder);
  // Takes the atlas's fills and stages their instances for the next encode.
  void stage_fills(const std::shared_ptr<gpu::Device>& device,
                   const std::shared_ptr<gpu::Queue>& queue,
                   std::optional<veda_staging::Staging>& staging, GlyphPages& atlas);
  // Encodes the staged copies, then the pending fills.
  void flush_uploads(gpu::CommandEncoder& encoder, std::optional<veda_staging::Staging>& staging);
  // Encodes pending fills with the staged copies in an encoder of its own and submits it.
  void submit_fills(std::optional<veda_staging::Staging>& staging);
  // Pending fills as submit_fills; otherwise the staged copies alone.
  void submit_uploads(std::optional<veda_staging::Staging>& staging);

  bool fills_pending();
  std::vector<fill::FillRange> pending_ranges();

 private:
  std::mutex pending_mutex_;
  std::optional<fill::PendingFills> pending_;
  std::optional<std::uint64_t> lost_seen_;
};

}  // namespace veda::render::upload
