#pragma once
// flexgrid: a CSS layout engine (block, flex, grid, absolute positioning) over any tree that
// answers its questions. This header holds the style record every node carries; geometry.hpp
// holds the boxes, requests and outputs; compute.hpp the algorithms.
//
// Decisions callers rely on:
// - Sizes are border-box sizes. No floats, calc() or writing modes; layout is left to right.
// - Percentages are fractions: 1.0 is 100 %.
// - Codes below are fixed: packed styles store them as they are.
// - Position 1 (static) makes no containing block: absolute descendants travel up to the
//   nearest relative or absolute ancestor as out-of-flow candidates.
// - Bad input gives defined results: a NaN or infinite length reads as auto where auto is
//   allowed, else 0; negative sizes, min/max, paddings, borders and gaps read as 0 (margins and
//   insets may be negative); negative or NaN flex factors read as 0; an aspect ratio that is not
//   positive and finite is none; a minimum above the maximum wins; grid lines, spans and repeat
//   counts are clamped to GRID_LINE_LIMIT; non-rectangular template areas are ignored; finite
//   lengths, factors and measure answers beyond LENGTH_LIMIT are held at it and aspect ratios
//   within [1 / LENGTH_LIMIT, LENGTH_LIMIT], so finite inputs give finite boxes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flexgrid {

// Grid line numbers, spans and repeat counts are clamped to this.
inline constexpr int GRID_LINE_LIMIT = 1000;
// Magnitude limit of lengths, flex factors and measure answers, in points.
inline constexpr float LENGTH_LIMIT = 1e9f;

enum class Display : std::uint8_t { Block = 0, FlowRoot = 1, Flex = 2, Grid = 3, None = 4 };
enum class Position : std::uint8_t { Relative = 0, Static = 1, Absolute = 2 };
enum class FlexDirection : std::uint8_t { Row = 0, Column = 1, RowReverse = 2, ColumnReverse = 3 };
enum class FlexWrap : std::uint8_t { NoWrap = 0, Wrap = 1, WrapReverse = 2 };
enum class Overflow : std::uint8_t { Visible = 0, Clip = 1, Hidden = 2, Scroll = 3 };
enum class GridAutoFlow : std::uint8_t { Row = 0, Column = 1, RowDense = 2, ColumnDense = 3 };

// Item alignment keywords (align-items/-self, justify-items/-self); 0 is unset.
namespace item_align {
inline constexpr std::uint8_t START = 1, END = 2, FLEX_START = 3, FLEX_END = 4, CENTER = 5,
                              BASELINE = 6, SELF_START = 7, SELF_END = 8, STRETCH = 9;
}
// Content alignment keywords (justify-/align-content); 0 is unset.
namespace content_align {
inline constexpr std::uint8_t START = 1, END = 2, FLEX_START = 3, FLEX_END = 4, CENTER = 5,
                              SPACE_BETWEEN = 6, SPACE_AROUND = 7, SPACE_EVENLY = 8, STRETCH = 9;
}
// Overflow safety of an alignment: 0 as the property's default, 1 safe, 2 unsafe.
namespace align_safety {
inline constexpr std::uint8_t DEFAULT = 0, SAFE = 1, UNSAFE = 2;
}

// One alignment: a keyword code (0 unset) and its safety code.
struct Align {
  std::uint8_t keyword = 0;
  std::uint8_t safety = 0;
  bool set() const { return keyword != 0; }
  friend bool operator==(const Align&, const Align&) = default;
};

// Kinds of a length-like value. Width and height take all; min/max sizes, flex-basis and insets
// take length, percent and auto; margins length, percent and auto; paddings, borders and gaps
// length and percent. A kind a property does not take reads as its default.
enum class DimKind : std::uint8_t {
  Length = 0, Percent = 1, Auto = 2, MaxContent = 3, MinContent = 4, FitContent = 5
};

// A length-like value: points, a fraction of the reference size, or a keyword.
struct Dim {
  DimKind kind = DimKind::Auto;
  float value = 0.0f;
  static constexpr Dim length(float v) { return {DimKind::Length, v}; }
  static constexpr Dim percent(float fraction) { return {DimKind::Percent, fraction}; }
  static constexpr Dim automatic() { return {DimKind::Auto, 0.0f}; }
  static constexpr Dim max_content() { return {DimKind::MaxContent, 0.0f}; }
  static constexpr Dim min_content() { return {DimKind::MinContent, 0.0f}; }
  static constexpr Dim fit_content() { return {DimKind::FitContent, 0.0f}; }
  static constexpr Dim zero() { return {DimKind::Length, 0.0f}; }
  bool is_auto() const { return kind == DimKind::Auto; }
  friend bool operator==(const Dim&, const Dim&) = default;
};

// Four sides, in the order left, right, top, bottom.
template <class T>
struct Edges {
  T left{}, right{}, top{}, bottom{};
  friend bool operator==(const Edges&, const Edges&) = default;
};

// Kinds of a grid track breadth. Fr only as a maximum; FitContent's value is its limit
// (a length, or a fraction when `fit_percent` is set).
enum class BreadthKind : std::uint8_t {
  Length = 0, Percent = 1, Fr = 2, Auto = 3, MinContent = 4, MaxContent = 5, FitContent = 6
};

struct Breadth {
  BreadthKind kind = BreadthKind::Auto;
  float value = 0.0f;
  bool fit_percent = false;
  static constexpr Breadth length(float v) { return {BreadthKind::Length, v, false}; }
  static constexpr Breadth percent(float f) { return {BreadthKind::Percent, f, false}; }
  static constexpr Breadth fr(float f) { return {BreadthKind::Fr, f, false}; }
  static constexpr Breadth automatic() { return {BreadthKind::Auto, 0.0f, false}; }
  static constexpr Breadth min_content() { return {BreadthKind::MinContent, 0.0f, false}; }
  static constexpr Breadth max_content() { return {BreadthKind::MaxContent, 0.0f, false}; }
  static constexpr Breadth fit_content(float v, bool percent = false) {
    return {BreadthKind::FitContent, v, percent};
  }
  friend bool operator==(const Breadth&, const Breadth&) = default;
};

// One track size: minmax(min, max). A plain breadth b is minmax(b, b), except 1fr-like maxima
// (minmax(auto, 1fr)) and fit-content(x) (minmax(auto, fit-content(x))).
struct TrackSize {
  Breadth min = Breadth::automatic();
  Breadth max = Breadth::automatic();
  static TrackSize of(Breadth b);
  friend bool operator==(const TrackSize&, const TrackSize&) = default;
};

enum class RepeatKind : std::uint8_t { None = 0, Count = 1, AutoFill = 2, AutoFit = 3 };

// One entry of grid-template-columns/-rows: a single track (`repeat` None, one track) or a
// repeat(). `names` holds tracks.size() + 1 lists: the names of the line before each track and
// after the last one (empty lists allowed, or `names` empty for no names at all). Names of
// adjoining lines merge, as in "[a] 10px [b] [c] 20px".
struct TrackEntry {
  RepeatKind repeat = RepeatKind::None;
  std::uint16_t count = 1;
  std::vector<TrackSize> tracks;
  std::vector<std::vector<std::string>> names;
  friend bool operator==(const TrackEntry&, const TrackEntry&) = default;
};

enum class GridLineKind : std::uint8_t { Auto = 0, Line = 1, Span = 2 };

// One side of a grid placement: auto, a line (a number, or the n-th line of a name; negative
// numbers count from the end) or a span (a count, or up to the n-th line of a name).
struct GridLine {
  GridLineKind kind = GridLineKind::Auto;
  std::int16_t value = 0;
  std::string name;
  static GridLine automatic() { return {}; }
  static GridLine line(std::int16_t n) { return {GridLineKind::Line, n, {}}; }
  static GridLine span(std::int16_t n) { return {GridLineKind::Span, n, {}}; }
  static GridLine named(std::string name, std::int16_t n = 1) {
    return {GridLineKind::Line, n, std::move(name)};
  }
  static GridLine named_span(std::string name, std::int16_t n = 1) {
    return {GridLineKind::Span, n, std::move(name)};
  }
  bool is_auto() const { return kind == GridLineKind::Auto; }
  friend bool operator==(const GridLine&, const GridLine&) = default;
};

struct GridPlacement {
  GridLine start, end;
  bool is_auto() const { return start.is_auto() && end.is_auto(); }
  friend bool operator==(const GridPlacement&, const GridPlacement&) = default;
};

// The complete style of one node, at CSS defaults except display (flex) and the shrink factor.
struct Style {
  Display display = Display::Flex;
  Position position = Position::Relative;
  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;
  float scrollbar_width = 0.0f;

  Edges<Dim> inset{Dim::automatic(), Dim::automatic(), Dim::automatic(), Dim::automatic()};
  Dim width = Dim::automatic();
  Dim height = Dim::automatic();
  Dim min_width = Dim::automatic();
  Dim min_height = Dim::automatic();
  Dim max_width = Dim::automatic();
  Dim max_height = Dim::automatic();
  std::optional<float> aspect_ratio;

  Edges<Dim> margin{Dim::zero(), Dim::zero(), Dim::zero(), Dim::zero()};
  Edges<Dim> padding{Dim::zero(), Dim::zero(), Dim::zero(), Dim::zero()};
  Edges<Dim> border{Dim::zero(), Dim::zero(), Dim::zero(), Dim::zero()};
  Dim column_gap = Dim::zero();
  Dim row_gap = Dim::zero();

  Align align_items, align_self, justify_items, justify_self;
  Align align_content, justify_content;

  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;
  Dim flex_basis = Dim::automatic();

  std::vector<TrackEntry> grid_template_columns;
  std::vector<TrackEntry> grid_template_rows;
  std::vector<TrackSize> grid_auto_columns;
  std::vector<TrackSize> grid_auto_rows;
  GridAutoFlow grid_auto_flow = GridAutoFlow::Row;
  std::vector<std::string> grid_template_areas;  // one string per row, names split by spaces
  GridPlacement grid_row, grid_column;

  Style();
  Style(const Style&);
  Style(Style&&) noexcept;
  Style& operator=(const Style&);
  Style& operator=(Style&&) noexcept;
  ~Style();
  friend bool operator==(const Style&, const Style&);
};

}  // namespace flexgrid
