#pragma once
// The scroll requests a transaction queues.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veda::runtime::scroll::offset {

// Scroll an area to offsets (align 0) or to a named target (1 top, 2 centre; y is then the
// margin); no spring means instant.
struct ScrollRequest {
  std::string target;
  std::optional<float> x;
  std::optional<float> y;
  std::optional<std::pair<float, float>> spring;  // duration, bounce
  std::uint8_t align = 0;
  bool operator==(const ScrollRequest&) const = default;
};

}  // namespace veda::runtime::scroll::offset

namespace veda::runtime::scroll::requests {

// Scroll the area holding `target` to its end.
struct EndRequest {
  std::string target;
  std::uint8_t animate = 0;
  bool operator==(const EndRequest&) const = default;
};

// Page the area holding `target`.
struct PageRequest {
  std::string target;
  std::uint32_t direction = 0;
  bool operator==(const PageRequest&) const = default;
};

// An element held in place in its scroll area while layout around it moves.
struct Keep {
  // Where the element sits inside a row of a virtual list.
  struct Row {
    std::string list;
    std::optional<std::string> key;
    float offset = 0;  // the element's offset inside the row, points
    bool operator==(const Row&) const = default;
  };
  std::string element;
  std::string scroller;  // the nearest vertical scroll area
  std::optional<Row> row;
  std::optional<std::string> header;  // the stuck header above the element
  float header_offset = 0;            // the header's top in the viewport; only with a header
  float view_offset = 0;              // the element's top in the viewport, unzoomed points
  bool operator==(const Keep&) const = default;
};

// A reveal that keeps holding while layout moves.
struct Reveal {
  std::string target;
  std::string scroller;
  std::optional<std::string> scope;
  std::uint8_t center = 0;
  std::uint8_t at_end = 0;
  bool operator==(const Reveal&) const = default;
};

// The pending keeps and reveals.
// What happens to the store.
struct Event {
  enum class Kind : std::uint8_t { Arrive, Revealed, Retarget, Clear, DropReveals };
  Kind kind = Kind::Clear;
  // Arrive: a keep (replacing its area's keeps, and reveals too unless `keeps_only`) or a reveal.
  std::optional<Keep> keep;
  bool keeps_only = false;
  std::optional<Reveal> reveal;
  // Revealed: a reveal of `target` in `scroller` moved the offset from `current` to `next`;
  // with `hold` it is held while layout settles. Retarget uses `scroller` and `target`.
  std::optional<std::string> scope;
  std::string target;
  std::string scroller;
  double current = 0;
  double next = 0;
  bool hold = false;
  bool center = false;
  bool at_end = false;
};

struct Requests {
  std::vector<Keep> keeps;
  std::vector<Reveal> reveals;
  // Carries out one event; a reveal answers its new offset when it moves by 0.5 or more.
  std::optional<double> step(Event event);
  // A new keep replaces the keeps of its area, and its reveals too unless `keeps_only`.
  void arrive(Keep keep, bool keeps_only = false);
  // A new reveal replaces the reveals of its area.
  void arrive(Reveal reveal);
  void restore_keeps(std::vector<Keep> kept) { keeps = std::move(kept); }
  bool operator==(const Requests&) const = default;
};

}  // namespace veda::runtime::scroll::requests

namespace veda::runtime::scroll::reveal {

// Reveal an element inside its nearest scroll area (or inside the area of `scope`).
struct ScrollReveal {
  std::string target;
  std::optional<std::string> scope;
  std::uint8_t option_a = 0;
  std::uint8_t option_b = 0;
  bool operator==(const ScrollReveal&) const = default;
};

// One attempt of a reveal.
struct Outcome {
  bool again = false;  // rows were mounted: try again
  bool found = false;
  std::uint64_t area = 0;  // the scroll area's node id, when found
  double before = 0;       // its vertical offset before the reveal
  double view = 0;         // its viewport extent
  bool gliding = false;    // it glided before the first attempt
  float glide_velocity = 0;
  double offset = 0;  // the offset the attempt aimed at
};

}  // namespace veda::runtime::scroll::reveal
