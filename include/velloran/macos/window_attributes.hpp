#pragma once
// Fifteen window attributes read in one cross-process batch, with a fallback to
// single reads for applications that cannot answer a batch.
#include <velloran/macos/ax.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <variant>

namespace velloran::macos::window_attributes {

using ax::AXError;

// Slots of the batch, in the order the names are asked for.
inline constexpr std::size_t ROLE = 0;
inline constexpr std::size_t SUBROLE = 1;
inline constexpr std::size_t MINIMIZED = 2;
inline constexpr std::size_t FULL_SCREEN = 3;
inline constexpr std::size_t POSITION = 4;
inline constexpr std::size_t SIZE = 5;
inline constexpr std::size_t FULL_SCREEN_BUTTON = 6;
inline constexpr std::size_t ZOOM_BUTTON = 7;
inline constexpr std::size_t CLOSE_BUTTON = 8;
inline constexpr std::size_t MODAL = 9;
inline constexpr std::size_t TITLE = 10;
inline constexpr std::size_t DOCUMENT = 11;
inline constexpr std::size_t IDENTIFIER = 12;
inline constexpr std::size_t CANCEL_BUTTON = 13;
inline constexpr std::size_t DEFAULT_BUTTON = 14;
inline constexpr std::size_t SLOT_COUNT = 15;

// The attribute names of the slots, built once per thread.
const std::array<std::string, SLOT_COUNT>& name_array();

// The batch answered: one value per slot.
struct Batch {
  ax::Array values;
};
// The batch timed out: every slot answers CANNOT_COMPLETE without asking again.
struct Failed {};
// The batch failed otherwise: every slot is read on its own.
struct Unbatched {};

using Values = std::variant<Batch, Failed, Unbatched>;

class WindowAttributes {
 public:
  static WindowAttributes read(ax::Accessibility& accessibility, const ax::Element& element);

  // The slot's value of the wanted type (std::string, bool, Array, Element or AxValue).
  template <class T>
  std::expected<T, AXError> get(std::size_t slot) const;
  // A boolean slot; no value and unsupported read as false.
  std::expected<bool, AXError> optional_bool(std::size_t slot) const;
  // From the position and size slots.
  std::optional<geometry::Rect> frame() const;

  const Values& values() const { return values_; }
  const ax::Element& element() const { return element_; }
  ax::Accessibility& accessibility() const { return *ax_; }

 private:
  WindowAttributes(ax::Accessibility& accessibility, ax::Element element, Values values)
      : ax_(&accessibility), element_(std::move(element)), values_(std::move(values)) {}

  ax::Accessibility* ax_;
  ax::Element element_;
  Values values_;
};

}  // namespace velloran::macos::window_attributes
