#pragma once
// The drawn title bar's press logic: a press starts a native window move, a double click
// performs the system's title-bar action.
#include <cstdint>

namespace veda::runtime::input::titlebar {

struct Titlebar {
  // 0 press on a title-bar element, 1 press on no element (flag: inside the native band),
  // 2 secondary press (flag: on a title-bar element), 3 secondary release, 4 cancel.
  struct Event {
    std::uint8_t kind = 0;
    bool flag = false;
    double time = 0;
    float x = 0;
    float y = 0;
    double interval = 0.5;  // the system double-click interval
  };
  static constexpr std::uint8_t RECORDED = 1;   // state bit: a press is recorded
  static constexpr std::uint8_t SECONDARY = 2;  // state bit: a secondary press is under way

  std::uint8_t state = 0;
  double time = 0;  // the recorded press
  float x = 0;
  float y = 0;
  float band = 0;  // the native title-bar band's height, stored by the host before each press
  // Read by the host after each press: 0 start a window move, 1 the double-click action,
  // 2 nothing; the host sets it back to 2.
  std::uint8_t result = 2;

  void act(const Event& event);
  bool operator==(const Titlebar&) const = default;
};

}  // namespace veda::runtime::input::titlebar
