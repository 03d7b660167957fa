#include <flexgrid/cache.hpp>

#include <bit>

namespace flexgrid {

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::uint32_t component(std::optional<float> known, AvailableSpace avail, bool indefinite_for_gaps) {
  if (known) return bits(*known) | (indefinite_for_gaps ? 0x80000000u : 0u);
  switch (avail.kind) {
    case AvailableKind::Definite: return bits(avail.value) ^ 0x80000000u;
    case AvailableKind::MinContent: return 0xFF800000u;
    default: return 0x7F800000u;
  }
}

std::uint64_t parent_width_bits(std::uint64_t parent) { return (parent >> 32) & 0x7FFFFFFFu; }
std::uint64_t axis_bits(std::uint64_t parent) { return parent & 0x8000000080000000ull; }

}  // namespace

std::uint64_t request_key(const LayoutInput& in) {
  return (std::uint64_t{component(in.known_dimensions.width, in.available_space.width, in.indefinite_for_gaps & 1)}
          << 32) |
         component(in.known_dimensions.height, in.available_space.height, (in.indefinite_for_gaps & 2) != 0);
}

std::uint64_t parent_key(const LayoutInput& in) {
  constexpr std::uint32_t INF = 0x7F800000u;
  std::uint64_t w = in.parent_size.width ? (bits(*in.parent_size.width) & 0x7FFFFFFFu) : INF;
  std::uint64_t h = in.parent_size.height ? (bits(*in.parent_size.height) & 0x7FFFFFFFu) : INF;
  std::uint64_t key = (w << 32) | h;
  if (in.axis != RequestedAxis::Vertical) key |= 1ull << 63;
  if (in.axis != RequestedAxis::Horizontal) key |= 1ull << 31;
  return key;
}

std::uint8_t axis_fixing(const LayoutInput& in) {
  return static_cast<std::uint8_t>((in.known_dimensions.width ? 0 : 1) |
                                   (in.known_dimensions.height ? 0 : 2));
}

std::uint8_t request_mode(const LayoutInput& in) {
  return static_cast<std::uint8_t>((in.sizing_mode == SizingMode::InherentSize ? 1 : 0) |
                                   (in.margin_top_collapsible ? 2 : 0) |
                                   (in.margin_bottom_collapsible ? 4 : 0));
}

bool measure_entry_matches(std::uint64_t entry_request, std::uint64_t entry_parent,
                           std::uint8_t entry_axis, std::uint64_t request, std::uint64_t parent,
                           std::uint8_t axis) {
  if (entry_request != request || entry_axis != axis) return false;
  if (parent_width_bits(entry_parent) != parent_width_bits(parent)) return false;
  std::uint64_t stored = axis_bits(entry_parent);
  return stored == 0x8000000080000000ull || stored == axis_bits(parent);
}

Cache::Cache() = default;
Cache::Cache(const Cache&) = default;
Cache::Cache(Cache&&) noexcept = default;
Cache& Cache::operator=(const Cache&) = default;
Cache& Cache::operator=(Cache&&) noexcept = default;
Cache::~Cache() = default;

std::optional<LayoutOutput> Cache::get(const LayoutInput& in) {
  if (is_empty() || request_mode(in) != mode_ || in.run_mode == RunMode::PerformHiddenLayout)
    return std::nullopt;
  std::uint64_t req = request_key(in);
  std::uint64_t par = parent_key(in);
  std::uint8_t axis = axis_fixing(in);
  if (in.run_mode == RunMode::PerformLayout) {
    if (final_ && final_->request == req && final_->parent == par && final_->axis == axis)
      return final_->output;
    return std::nullopt;
  }
  for (int i = 0; i < MEASURE_SLOTS; ++i) {
    if (!(occupied_ & (1u << i))) continue;
    const Measure& m = measure_[i];
    if (measure_entry_matches(m.request, m.parent, m.axis, req, par, axis)) {
      used_ |= static_cast<std::uint16_t>(1u << i);
      return LayoutOutput::of_size(m.size);
    }
  }
  return std::nullopt;
}

int Cache::measure_slot_of(const LayoutInput& in) const {
  std::uint64_t req = request_key(in);
  std::uint64_t par = parent_key(in);
  std::uint8_t axis = axis_fixing(in);
  for (int i = 0; i < MEASURE_SLOTS; ++i)
    if ((occupied_ & (1u << i)) && measure_[i].request == req && measure_[i].parent == par &&
        measure_[i].axis == axis)
      return i;
  return -1;
}

void Cache::store(const LayoutInput& in, const LayoutOutput& out) {
  std::uint8_t mode = request_mode(in);
  if (mode != mode_) {
    clear();
    mode_ = mode;
  }
  if (in.run_mode == RunMode::PerformHiddenLayout) return;
  std::uint64_t req = request_key(in);
  std::uint64_t par = parent_key(in);
  std::uint8_t axis = axis_fixing(in);
  if (in.run_mode == RunMode::PerformLayout) {
    final_ = Final{req, par, axis, out};
    return;
  }
  if (out.laid_out_descendants) final_.reset();
  if (out.has_rare_parts()) return;
  for (int i = 0; i < MEASURE_SLOTS; ++i) {
    Measure& m = measure_[i];
    if ((occupied_ & (1u << i)) && m.request == req && m.parent == par && m.axis == axis) {
      m.size = out.size;
      used_ |= static_cast<std::uint16_t>(1u << i);
      return;
    }
  }
  int slot = cursor_;
  while (used_ & (1u << slot)) {
    used_ &= static_cast<std::uint16_t>(~(1u << slot));
    slot = (slot + 1) % MEASURE_SLOTS;
  }
  measure_[slot] = Measure{req, par, axis, out.size};
  occupied_ |= static_cast<std::uint16_t>(1u << slot);
  used_ |= static_cast<std::uint16_t>(1u << slot);
  cursor_ = static_cast<std::uint8_t>((slot + 1) % MEASURE_SLOTS);
}

void Cache::clear() {
  final_.reset();
  occupied_ = 0;
  used_ = 0;
  cursor_ = 0;
}

}  // namespace flexgrid
