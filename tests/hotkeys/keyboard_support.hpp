#pragma once
// Simulated input sources over the shipped test layouts.
#include <platform/sim/keyboard.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velloran::testing {

inline platform::tis::LayoutData layout_file(const std::string& name) {
  // TEST_DATA_DIR is <repo>/tests/hotkeys/data, which need not exist.
  auto repo = std::filesystem::path(TEST_DATA_DIR).parent_path().parent_path().parent_path();
  auto data = platform::sim::load_key_layout(repo / "platform" / "layouts" / name);
  if (!data) ADD_FAILURE() << data.error();
  return data ? *data : platform::tis::LayoutData{};
}

// Sources "us", "moved", "dead" (layouts), "kana" (an input method without layout data).
inline void add_test_sources(platform::sim::KeyboardInputs& tis) {
  tis.add_source("us", {std::string("com.apple.keylayout.US"), layout_file("us.json")});
  tis.add_source("moved", {std::string("org.velloran.test.moved"), layout_file("moved.json")});
  tis.add_source("dead", {std::string("org.velloran.test.dead"), layout_file("dead.json")});
  tis.add_source("kana", {std::string("org.velloran.test.kana"), std::nullopt});
  tis.select("us", "us", "us");
}

}  // namespace velloran::testing
