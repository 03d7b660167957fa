#include <veda/el/focus.hpp>
#include <veda/el/input.hpp>
#include <veda/el/scroll.hpp>
#include <veda/el/virtual_rows.hpp>
#include <veda/el/el.hpp>
#include <veda/el/input/cursor.hpp>
#include <veda/el/states.hpp>

#include <bit>
#include <cstdint>


namespace veda::el {

focus::FocusSpec::FocusSpec() = default;
focus::FocusSpec::FocusSpec(const FocusSpec&) = default;
focus::FocusSpec& focus::FocusSpec::operator=(const FocusSpec&) = default;
focus::FocusSpec::~FocusSpec() = default;

focus::ModalSpec::ModalSpec() = default;
focus::ModalSpec::ModalSpec(const ModalSpec&) = default;
focus::ModalSpec& focus::ModalSpec::operator=(const ModalSpec&) = default;
focus::ModalSpec::~ModalSpec() = default;

virtual_rows::RowSource::RowSource() = default;
virtual_rows::RowSource::RowSource(const RowSource&) = default;
virtual_rows::RowSource& virtual_rows::RowSource::operator=(const RowSource&) = default;
virtual_rows::RowSource::~RowSource() = default;

input::InputSpec::InputSpec() = default;
input::InputSpec::InputSpec(const InputSpec&) = default;
input::InputSpec& input::InputSpec::operator=(const InputSpec&) = default;
input::InputSpec::~InputSpec() = default;

bool scroll::EndFade::operator==(const EndFade& o) const {
  if (c != o.c || enabled != o.enabled) return false;
  return !enabled || (a == o.a && b == o.b);
}

bool scroll::ScrollEdges::operator==(const ScrollEdges& o) const {
  if (edge_word != o.edge_word || edge_bytes != o.edge_bytes || fade_width != o.fade_width || margin != o.margin ||
      extra != o.extra)
    return false;
  if (start.enabled != o.start.enabled) return false;
  if (start.enabled && start.values != o.start.values) return false;
  return end == o.end;
}

}  // namespace veda::el

namespace veda::input::cursor {

bool ImageCursor::operator==(const ImageCursor& o) const {
  if (pixelated != o.pixelated || std::bit_cast<std::uint32_t>(hot_x) != std::bit_cast<std::uint32_t>(o.hot_x) ||
      std::bit_cast<std::uint32_t>(hot_y) != std::bit_cast<std::uint32_t>(o.hot_y))
    return false;
  if (png == o.png) return true;
  return png && o.png && *png == *o.png;
}

}  // namespace veda::input::cursor

#include <veda/el/drop.hpp>

namespace veda::el::drop {

DropSpec::DropSpec() = default;
DropSpec::DropSpec(const DropSpec&) = default;
DropSpec& DropSpec::operator=(const DropSpec&) = default;
DropSpec::~DropSpec() = default;

}  // namespace veda::el::drop

#include <veda/el/input/canvas_input.hpp>

namespace veda::input::canvas_input {

CanvasInput::CanvasInput() = default;
CanvasInput::CanvasInput(const CanvasInput&) = default;
CanvasInput& CanvasInput::operator=(const CanvasInput&) = default;
CanvasInput::~CanvasInput() = default;

}  // namespace veda::input::canvas_input
