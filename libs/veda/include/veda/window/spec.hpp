#pragma once
// One connected display as the app's window-spec factory sees it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace veda::window::spec {

struct Display {
  std::optional<std::string> name;
  std::shared_ptr<const void> monitor;  // the platform's handle, kept alive with the record
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1;
  bool primary = false;

  // Stops the program when the scale is not a positive normal number.
  static Display make(std::optional<std::string> name, std::int32_t x, std::int32_t y, std::uint32_t width,
                      std::uint32_t height, double scale, bool primary);
};

}  // namespace veda::window::spec
