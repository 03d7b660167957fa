#pragma once
// The per-node layout cache: one final entry for full layouts and nine measure entries for
// size queries, replaced by a clock. Packed caches use the same keys through these functions.
#include <array>
#include <cstdint>
#include <optional>

#include <flexgrid/geometry.hpp>

namespace flexgrid {

// Width component in the upper 32 bits, height in the lower: a known size's float bits (with the
// sign bit set when it is indefinite for gaps), or the available space (definite: bits with the
// sign flipped; min-content -inf; max-content +inf). With `axis_fixing` the pair is one to one.
std::uint64_t request_key(const LayoutInput& in);
// Parent width bits without sign in 32-62, height in 0-30 (absent: +inf); bit 63 asks for the
// width, bit 31 for the height.
std::uint64_t parent_key(const LayoutInput& in);
// Bit 0: the request knows no width; bit 1: no height.
std::uint8_t axis_fixing(const LayoutInput& in);
// Sizing mode in bit 0, top and bottom margin collapsibility in bits 1 and 2.
std::uint8_t request_mode(const LayoutInput& in);

inline constexpr int MEASURE_SLOTS = 9;

// Whether a measure entry stored under (parent key, axis code) answers a request with these.
bool measure_entry_matches(std::uint64_t entry_request, std::uint64_t entry_parent,
                           std::uint8_t entry_axis, std::uint64_t request, std::uint64_t parent,
                           std::uint8_t axis);

class Cache {
 public:
  Cache();
  Cache(const Cache&);
  Cache(Cache&&) noexcept;
  Cache& operator=(const Cache&);
  Cache& operator=(Cache&&) noexcept;
  ~Cache();

  // The cached answer to a request, if any; a measure hit marks its slot used.
  std::optional<LayoutOutput> get(const LayoutInput& in);
  void store(const LayoutInput& in, const LayoutOutput& out);
  // Drops every entry; the request mode stays.
  void clear();
  bool is_empty() const { return occupied_ == 0 && !final_; }
  std::uint8_t mode() const { return mode_; }
  // The slot that the next distinct size request will take (for tests).
  int measure_slot_of(const LayoutInput& in) const;

 private:
  struct Measure {
    std::uint64_t request = 0, parent = 0;
    std::uint8_t axis = 0;
    Size<float> size;
  };
  struct Final {
    std::uint64_t request = 0, parent = 0;
    std::uint8_t axis = 0;
    LayoutOutput output;
  };
  std::optional<Final> final_;
  std::array<Measure, MEASURE_SLOTS> measure_{};
  std::uint16_t occupied_ = 0, used_ = 0;
  std::uint8_t cursor_ = 0, mode_ = 0;
};

}  // namespace flexgrid
