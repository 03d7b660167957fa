#pragma once
// A segmented control: mutually exclusive text segments on a rounded track, a raised
// indicator under the selected one. A radio group for assistive technology.
#include <veda_kit/acts.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veda_kit::controls::segmented {

struct SegmentWidth {
  enum class Tag : std::uint32_t { Fixed = 0, Fill = 1, EqualColumns = 2 };
  Tag tag = Tag::Fixed;
  float width = 232;

  static SegmentWidth fixed(float w) { return {Tag::Fixed, w}; }
  static SegmentWidth fill() { return {Tag::Fill, 0}; }
  static SegmentWidth equal_columns() { return {Tag::EqualColumns, 0}; }
};

struct SegmentedControl {
  std::vector<std::string> items;
  std::optional<std::size_t> selected_index;
  std::vector<ControlState> segment_states;
  std::optional<std::string> group_label;
  SegmentWidth segment_width;
  // For a segment index, the decorator that attaches its press handler.
  std::function<Decorator(std::size_t)> pick;

  template <class Item>
  static SegmentedControl make(const std::vector<Item>& list) {
    SegmentedControl c;
    for (const auto& item : list) c.items.emplace_back(item);
    return c;
  }
  static SegmentedControl make(std::initializer_list<std::string_view> list) {
    SegmentedControl c;
    for (std::string_view item : list) c.items.emplace_back(item);
    return c;
  }

  SegmentedControl label(std::string_view text) && {
    group_label = std::string(text);
    return std::move(*this);
  }
  SegmentedControl selected(std::optional<std::size_t> index) && {
    selected_index = index;
    return std::move(*this);
  }
  SegmentedControl width(SegmentWidth w) && {
    segment_width = w;
    return std::move(*this);
  }
  SegmentedControl states(std::vector<ControlState> s) && {
    segment_states = std::move(s);
    return std::move(*this);
  }
  // f(state, index, tx) runs when a segment is pressed (or takes focus by arrow keys).
  template <class S, class F>
  SegmentedControl on_pick(F f) && {
    pick = [f](std::size_t i) -> Decorator {
      return [f, i](veda::el::El el) {
        el.set_on_press_tx<S>([f, i](S& s, veda::el::Tx& tx) { f(s, i, tx); });
        return el;
      };
    };
    return std::move(*this);
  }

  veda::el::El build(const Kit& kit) &&;
};

}  // namespace veda_kit::controls::segmented
