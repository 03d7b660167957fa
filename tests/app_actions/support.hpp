#pragma once
// The actions suite runs on the shared simulated-desktop runtime and its small desk.
#include "support/sim_runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velloran::app::runtime::test {

using namespace test_support::small_desk;

class ActionsTest : public test_support::DesktopRuntimeTest {
 protected:
  ActionsTest() : DesktopRuntimeTest("actions") {}
};

}  // namespace velloran::app::runtime::test
