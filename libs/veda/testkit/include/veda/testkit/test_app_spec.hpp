#pragma once
// The test app as a whole application, for tests that run the real event loop.
#include <veda/host/app/app.hpp>
#include <veda/testkit/test_app.hpp>

namespace veda::testkit {

inline app::AppSpec<TestApp> test_app_spec() {
  app::AppSpec<TestApp> spec;
  spec.name = "Test app";
  spec.size = {240, 160};
  spec.state = [] { return TestApp{}; };
  spec.view = TestApp::view;
  return spec;
}

}  // namespace veda::testkit
