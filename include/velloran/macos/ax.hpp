#pragma once
// The typed layer over Accessibility: single attribute reads of a wanted type,
// writes of a window's position and size, frames and window numbers.
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>

#include <platform/ax.hpp>

#include <base/debug_format.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velloran::macos::ax {

using platform::ax::Accessibility;
using platform::ax::Array;
using platform::ax::Element;

// An Accessibility error code (never 0); prints as `AXError(-25204)`.
struct AXError {
  std::int32_t code = 0;
  bool operator==(const AXError&) const = default;
};

inline constexpr AXError FAILURE{platform::ax::FAILURE};
inline constexpr AXError ILLEGAL_ARGUMENT{platform::ax::ILLEGAL_ARGUMENT};
inline constexpr AXError CANNOT_COMPLETE{platform::ax::CANNOT_COMPLETE};
inline constexpr AXError ATTRIBUTE_UNSUPPORTED{platform::ax::ATTRIBUTE_UNSUPPORTED};
inline constexpr AXError NOTIFICATION_ALREADY_REGISTERED{platform::ax::NOTIFICATION_ALREADY_REGISTERED};
inline constexpr AXError NO_VALUE{platform::ax::NO_VALUE};

// A value of the boxed kind: a point, a size, or an attribute's own error.
using AxValue = std::variant<platform::ax::Point, platform::ax::Size, platform::ax::ErrorValue>;

// The value of `attribute` when it has the wanted type: std::string, bool, Array,
// Element or AxValue. A null value is NO_VALUE, another type ILLEGAL_ARGUMENT.
template <class T>
std::expected<T, AXError> attribute(Accessibility& ax, const Element& element, std::string_view name);

// The wanted type taken out of a loosely typed value, when it has that type.
template <class T>
std::optional<T> value_as(const platform::ax::Value& value);

std::expected<bool, AXError> is_settable(Accessibility& ax, const Element& element, std::string_view name);
// Writes "AXPosition" / "AXSize"; FAILURE without calling the application when the
// value cannot be boxed.
std::expected<void, AXError> set_position(Accessibility& ax, const Element& element, std::int32_t x, std::int32_t y);
std::expected<void, AXError> set_size(Accessibility& ax, const Element& element, std::int32_t width,
                                      std::int32_t height);

// Position, then size, rounded half away from zero into 32-bit points.
std::optional<geometry::Rect> window_frame(Accessibility& ax, const Element& element);
// The attributes window_frame reads together, and the frame in their answer; none when the
// answer holds no batch (window_frame then reads each alone).
std::span<const std::string> frame_attributes();
std::optional<std::optional<geometry::Rect>> frame_in(const platform::ax::BatchResult& batch);
// The frame of a point and a size; none when either is missing or not finite.
std::optional<geometry::Rect> frame_of(const AxValue& position, const AxValue& size);

// The window's window-server number under its application's incarnation.
std::optional<model::PhysicalWindowId> physical_window_id(Accessibility& ax, const model::AppInstanceId& app,
                                                          const Element& window);

// Known not to be a standard window; unreadable role or subrole count as standard.
bool is_non_standard_window_element(Accessibility& ax, const Element& element);

// The items of an array that have the wanted type, in order.
template <class T>
std::vector<T> cf_array_items(const Array& array) {
  std::vector<T> out;
  for (const auto& item : array)
    if (auto v = value_as<T>(item)) out.push_back(std::move(*v));
  return out;
}

}  // namespace velloran::macos::ax

template <>
struct fmt::formatter<velloran::macos::ax::AXError> : base::DebugFormatter {
  template <class Ctx>
  auto format(const velloran::macos::ax::AXError& e, Ctx& ctx) const {
    return base::write_tuple(ctx.out(), "AXError", e.code);
  }
};
