#include "app_calls.hpp"

namespace velloran::macos {

namespace pax = platform::ax;

pax::AXError AppCalls::note(pax::AXError code) {
  if (code == pax::CANNOT_COMPLETE) {
    late_ = true;
    apply::note_timed_out(app_);
  }
  return code;
}

std::expected<pax::Value, pax::AXError> AppCalls::copy_attribute_value(const pax::Element& element,
                                                                     std::string_view attribute) {
  if (late()) return std::unexpected(pax::CANNOT_COMPLETE);
  auto value = inner_.copy_attribute_value(element, attribute);
  if (!value) note(value.error());
  return value;
}

pax::BatchResult AppCalls::copy_multiple_attribute_values(const pax::Element& element,
                                                          std::span<const std::string> attributes,
                                                          std::uint32_t options) {
  if (late()) return std::unexpected(pax::CANNOT_COMPLETE);
  auto values = inner_.copy_multiple_attribute_values(element, attributes, options);
  if (!values) note(values.error());
  return values;
}

std::expected<bool, pax::AXError> AppCalls::is_attribute_settable(const pax::Element& element,
                                                                 std::string_view attribute) {
  if (late()) return std::unexpected(pax::CANNOT_COMPLETE);
  auto settable = inner_.is_attribute_settable(element, attribute);
  if (!settable) note(settable.error());
  return settable;
}

pax::AXError AppCalls::set_attribute_value(const pax::Element& element, std::string_view attribute,
                                           const pax::Value& value) {
  if (late()) return pax::CANNOT_COMPLETE;
  return note(inner_.set_attribute_value(element, attribute, value));
}

pax::AXError AppCalls::perform_action(const pax::Element& element, std::string_view action) {
  if (late()) return pax::CANNOT_COMPLETE;
  return note(inner_.perform_action(element, action));
}

}  // namespace velloran::macos
