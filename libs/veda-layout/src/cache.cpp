#include <veda_layout/cache.hpp>

#include <flexgrid/cache.hpp>

namespace veda_layout::cache {

namespace {

bool has_rare(const ColdFinalOutput& c) {
  return c.top_margin != flexgrid::CollapsibleMargin{} || c.bottom_margin != flexgrid::CollapsibleMargin{} ||
         c.margins_can_collapse_through || !c.out_of_flow.empty();
}

}  // namespace

CompactCache::CompactCache() = default;
CompactCache::CompactCache(const CompactCache& o)
    : measure_0(o.measure_0),
      measure_1(o.measure_1),
      final(o.final),
      flags(o.flags),
      generation(o.generation),
      overflow(o.overflow ? std::make_unique<CacheOverflow>(*o.overflow) : nullptr) {}
CompactCache::CompactCache(CompactCache&&) noexcept = default;
CompactCache& CompactCache::operator=(const CompactCache& o) {
  if (this != &o) *this = CompactCache(o);
  return *this;
}
CompactCache& CompactCache::operator=(CompactCache&&) noexcept = default;
CompactCache::~CompactCache() = default;

const MeasureEntry* CompactCache::entry(int slot) const {
  if (slot == 0) return &measure_0;
  if (slot == 1) return &measure_1;
  return overflow ? &overflow->measure[slot - 2] : nullptr;
}

MeasureEntry& CompactCache::entry_mut(int slot) {
  if (slot == 0) return measure_0;
  if (slot == 1) return measure_1;
  if (!overflow) overflow = std::make_unique<CacheOverflow>();
  return overflow->measure[slot - 2];
}

std::uint8_t CompactCache::axis_code(int slot) const {
  if (slot < 2) return static_cast<std::uint8_t>((flags >> (26 + 2 * slot)) & 3u);
  return overflow ? static_cast<std::uint8_t>((overflow->axis_codes >> (2 * (slot - 2))) & 3u) : 0;
}

void CompactCache::set_axis_code(int slot, std::uint8_t code) {
  if (slot < 2) {
    const int shift = 26 + 2 * slot;
    flags = (flags & ~(3u << shift)) | (std::uint32_t{code} << shift);
    return;
  }
  const int shift = 2 * (slot - 2);
  if (!overflow) overflow = std::make_unique<CacheOverflow>();
  std::uint16_t& codes = overflow->axis_codes;
  codes = static_cast<std::uint16_t>((codes & ~(3u << shift)) | (std::uint32_t{code} << shift));
}

std::optional<flexgrid::LayoutOutput> CompactCache::get(const flexgrid::LayoutInput& in) {
  if (is_empty() || flexgrid::request_mode(in) != mode() || in.run_mode == flexgrid::RunMode::PerformHiddenLayout)
    return std::nullopt;
  const std::uint64_t req = flexgrid::request_key(in);
  const std::uint64_t par = flexgrid::parent_key(in);
  const std::uint8_t axis = flexgrid::axis_fixing(in);
  if (in.run_mode == flexgrid::RunMode::PerformLayout) {
    if (!(flags & FINAL_BIT) || final.request != req || final.parent != par || (flags >> 30) != axis)
      return std::nullopt;
    flexgrid::LayoutOutput out;
    out.size = {final.size[0], final.size[1]};
    out.content_size = {final.content[0], final.content[1]};
    out.first_baseline = final.baseline;
    if (overflow && overflow->final_cold) {
      const ColdFinalOutput& c = *overflow->final_cold;
      out.top_margin = c.top_margin;
      out.bottom_margin = c.bottom_margin;
      out.margins_can_collapse_through = c.margins_can_collapse_through;
      out.out_of_flow = c.out_of_flow;
    }
    return out;
  }
  for (int slot = 0; slot < MEASURE_SLOTS; ++slot) {
    if (!occupied(slot)) continue;
    const MeasureEntry& e = *entry(slot);
    if (flexgrid::measure_entry_matches(e.request, e.parent, axis_code(slot), req, par, axis)) {
      flags |= 1u << (USED_SHIFT + slot);
      return flexgrid::LayoutOutput::of_size({e.size[0], e.size[1]});
    }
  }
  return std::nullopt;
}

void CompactCache::store(const flexgrid::LayoutInput& in, const flexgrid::LayoutOutput& out) {
  ++generation;
  const std::uint8_t mode = flexgrid::request_mode(in);
  if (mode != this->mode()) {
    clear();
    flags = (flags & ~MODE_MASK) | (std::uint32_t{mode} << MODE_SHIFT);
  }
  const std::uint64_t req = flexgrid::request_key(in);
  const std::uint64_t par = flexgrid::parent_key(in);
  const std::uint8_t axis = flexgrid::axis_fixing(in);
  if (in.run_mode == flexgrid::RunMode::PerformLayout) {
    final = FinalEntry{req, par, {out.size.width, out.size.height}, {out.content_size.width, out.content_size.height},
                       out.first_baseline};
    flags = (flags & ~(3u << 30)) | FINAL_BIT | (std::uint32_t{axis} << 30);
    ColdFinalOutput cold{out.top_margin, out.bottom_margin, out.margins_can_collapse_through, out.out_of_flow};
    if (has_rare(cold)) {
      if (!overflow) overflow = std::make_unique<CacheOverflow>();
      overflow->final_cold = std::move(cold);
    } else if (overflow) {
      overflow->final_cold.reset();
    }
    return;
  }
  if (in.run_mode != flexgrid::RunMode::ComputeSize) return;
  if (out.laid_out_descendants) flags &= ~FINAL_BIT;
  if (out.has_rare_parts()) return;
  for (int slot = 0; slot < MEASURE_SLOTS; ++slot) {
    if (!occupied(slot) || axis_code(slot) != axis) continue;
    const MeasureEntry& e = *entry(slot);
    if (e.request == req && e.parent == par) {
      entry_mut(slot).size = {out.size.width, out.size.height};
      flags |= 1u << (USED_SHIFT + slot);
      return;
    }
  }
  // The clock: used slots lose their bit and are passed over until a clear one comes up.
  int slot = cursor();
  while (used(slot)) {
    flags &= ~(1u << (USED_SHIFT + slot));
    slot = (slot + 1) % MEASURE_SLOTS;
  }
  entry_mut(slot) = MeasureEntry{req, par, {out.size.width, out.size.height}};
  set_axis_code(slot, axis);
  flags |= (1u << slot) | (1u << (USED_SHIFT + slot));
  const std::uint32_t next = static_cast<std::uint32_t>((slot + 1) % MEASURE_SLOTS);
  flags = (flags & ~(0xFu << CURSOR_SHIFT)) | (next << CURSOR_SHIFT);
}

void CompactCache::clear() {
  ++generation;
  flags &= MODE_MASK;
  if (overflow) {
    overflow->axis_codes = 0;
    overflow->final_cold.reset();
  }
}

}  // namespace veda_layout::cache
