#pragma once
// Why a commit runs: a set of reasons, named for telemetry.
#include <cstdint>
#include <string_view>
#include <vector>

namespace veda::runtime::commit::why {

struct CommitWhy {
  std::uint16_t bits = 0;

  static constexpr std::uint16_t POLL = 0x001, INPUT = 0x002, LAYOUT = 0x004, READ = 0x008, DIRTY = 0x010,
                                 RELAYOUT = 0x020, SETTLE = 0x040, VIRTUAL = 0x080, ROUTE = 0x100,
                                 INSTANT = 0x200;

  // The names of the set bits in bit order; bits without a name are left out.
  std::vector<std::string_view> names() const;
  bool has(std::uint16_t bit) const { return (bits & bit) != 0; }
  CommitWhy& operator|=(std::uint16_t bit) {
    bits = static_cast<std::uint16_t>(bits | bit);
    return *this;
  }
  bool operator==(const CommitWhy&) const = default;
};

}  // namespace veda::runtime::commit::why
