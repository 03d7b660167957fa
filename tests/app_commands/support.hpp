#pragma once
// The commands suite runs on the shared simulated-desktop runtime and its small desk.
#include "support/sim_runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velloran::app::runtime::commands_test {

using namespace test_support::small_desk;

class CommandsTest : public test_support::DesktopRuntimeTest {
 protected:
  CommandsTest() : DesktopRuntimeTest("commands") {}
};

}  // namespace velloran::app::runtime::commands_test
