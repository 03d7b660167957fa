#include <veda/runtime/input/cursor_choice.hpp>

#include <veda/runtime/core.hpp>
#include <veda/runtime/input/autoscroll.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>

#include <png.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace veda::runtime::input::cursor_choice {
namespace {

using ::veda::input::cursor::Cursor;
using ::veda::input::cursor::Named;
using ::veda::input::canvas_input::PointerButton;

const std::optional<Cursor>& cc_declared(const Node& n) {
  static const std::optional<Cursor> NONE;
  return n.handlers ? n.handlers->cursor : NONE;
}

bool cc_live(const RuntimeCore& core, std::size_t i) { return core.hit_live(i); }

bool cc_has_links(const Node& n) { return n.text && n.text->cold.present() && !n.text->cold->links.empty(); }

// A drag is selecting text.
bool cc_selecting(const RuntimeCore& core) {
  return core.text_input.phase.tag() == 1;
}

// The hit test of a list entry: through the node's turn once the tree has turned nodes.
bool cc_contains(const RuntimeCore& core, const input::hit::Hit& h, float x, float y) {
  return core.hit.turns.empty() ? input::hit::box_contains(h.box, x, y) : core.hit_contains_turned(h.node, h.box, x, y);
}

// The element whose cursor applies, when there is one.
std::optional<std::size_t> cc_element(const RuntimeCore& core, float x, float y) {
  const auto& p = core.pointer;
  if (const auto* held = p.press.held(); held && held->button.kind == PointerButton::Kind::Primary) {
    // A selection drag shows the cursor of the text holding the selection, wherever it goes.
    const auto i = cc_selecting(core) ? core.selection_holder() : core.live_index(held->path);
    if (!i || !cc_live(core, *i)) return std::nullopt;
    return i;
  }
  if (p.hold == 1 && !p.secondary && !p.tint && p.hovered)
    if (const auto [live, i] = core.hover_live(*p.hovered); live) return i;
  const auto top = core.top_target(x, y);
  const auto& nodes = core.tree.nodes;
  const auto declares_up_to = [&](std::size_t from, std::optional<std::size_t> stop) {
    for (std::optional<std::size_t> at = from; at && *at < nodes.size() && at != stop; at = nodes[*at].parent)
      if (cc_declared(nodes[*at])) return true;
    return false;
  };
  const auto& targets = core.hit.targets;
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    const auto i = core.tree.index.get(it->node);
    if (top && i == top) break;
    if (!i || !cc_contains(core, *it, x, y) || !cc_live(core, *i)) continue;
    // Below the first ancestor shared with the top target, or anywhere without one.
    std::optional<std::size_t> shared;
    if (top)
      for (std::optional<std::size_t> a = *top; a && !shared; a = nodes[*a].parent)
        for (std::optional<std::size_t> b = *i; b && !shared; b = nodes[*b].parent)
          if (*a == *b) shared = a;
    if (declares_up_to(*i, shared)) return i;
  }
  return top;
}

// A 64 × 64 badge: a light disc with a dark ring, and a dark arrow head for each direction
// it shows (unit vectors, y down).
std::shared_ptr<const std::vector<std::uint8_t>> cc_draw_badge(const std::vector<std::array<float, 2>>& arrows) {
  constexpr std::uint32_t SIDE = 64;
  std::vector<std::uint8_t> rgba(SIDE * SIDE * 4, 0);
  const auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t v, std::uint8_t a) {
    std::uint8_t* p = &rgba[(y * SIDE + x) * 4];
    p[0] = p[1] = p[2] = v;
    p[3] = a;
  };
  for (std::uint32_t y = 0; y < SIDE; ++y)
    for (std::uint32_t x = 0; x < SIDE; ++x) {
      const float dx = x + 0.5f - 32.0f, dy = y + 0.5f - 32.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      if (r <= 20.0f) put(x, y, 245, 235);
      if (r > 20.0f && r <= 23.0f) put(x, y, 40, 235);
      if (r <= 3.0f) put(x, y, 40, 255);
      for (const auto& [ux, uy] : arrows) {
        // Along the arrow from the centre, and across it.
        const float along = dx * ux + dy * uy, across = std::abs(dx * uy - dy * ux);
        if (along >= 8.0f && along <= 17.0f && across <= (17.0f - along) * 0.8f) put(x, y, 40, 255);
      }
    }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = SIDE;
  image.height = SIDE;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  auto out = std::make_shared<std::vector<std::uint8_t>>();
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return out;
  out->resize(size);
  if (!png_image_write_to_memory(&image, out->data(), &size, 0, rgba.data(), 0, nullptr)) out->clear();
  out->resize(size);
  return out;
}

Cursor cc_badge_cursor(Badge badge) {
  // Drawn once per thread, shared by every window of it.
  thread_local std::array<std::shared_ptr<const std::vector<std::uint8_t>>, 11> images;
  auto& png = images[static_cast<std::size_t>(badge)];
  if (!png) {
    constexpr float D = 0.70710678f;
    std::vector<std::array<float, 2>> arrows;
    switch (badge) {
      case Badge::Vertical: arrows = {{0, -1}, {0, 1}}; break;
      case Badge::Horizontal: arrows = {{-1, 0}, {1, 0}}; break;
      case Badge::Both: arrows = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}}; break;
      case Badge::Left: arrows = {{-1, 0}}; break;
      case Badge::Right: arrows = {{1, 0}}; break;
      case Badge::Down: arrows = {{0, 1}}; break;
      case Badge::DownLeft: arrows = {{-D, D}}; break;
      case Badge::DownRight: arrows = {{D, D}}; break;
      case Badge::Up: arrows = {{0, -1}}; break;
      case Badge::UpLeft: arrows = {{-D, -D}}; break;
      case Badge::UpRight: arrows = {{D, -D}}; break;
    }
    png = cc_draw_badge(arrows);
  }
  return Cursor{::veda::input::cursor::ImageCursor{png, 16.0f, 16.0f, true}};
}

}  // namespace

Badge autoscroll_badge(std::array<float, 2> reference, std::array<float, 2> pointer, bool horizontal, bool vertical) {
  const float sx = horizontal ? input::autoscroll::speed(pointer[0] - reference[0]) : 0.0f;
  const float sy = vertical ? input::autoscroll::speed(pointer[1] - reference[1]) : 0.0f;
  if (sy < 0) return sx > 0 ? Badge::UpRight : sx < 0 ? Badge::UpLeft : Badge::Up;
  if (sy > 0) return sx > 0 ? Badge::DownRight : sx < 0 ? Badge::DownLeft : Badge::Down;
  if (sx > 0) return Badge::Right;
  if (sx < 0) return Badge::Left;
  if (horizontal == vertical) return Badge::Both;
  return vertical ? Badge::Vertical : Badge::Horizontal;
}

}  // namespace veda::runtime::input::cursor_choice

namespace veda::runtime {

using namespace input::cursor_choice;

Cursor RuntimeCore::cursor() const {
  const RuntimeCore& core = *this;
  // 1.
  const auto& p = core.pointer;
  if (!p.pointer) return Cursor{};
  const auto [x, y] = *p.pointer;
  if (x < 0 || y < 0 || x >= core.viewport[0] || y >= core.viewport[1]) return Cursor{};
  // 2. An armed autoscroll shows where it would go.
  const auto& a = p.autoscroll;
  if (a.mode == input::autoscroll::Autoscroll::Mode::Armed)
    return cc_badge_cursor(autoscroll_badge({a.reference_x, a.reference_y}, {x, y}, a.horizontal.has_value(),
                                            a.vertical.has_value()));
  // 3.
  const auto e = cc_element(core, x, y);
  if (!e) return Cursor{};
  // 4.
  const auto& nodes = core.tree.nodes;
  const Node& n = nodes[*e];
  const auto over_link = [&] { return cc_has_links(n) && !cc_selecting(core) && core.link_at(*e, x, y); };
  if (const auto& declared = cc_declared(n)) return !n.input && over_link() ? Cursor{Named::Pointer} : *declared;
  if (n.input) {
    if (!cc_has_links(n)) return Cursor{Named::Text};
    // While the field's own click runs, only a press that went down on a link and stayed
    // keeps the hand.
    const auto& click = core.text_input.click;
    const bool clicking = click.pressed || std::holds_alternative<std::string>(click.dragging);
    const auto* held = p.press.held();
    const bool test = !clicking || (held && held->button.kind == PointerButton::Kind::Primary && !held->moved && held->link);
    return test && core.link_at(*e, x, y) ? Cursor{Named::Pointer} : Cursor{Named::Text};
  }
  if (n.role == "textbox") return Cursor{Named::Text};
  if (over_link()) return Cursor{Named::Pointer};
  for (std::optional<std::size_t> at = *e; at && *at < nodes.size(); at = nodes[*at].parent)
    if (const auto& declared = cc_declared(nodes[*at])) return *declared;
  return Cursor{};
}

}  // namespace veda::runtime
