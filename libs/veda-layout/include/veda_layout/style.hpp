#pragma once
// The packed layout style every element and layout node carries: the properties almost every
// element uses, packed inline, and the engine's full style record boxed beside them only when
// the inline part cannot reproduce it.
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

#include <flexgrid/style.hpp>

namespace veda_layout::style {

using flexgrid::Dim;

// Kind codes of the kind word: width/height take all four, min/max sizes the first three.
namespace kind {
inline constexpr std::uint16_t LENGTH = 0, PERCENT = 1, AUTO = 2, MAX_CONTENT = 3;
}

class CompactStyle {
 public:
  // Hot part, in this order.
  float width = 0, height = 0, min_width = 0, min_height = 0, max_width = 0, max_height = 0;
  float pad_left = 0, pad_right = 0, pad_top = 0, pad_bottom = 0;
  std::unique_ptr<flexgrid::Style> cold;
  std::uint16_t column_gap = 0, row_gap = 0, flex_grow = 0, flex_shrink = 0x3F80;
  // Bits 0-11: two-bit kinds of width, height, min/max width/height; 12-15 percent paddings.
  std::uint16_t kinds = 0x0AAA;
  // Bits 0-1 direction, 2-3 wrap, 4-5 overflow-x, 6-7 overflow-y.
  std::uint8_t flow = 0;
  // Bits 0-2 display code, 3-4 position, 5/6 column/row gap is a percentage, 7 zero basis.
  std::uint8_t box = 0;
  std::uint8_t align_items = 0;
  std::uint8_t align_self = 0xFF;       // 0xFF: unset
  std::uint8_t justify_content = 0;     // bit 7: snap_children
  std::uint8_t align_content = 0;

  static constexpr std::uint8_t SNAP_CHILDREN = 0x80;

  // Inline: elements make, move and drop styles by the thousand, almost all without a cold
  // record.
  CompactStyle() = default;
  CompactStyle(const CompactStyle& other);  // deep copy of the cold record
  CompactStyle(CompactStyle&&) noexcept = default;
  CompactStyle& operator=(const CompactStyle& other);
  CompactStyle& operator=(CompactStyle&&) noexcept = default;
  ~CompactStyle() = default;

  bool snap_children() const { return (justify_content & SNAP_CHILDREN) != 0; }
  void set_snap_children(bool on);

  // Bitwise equality of the hot fields, for styles without a cold part.
  bool hot_equal(const CompactStyle& other) const;

  // Setters: the hot part when it holds the value exactly, modify_cold otherwise.
  void set_width(Dim v);
  void set_height(Dim v);
  void set_min_width(Dim v);
  void set_min_height(Dim v);
  void set_max_width(Dim v);
  void set_max_height(Dim v);
  void set_margin_top(float v);
  void set_margin_right(float v);
  void set_margin_bottom(float v);
  void set_margin_left(float v);
  void set_margin_x(Dim v);
  void set_margin_y(Dim v);
  void set_pad_top(float v);
  void set_pad_right(float v);
  void set_pad_bottom(float v);
  void set_pad_left(float v);
  void set_padding_all(Dim v);
  void set_border(flexgrid::Edges<float> widths);
  void set_gap(float column, float row);
  void set_grow(float v);
  void set_flex_shrink(float v);
  void set_aspect_ratio(std::optional<float> ratio);
  void set_absolute_inset(flexgrid::Edges<Dim> inset);
  void set_grid_cell(std::uint16_t column_index);
  void set_equal_columns(std::uint32_t n);
};

// Equality of two styles: hot fields bitwise when neither has a cold part, eq_cold otherwise.
bool operator==(const CompactStyle& a, const CompactStyle& b);

// Packs an engine style; the cold part is kept only when the hot part cannot reproduce it.
CompactStyle from_style(const flexgrid::Style& s);
// The engine style a packed style stands for.
flexgrid::Style to_style(const CompactStyle& s);
// A copy with its own cold record.
CompactStyle clone_cold(const CompactStyle& s);
// Equality when at least one side has a cold part; neither having one is a programming error.
bool eq_cold(const CompactStyle& a, const CompactStyle& b);
// Whether an engine style needs a cold part.
bool needs_cold(const flexgrid::Style& s);

// Applies a change to the engine record behind a style and packs it again, keeping the
// snap_children bit.
void modify_cold_with(CompactStyle& s, void (*change)(flexgrid::Style&, void*), void* context);
template <class F>
void modify_cold(CompactStyle& s, F&& change) {
  using Fn = std::remove_reference_t<F>;
  modify_cold_with(
      s, [](flexgrid::Style& st, void* f) { (*static_cast<Fn*>(f))(st); },
      const_cast<void*>(static_cast<const void*>(&change)));
}

}  // namespace veda_layout::style
