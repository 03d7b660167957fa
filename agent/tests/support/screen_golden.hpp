#pragma once
// A window's pixels read back from the X server and compared with a golden PNG, for the
// screen tests of the agent and of the libraries under it.
//
// VEDA_UPDATE_GOLDEN=1 writes the goldens instead of comparing.
#include <base/testing/golden.hpp>

#include <optional>
#include <string>

namespace agent_test {

using Screenshot = test_golden::Image;

// Every channel within 1/255 of the golden. A failure writes the image got and a difference
// image (each channel's error, stretched so a one-step error shows) under golden-out.
void expect_screen(const Screenshot& got, const std::string& golden);

// The pixels of the X window (any connection's display); none unless it is viewable.
std::optional<Screenshot> grab_window(void* x_display, unsigned long x_window);

}  // namespace agent_test
