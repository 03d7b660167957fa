#include <velloran/macos/window_attributes.hpp>

namespace velloran::macos::window_attributes {

namespace pax = platform::ax;

const std::array<std::string, SLOT_COUNT>& name_array() {
  thread_local const std::array<std::string, SLOT_COUNT> NAME_ARRAY = {
      "AXRole",  "AXSubrole",          "AXMinimized",     "AXFullScreen",    "AXPosition",
      "AXSize",  "AXFullScreenButton", "AXZoomButton",    "AXCloseButton",   "AXModal",
      "AXTitle", "AXDocument",         "AXIdentifier",    "AXCancelButton",  "AXDefaultButton"};
  return NAME_ARRAY;
}

WindowAttributes WindowAttributes::read(ax::Accessibility& accessibility, const ax::Element& element) {
  auto result = accessibility.copy_multiple_attribute_values(element, name_array(), 0);
  Values values{Unbatched{}};
  if (!result) {
    if (result.error() == pax::CANNOT_COMPLETE) values.emplace<Failed>();
  } else if (result->has_value() && (*result)->size() == SLOT_COUNT) {
    values.emplace<Batch>(Batch{std::move(**result)});
  }
  return WindowAttributes(accessibility, element, std::move(values));
}

namespace {

// A batch slot: the value, or the error it stands for.
std::expected<const pax::Value*, AXError> slot_value(const Batch& batch, std::size_t slot) {
  if (slot >= batch.values.size()) return std::unexpected(ax::NO_VALUE);
  const pax::Value& v = batch.values[slot];
  if (v.is<pax::Null>()) return std::unexpected(ax::NO_VALUE);
  // An error value is never taken for a point or size.
  if (const auto* e = v.get_if<pax::ErrorValue>()) {
    return std::unexpected(e->code == 0 ? ax::FAILURE : AXError{e->code});
  }
  return &v;
}

}  // namespace

template <class T>
std::expected<T, AXError> WindowAttributes::get(std::size_t slot) const {
  if (std::holds_alternative<Failed>(values_)) return std::unexpected(ax::CANNOT_COMPLETE);
  if (std::holds_alternative<Unbatched>(values_)) {
    if (slot >= SLOT_COUNT) return std::unexpected(ax::NO_VALUE);
    return ax::attribute<T>(*ax_, element_, name_array()[slot]);
  }
  auto v = slot_value(std::get<Batch>(values_), slot);
  if (!v) return std::unexpected(v.error());
  auto typed = ax::value_as<T>(**v);
  if (!typed) return std::unexpected(ax::ILLEGAL_ARGUMENT);
  return std::move(*typed);
}

template std::expected<std::string, AXError> WindowAttributes::get<std::string>(std::size_t) const;
template std::expected<bool, AXError> WindowAttributes::get<bool>(std::size_t) const;
template std::expected<ax::Array, AXError> WindowAttributes::get<ax::Array>(std::size_t) const;
template std::expected<ax::Element, AXError> WindowAttributes::get<ax::Element>(std::size_t) const;
template std::expected<ax::AxValue, AXError> WindowAttributes::get<ax::AxValue>(std::size_t) const;

std::expected<bool, AXError> WindowAttributes::optional_bool(std::size_t slot) const {
  auto v = get<bool>(slot);
  if (v) return *v;
  if (v.error() == ax::NO_VALUE || v.error() == ax::ATTRIBUTE_UNSUPPORTED) return false;
  return std::unexpected(v.error());
}

std::optional<geometry::Rect> WindowAttributes::frame() const {
  auto position = get<ax::AxValue>(POSITION);
  if (!position || !std::holds_alternative<pax::Point>(*position)) return std::nullopt;
  auto size = get<ax::AxValue>(SIZE);
  if (!size) return std::nullopt;
  return ax::frame_of(*position, *size);
}

}  // namespace velloran::macos::window_attributes
