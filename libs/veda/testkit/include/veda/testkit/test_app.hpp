#pragma once
// A small app for framework tests: a counter, a log of handler calls, a text field's editor
// and a list model; and a second state type for tests of foreign-state handlers.
#include <veda/el/el.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/driver.hpp>
#include <dudo_veru/text_edit.hpp>

#include <string>
#include <vector>

namespace veda::testkit {

struct TestApp {
  int counter = 0;
  std::vector<std::string> log;  // one entry per handler call, such as "press ok"
  dudo_veru::TextEdit edit;
  std::vector<std::string> items{"alpha", "beta"};
  double pressed_at = -1;  // the transaction time the press handler saw

  // A column: the button "button" (120 × 32) and the text field "field" (200 × 28) at fixed
  // sizes, then one text row per item.
  static el::El view(TestApp& app, runtime::cx::CxCore& cx);
  static runtime::driver::RuntimeHooks<TestApp> hooks();
};

struct OtherState {
  std::string note;
};

// A text field element holding an input record over the app's editor.
el::El text_field(std::string key, float width, float height);

}  // namespace veda::testkit
