#pragma once
// What the kit paints from a committed tree, and the renderer's log of every frame.
#include <veda/render/instance.hpp>
#include <veda/runtime/input/hit.hpp>
#include <base/clock.hpp>
#include <zevo_zovi/color.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veda::runtime {
class RuntimeCore;
}
namespace veda::runtime::types {
struct TreeState;
}

namespace veda::testkit {

// A text run set aside from the instances: the string, where it starts and its colour.
struct TextRun {
  std::string text;
  std::array<float, 2> origin{};
  zevo_zovi::Color color;
  std::string path;
};

// A node that takes pointer input, in paint order (the last one is on top).
struct HitBox {
  std::string path;
  std::array<float, 4> rect{};  // left, top, right, bottom
  std::uint64_t node = 0;
};

// What a node showed in the last paint without instances, and where it went: a node of the
// same revision, parent, box and opacity shows the same again.
struct NodeSeen {
  std::uint64_t id = 0;
  std::uint32_t epoch = 0;
  std::uint32_t parent = 0;  // index minus the parent's; 0 for a root
  std::array<float, 4> rect{};
  float own_opacity = 0;
  std::int32_t text = -1, hit = -1, shown = -1;  // its slot in `texts`, `hits`, `shown`; -1 none
  std::uint8_t hidden = 0, row = 0, list = 0, drop = 0;  // row: its parent is a virtual list
};

struct Painted {
  std::vector<render::instance::Instance> instances;
  std::vector<TextRun> texts;
  std::vector<HitBox> hits;
  std::uint32_t rows_drawn = 0;
  std::vector<float> opacity;  // scratch: each node's inherited opacity
  // Scratch of the paints without instances: each node as seen, every shown node's hit box in
  // paint order and the drop zones among them.
  std::vector<NodeSeen> seen;
  std::vector<runtime::input::hit::Hit> shown;
  std::vector<runtime::input::hit::DropZone> drops;
};

// One kind-0 instance per node with a visible fill or border, in device pixels.
Painted paint(const runtime::types::TreeState& tree, float scale);
// The same into `out`, reusing its buffers; without `with_instances` only the text runs, the
// hit list and the row count (the runtime's paint build makes the instances). With `shown`,
// the same pass makes its hit lists every shown node in paint order (the last one on top).
void paint(const runtime::types::TreeState& tree, float scale, Painted& out, bool with_instances = true,
           runtime::input::hit::HitState* shown = nullptr);

// A window host's painter: the fixture's instances into the runtime and, with `hits`, the hit
// list too, so presses find their target. Never asks for another frame.
bool paint_core(runtime::RuntimeCore& core, bool hits);
// None when every kind-8 scope is closed by one kind-9 record; else "unbalanced layer end" or
// "unclosed layer scope".
std::optional<std::string> check_layers(const std::vector<render::instance::Instance>& instances);

struct FrameLog {
  std::vector<render::instance::Instance> instances;
  std::array<float, 4> clear{};
  std::size_t surface_draws = 0;
  std::size_t material_draws = 0;
  base::Instant presented;
};

class Renderer {
 public:
  // Records a frame; a layer imbalance fails the running test.
  void draw(FrameLog frame);
  const std::vector<FrameLog>& frames() const { return frames_; }
  const FrameLog* last() const { return frames_.empty() ? nullptr : &frames_.back(); }

 private:
  std::vector<FrameLog> frames_;
};

}  // namespace veda::testkit
