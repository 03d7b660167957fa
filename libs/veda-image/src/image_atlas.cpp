#include <rizo_zozod/image_atlas.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace rizo_zozod::pixels {

namespace {

constexpr std::uint32_t SHARED_WIDTH = 1024;
constexpr std::uint32_t MIN_SHARED_HEIGHT = 128;

std::uint32_t next_pow2(std::uint32_t v) {
  std::uint32_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

bool small_page(const ImagePage& p) { return p.width <= SHARED_WIDTH && p.height <= SHARED_WIDTH; }

void reset_shelves(ImagePage& p) {
  p.cursor_x = 0;
  p.shelf_y = 0;
  p.shelf_height = 0;
}

void mark_dirty(ImagePage& p, std::uint32_t first, std::uint32_t end) {
  if (!p.dirty.pending) {
    p.dirty = {true, first, end};
  } else {
    p.dirty.first = std::min(p.dirty.first, first);
    p.dirty.end = std::max(p.dirty.end, end);
  }
}

// A shared page for a small image, an own page of exactly its size for a large one.
void make_page(ImagePage& p, std::uint32_t w, std::uint32_t h) {
  const bool small = w <= SHARED_WIDTH && h <= SHARED_WIDTH;
  p.width = small ? SHARED_WIDTH : w;
  p.height = small ? std::max(MIN_SHARED_HEIGHT, next_pow2(h)) : h;
  p.pixels.assign(std::size_t{p.width} * p.height * 4, 0);
  reset_shelves(p);
  p.dirty = {};
}

void grow(ImagePage& p, std::uint32_t height) {
  p.height = height;
  p.pixels.resize(std::size_t{SHARED_WIDTH} * 4 * height, 0);
  p.dirty = {true, 0, height};
}

// The slot's page after placing there: cursor and shelf move past the image.
void take(ImagePage& p, std::uint32_t w, std::uint32_t h) {
  p.cursor_x += w;
  p.shelf_height = std::max(p.shelf_height, h);
}

}  // namespace

std::optional<Placement> ImageAtlas::place_at(const Pixels& pixels, std::array<float, 2> size, bool, double now) {
  return place(pixels, size, now);
}

std::optional<Placement> ImageAtlas::place(const Pixels& pixels, std::array<float, 2>, double) {
  std::lock_guard lock(pixels.frame->mutex);
  const Frame* frame = pixels.frame->frame.get();
  if (frame == nullptr) return std::nullopt;
  const std::uint32_t w = frame->width, h = frame->height;
  if (w == 0 || h == 0 || w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE) return std::nullopt;

  auto it = slots.find(pixels.id);
  if (it != slots.end() && (it->second.width != w || it->second.height != h)) {
    slots.erase(it);
    it = slots.end();
  }
  if (it == slots.end()) {
    const bool small = w <= SHARED_WIDTH && h <= SHARED_WIDTH;
    std::optional<Slot> slot;
    for (std::uint32_t i = 0; i < pages.size() && !slot; ++i) {
      ImagePage& p = pages[i];
      if (p.pixels.empty()) make_page(p, w, h);
      const std::uint32_t reachable = small_page(p) && p.width == SHARED_WIDTH ? SHARED_WIDTH : p.height;
      if (w > p.width || h > reachable) continue;
      if (p.cursor_x + w > p.width) {
        p.shelf_y += p.shelf_height;
        p.shelf_height = 0;
        p.cursor_x = 0;
      }
      if (p.shelf_y + h > p.height) {
        if (!(small_page(p) && p.width == SHARED_WIDTH && p.shelf_y + h <= SHARED_WIDTH)) continue;
        grow(p, next_pow2(p.shelf_y + h));
      }
      slot = Slot{i, 0, p.cursor_x, p.shelf_y, w, h};
      take(p, w, h);
    }
    if (!slot && small) {
      // A page idle for two frames is reused before another is added.
      for (std::uint32_t i = 0; i < pages.size(); ++i) {
        ImagePage& p = pages[i];
        if (!small_page(p) || p.shelf_y + p.shelf_height == 0 || p.used_this_frame || p.used_last_frame) continue;
        std::erase_if(slots, [i](const auto& kv) { return kv.second.page == i; });
        reset_shelves(p);
        if (p.height < h) grow(p, next_pow2(h));
        slot = Slot{i, 0, 0, 0, w, h};
        take(p, w, h);
        break;
      }
    }
    if (!slot) {
      ImagePage& p = pages.emplace_back();
      make_page(p, w, h);
      slot = Slot{static_cast<std::uint32_t>(pages.size() - 1), 0, 0, 0, w, h};
      take(p, w, h);
    }
    it = slots.emplace(pixels.id, *slot).first;
  }

  Slot& slot = it->second;
  ImagePage& page = pages[slot.page];
  page.used_this_frame = true;
  if (slot.version != frame->version) {
    const std::size_t stride = std::size_t{page.width} * 4;
    for (std::uint32_t row = 0; row < h; ++row) {
      std::memcpy(page.pixels.data() + (slot.y + row) * stride + std::size_t{slot.x} * 4,
                  frame->rgba.data() + std::size_t{row} * w * 4, std::size_t{w} * 4);
    }
    mark_dirty(page, slot.y, slot.y + h);
    slot.version = frame->version;
  }
  return Placement{slot.page, slot.x, slot.y, w, h};
}

namespace {

// Resets pages no slot refers to (releasing the ones `release` picks) and drops the tail.
template <class Release>
void settle(ImageAtlas& atlas, Release&& release) {
  std::vector<bool> referenced(atlas.pages.size(), false);
  for (const auto& [id, slot] : atlas.slots) referenced[slot.page] = true;
  for (std::size_t i = 0; i < atlas.pages.size(); ++i) {
    if (referenced[i]) continue;
    ImagePage& p = atlas.pages[i];
    reset_shelves(p);
    p.dirty = {};
    if (release(p)) {
      p.pixels.clear();
      p.pixels.shrink_to_fit();
    }
  }
  std::size_t keep = 0;
  for (std::size_t i = 0; i < referenced.size(); ++i) {
    if (referenced[i]) keep = i + 1;
  }
  atlas.pages.resize(keep);
}

}  // namespace

void ImageAtlas::end_frame() {
  const bool keep_page0 = !pages.empty() && small_page(pages[0]);
  std::erase_if(slots, [&](const auto& kv) {
    if (kv.second.page == 0 && keep_page0) return false;
    return !pages[kv.second.page].used_this_frame;
  });
  for (ImagePage& p : pages) {
    p.used_last_frame = p.used_this_frame;
    p.used_this_frame = false;
  }
  settle(*this, [](const ImagePage& p) { return !small_page(p); });
}

void ImageAtlas::rest() {
  std::erase_if(slots, [&](const auto& kv) { return !pages[kv.second.page].used_last_frame; });
  settle(*this, [](const ImagePage&) { return true; });
}

}  // namespace rizo_zozod::pixels
