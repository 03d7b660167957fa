#pragma once
// The glyph and icon atlas of a text system: up to eight 2048 × 2048 one-byte pages with a
// shelf packer each, the residency of every emitted glyph, GPU fills waiting for the
// renderer, and the outline store.
#include <rivi_rodu/atlas/fill.hpp>
#include <rivi_rodu/atlas/records.hpp>
#include <rivi_rodu/outline/store.hpp>

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rivi_rodu::atlas {

inline constexpr std::uint32_t PAGE_SIZE = 2048;
inline constexpr std::uint32_t MAX_SLOT = 2046;   // a border texel on each side
inline constexpr std::size_t MAX_EXTRA_PAGES = 7;  // beside the base page

// Memory for page pixels straight from the system, zeroed and resident only where written: a
// panel whose few labels fill the top rows of a page keeps those rows, not the whole 4 MiB.
void* zeroed_page_memory(std::size_t bytes);
void free_page_memory(void* memory, std::size_t bytes) noexcept;

template <class T>
struct ZeroedPages {
  using value_type = T;
  ZeroedPages() = default;
  template <class U>
  ZeroedPages(const ZeroedPages<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(zeroed_page_memory(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { free_page_memory(p, n * sizeof(T)); }
  // Growing without a value leaves the system's zeros untouched. Only fresh memory is zero: a
  // page's pixels are sized once and never shrunk and grown again.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(static_cast<A&&>(a)...);
  }
  template <class U>
  bool operator==(const ZeroedPages<U>&) const noexcept {
    return true;
  }
};
using PagePixels = std::vector<std::uint8_t, ZeroedPages<std::uint8_t>>;

struct PageDirty {
  bool pending = false;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  bool operator==(const PageDirty&) const = default;
};

struct AtlasPage {
  PagePixels pixels;  // row-major, stride 2048; empty until first used
  std::uint64_t stamp = 1;
  std::uint32_t cursor_x = 1;
  std::uint32_t shelf_y = 1;
  std::uint32_t shelf_height = 0;
  std::uint32_t touched_area = 0;  // saturating
  std::uint8_t recency = 0;        // 2 this frame, 1 the previous one, 0 older
  bool overflowed = false;
  std::uint64_t generation = 1;
  PageDirty dirty;

  bool empty() const { return cursor_x <= 1 && shelf_y <= 1 && shelf_height == 0; }
};

struct Placement {
  std::uint16_t page = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  bool operator==(const Placement&) const = default;
};

struct IconKey {
  std::uint64_t source = 0;  // identity of the icon source
  std::uint32_t size = 0;
  bool operator==(const IconKey&) const = default;
};

struct IconKeyHash {
  std::size_t operator()(const IconKey& k) const;
};

class Atlas {
 public:
  // With the base page (its buffer allocated on first use) and a default outline store.
  static Atlas make();
  // The same shape allocating nothing: for text systems that never draw.
  static Atlas empty();

  bool has_base_page() const { return base_page_; }

  // Room for a w × h slot; refuses sizes outside 1..2046.
  std::optional<Placement> alloc(std::uint32_t w, std::uint32_t h);
  // Places a w × h bitmap (rows of w bytes) with a one-texel zero border.
  std::optional<AtlasGlyph> put(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> pixels,
                                std::int32_t left, std::int32_t top);
  // An icon of n × n inside an (n + 2) square slot, with the page's generation.
  std::optional<std::pair<AtlasGlyph, std::uint64_t>> put_bordered(std::uint32_t n, std::span<const std::uint8_t> pixels);
  void write_bordered_pixels(const AtlasGlyph& slot, std::uint32_t n, std::span<const std::uint8_t> pixels);
  // A slot for the GPU to fill; the glyph becomes Queued.
  std::optional<AtlasGlyph> reserve(const GlyphKey& key, std::uint32_t w, std::uint32_t h, std::int32_t left,
                                    std::int32_t top, const fill::FillSource& source);
  void evict_page(std::size_t page);
  // Once per frame before emission; bit k of `pinned` pins page k (31 and above share bit 31).
  void begin_frame(std::uint32_t pinned);
  // A slot on the page is drawn this frame without being placed again.
  void touch_page(std::size_t page, std::uint64_t area);
  // The GPU texture no longer holds the atlas: everything in use goes up again.
  void invalidate();
  std::uint32_t page_rows(std::size_t page) const;
  bool has_pending_fills() const;
  // Hands every queued fill over for drawing; those glyphs become Filled.
  std::vector<std::pair<std::uint32_t, std::vector<fill::QueuedFill>>> take_fills();
  // Rows first..last of the page are about to be uploaded from the CPU copy, overwriting
  // what the GPU filled there: those glyphs are queued again.
  void rows_uploaded(std::size_t page, std::uint32_t first, std::uint32_t last);

  std::size_t page_count() const { return 1 + pages.size(); }
  AtlasPage& page(std::size_t p) { return p == 0 ? base : pages[p - 1]; }
  const AtlasPage& page(std::size_t p) const { return p == 0 ? base : pages[p - 1]; }

  AtlasPage base;
  std::vector<AtlasPage> pages;  // pages 1 to 7
  std::unordered_map<GlyphKey, fill::Residency, GlyphKeyHash> residency;
  std::unordered_map<IconKey, std::optional<AtlasGlyph>, IconKeyHash> icons;
  std::vector<std::vector<GlyphKey>> fill_queue;  // by page
  // By page: glyphs handed over by take_fills; some may since have left the filled state.
  std::vector<std::vector<GlyphKey>> filled;
  outline::store::OutlineStore outlines;
  std::uint64_t clock = 1;
  std::uint64_t generation = 2;  // the next generation to hand out; never 0
  // Advanced by every upload of changed rows; 0 only before the first. A slot written under
  // the current value has not reached the GPU yet.
  std::uint64_t upload_generation = 0;
  std::uint8_t subpixel = 0;
  std::uint8_t subpixel_wanted = 0;

 private:
  bool place(std::size_t p, std::uint32_t w, std::uint32_t h, Placement& at);
  std::uint64_t next_generation();
  std::uint8_t* pixels_of(std::size_t p);
  void touch(AtlasPage& pg, std::uint64_t area);
  void zero_box(std::size_t p, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1);
  void queue_fill(std::size_t p, const GlyphKey& key);

  bool base_page_ = false;
};

// A borrowed view for rewriting existing icon slots in place (animated frames).
class InPlaceAtlas {
 public:
  explicit InPlaceAtlas(Atlas& atlas) : atlas_(atlas) {}
  // False, writing nothing, unless the slot is exactly (n + 2) square on a page that still
  // carries `generation`.
  bool write_bordered(const AtlasGlyph& slot, std::uint64_t generation, std::uint32_t n,
                      std::span<const std::uint8_t> pixels);

 private:
  Atlas& atlas_;
};

}  // namespace rivi_rodu::atlas
