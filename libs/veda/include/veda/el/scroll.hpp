#pragma once
// Scroll-area edge settings.
#include <array>
#include <cstdint>
#include <optional>

namespace veda::el::scroll {

struct StartFade {
  bool enabled = false;
  std::array<float, 6> values{};
};

struct EndFade {
  bool enabled = false;
  std::array<float, 4> a{};
  std::array<float, 2> b{};
  std::array<float, 3> c{};
  // The last three always count; the other six only when both are on.
  bool operator==(const EndFade& o) const;
};

struct ScrollEdges {
  StartFade start;
  std::optional<EndFade> end;
  std::uint32_t edge_word = 0;
  std::array<std::uint8_t, 4> edge_bytes{};
  float fade_width = 0;
  float margin = 0;
  float extra = 0;
  bool operator==(const ScrollEdges& o) const;
};

// Two stop groups; the first in force when on, else the second when present and on.
struct FadeStyle {
  struct First {
    std::uint32_t enabled = 0;
    std::array<float, 6> values{};
  };
  struct Second {
    std::uint32_t tag = 2;  // 0 off, 1 on, 2 absent
    std::array<float, 6> values{};
  };
  First first;
  std::optional<Second> second;

  // Two packed stops of the group in force for the draw record, each value quantised to
  // 0..200 and packed q1 + 256 q2 + 65536 q3; none when no group is on.
  std::optional<std::array<float, 2>> packed_stops() const;
};

}  // namespace veda::el::scroll
