#include <velloran/macos/ax.hpp>

#include "rounding.hpp"

namespace velloran::macos::ax {

namespace pax = platform::ax;

template <class T>
std::optional<T> value_as(const pax::Value& value) {
  if constexpr (std::is_same_v<T, AxValue>) {
    if (const auto* p = value.get_if<pax::Point>()) return AxValue(*p);
    if (const auto* s = value.get_if<pax::Size>()) return AxValue(*s);
    if (const auto* e = value.get_if<pax::ErrorValue>()) return AxValue(*e);
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, Element>) {
    const auto* e = value.get_if<Element>();
    if (e == nullptr || !*e) return std::nullopt;
    return *e;
  } else {
    const auto* v = value.get_if<T>();
    if (v == nullptr) return std::nullopt;
    return *v;
  }
}

template <class T>
std::expected<T, AXError> attribute(Accessibility& ax, const Element& element, std::string_view name) {
  auto value = ax.copy_attribute_value(element, name);
  if (!value) return std::unexpected(AXError{value.error()});
  if (value->is<pax::Null>()) return std::unexpected(NO_VALUE);
  auto typed = value_as<T>(*value);
  if (!typed) return std::unexpected(ILLEGAL_ARGUMENT);
  return std::move(*typed);
}

template std::optional<std::string> value_as<std::string>(const pax::Value&);
template std::optional<bool> value_as<bool>(const pax::Value&);
template std::optional<Array> value_as<Array>(const pax::Value&);
template std::optional<Element> value_as<Element>(const pax::Value&);
template std::optional<AxValue> value_as<AxValue>(const pax::Value&);
template std::expected<std::string, AXError> attribute<std::string>(Accessibility&, const Element&, std::string_view);
template std::expected<bool, AXError> attribute<bool>(Accessibility&, const Element&, std::string_view);
template std::expected<Array, AXError> attribute<Array>(Accessibility&, const Element&, std::string_view);
template std::expected<Element, AXError> attribute<Element>(Accessibility&, const Element&, std::string_view);
template std::expected<AxValue, AXError> attribute<AxValue>(Accessibility&, const Element&, std::string_view);

std::expected<bool, AXError> is_settable(Accessibility& ax, const Element& element, std::string_view name) {
  auto r = ax.is_attribute_settable(element, name);
  if (!r) return std::unexpected(AXError{r.error()});
  return *r;
}

namespace {
std::expected<void, AXError> write(Accessibility& ax, const Element& element, std::string_view name,
                                   const std::optional<pax::Value>& boxed) {
  if (!boxed) return std::unexpected(FAILURE);
  pax::AXError code = ax.set_attribute_value(element, name, *boxed);
  if (code != pax::SUCCESS) return std::unexpected(AXError{code});
  return {};
}
}  // namespace

std::expected<void, AXError> set_position(Accessibility& ax, const Element& element, std::int32_t x, std::int32_t y) {
  return write(ax, element, "AXPosition", ax.create_point_value(pax::Point{double(x), double(y)}));
}

std::expected<void, AXError> set_size(Accessibility& ax, const Element& element, std::int32_t width,
                                      std::int32_t height) {
  return write(ax, element, "AXSize", ax.create_size_value(pax::Size{double(width), double(height)}));
}

std::optional<geometry::Rect> frame_of(const AxValue& position, const AxValue& size) {
  const auto* p = std::get_if<pax::Point>(&position);
  const auto* s = std::get_if<pax::Size>(&size);
  if (p == nullptr || s == nullptr) return std::nullopt;
  auto x = round_to_i32(p->x);
  auto y = round_to_i32(p->y);
  auto w = round_to_i32(s->width);
  auto h = round_to_i32(s->height);
  if (!x || !y || !w || !h) return std::nullopt;
  return geometry::Rect{*x, *y, *w, *h};
}

std::span<const std::string> frame_attributes() {
  static const std::string names[] = {"AXPosition", "AXSize"};
  return names;
}

std::optional<std::optional<geometry::Rect>> frame_in(const pax::BatchResult& batch) {
  if (!batch || !*batch || (*batch)->size() != 2) return std::nullopt;
  const auto& values = **batch;
  auto position = values[0].is<pax::Null>() ? std::nullopt : value_as<AxValue>(values[0]);
  if (!position || !std::holds_alternative<pax::Point>(*position)) return std::optional<geometry::Rect>{};
  auto size = values[1].is<pax::Null>() ? std::nullopt : value_as<AxValue>(values[1]);
  if (!size) return std::optional<geometry::Rect>{};
  return frame_of(*position, *size);
}

std::optional<geometry::Rect> window_frame(Accessibility& ax, const Element& element) {
  // Both in one round trip; an application that cannot answer a batch is asked twice.
  if (auto frame = frame_in(ax.copy_multiple_attribute_values(element, frame_attributes(), 0))) return *frame;
  auto position = attribute<AxValue>(ax, element, "AXPosition");
  if (!position || !std::holds_alternative<pax::Point>(*position)) return std::nullopt;
  auto size = attribute<AxValue>(ax, element, "AXSize");
  if (!size) return std::nullopt;
  return frame_of(*position, *size);
}

std::optional<model::PhysicalWindowId> physical_window_id(Accessibility& ax, const model::AppInstanceId& app,
                                                          const Element& window) {
  pax::GetWindowFunction function = ax.find_get_window_function();
  if (function == nullptr) return std::nullopt;
  std::uint32_t number = 0;
  if (function(window, &number) != pax::SUCCESS || number == 0) return std::nullopt;
  return model::PhysicalWindowId{app, number};
}

bool is_non_standard_window_element(Accessibility& ax, const Element& element) {
  auto role = attribute<std::string>(ax, element, "AXRole");
  if (!role) return false;
  if (*role != "AXWindow") return true;
  auto subrole = attribute<std::string>(ax, element, "AXSubrole");
  if (!subrole) return false;
  return *subrole != "AXStandardWindow";
}

}  // namespace velloran::macos::ax
