#pragma once
// The packed per-node copy of the layout engine's cache: one final entry and two measure
// entries inline, the seven further measure entries and the rare output parts in a box that
// most nodes never allocate. Keys are the engine's own cache keys.
#include <flexgrid/geometry.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace veda_layout::cache {

inline constexpr int MEASURE_SLOTS = 9;

// A cached size answer.
struct MeasureEntry {
  std::uint64_t request = 0;
  std::uint64_t parent = 0;
  std::array<float, 2> size{};
};

// The cached full layout.
struct FinalEntry {
  std::uint64_t request = 0;
  std::uint64_t parent = 0;
  std::array<float, 2> size{};
  std::array<float, 2> content{};  // the output's two further floats
  float baseline = std::numeric_limits<float>::quiet_NaN();
};

// The rare parts of a full layout output, usually all zero or empty.
struct ColdFinalOutput {
  flexgrid::CollapsibleMargin top_margin;
  flexgrid::CollapsibleMargin bottom_margin;
  bool margins_can_collapse_through = false;
  std::vector<flexgrid::OutOfFlowCandidate> out_of_flow;
};

struct CacheOverflow {
  std::optional<ColdFinalOutput> final_cold;
  std::array<MeasureEntry, MEASURE_SLOTS - 2> measure{};  // entries 2 to 8
  std::uint16_t axis_codes = 0;  // entry k at bits 2(k-2) and 2(k-2)+1
};

class CompactCache {
 public:
  // Bits of the flag word.
  static constexpr std::uint32_t FINAL_BIT = 1u << 9;
  static constexpr int USED_SHIFT = 10;
  static constexpr int CURSOR_SHIFT = 19;
  static constexpr int MODE_SHIFT = 23;
  static constexpr std::uint32_t MODE_MASK = 0x7u << MODE_SHIFT;

  CompactCache();
  CompactCache(const CompactCache&);  // copies the overflow too
  CompactCache(CompactCache&&) noexcept;
  CompactCache& operator=(const CompactCache&);
  CompactCache& operator=(CompactCache&&) noexcept;
  ~CompactCache();

  MeasureEntry measure_0;
  MeasureEntry measure_1;
  FinalEntry final;
  // Bits 0-8 occupied measure slots, 9 final present, 10-18 used bits, 19-22 replacement
  // cursor, 23-25 request mode, 26-27 / 28-29 axis codes of entries 0 / 1, 30-31 the final's.
  std::uint32_t flags = 0;
  // Counts the changes to what the cache answers: equal counts, equal answers.
  std::uint32_t generation = 0;
  std::unique_ptr<CacheOverflow> overflow;

  // The cached answer to a request, or none; a measure hit marks its slot used.
  std::optional<flexgrid::LayoutOutput> get(const flexgrid::LayoutInput& in);
  // Keeps the engine's answer to a request.
  void store(const flexgrid::LayoutInput& in, const flexgrid::LayoutOutput& out);
  // Drops every entry; the request mode stays.
  void clear();

  bool is_empty() const { return (flags & (0x1FFu | FINAL_BIT)) == 0; }
  std::uint8_t mode() const { return static_cast<std::uint8_t>((flags & MODE_MASK) >> MODE_SHIFT); }
  std::uint8_t cursor() const { return static_cast<std::uint8_t>((flags >> CURSOR_SHIFT) & 0xF); }
  bool occupied(int slot) const { return (flags >> slot) & 1u; }
  bool used(int slot) const { return (flags >> (USED_SHIFT + slot)) & 1u; }

 private:
  const MeasureEntry* entry(int slot) const;
  MeasureEntry& entry_mut(int slot);
  std::uint8_t axis_code(int slot) const;
  void set_axis_code(int slot, std::uint8_t code);
};

}  // namespace veda_layout::cache

namespace veda_layout {
using cache::CompactCache;
}
