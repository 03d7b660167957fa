#include <veda/testkit/test_app.hpp>

#include <veda/el/handlers.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>

namespace veda::testkit {

el::El text_field(std::string key, float width, float height) {
  el::El field;
  field.style.set_width(flexgrid::Dim::length(width));
  field.style.set_height(flexgrid::Dim::length(height));
  field.visual.background = {0.1f, 0.1f, 0.1f, 1};
  auto spec = zevo_zovi::Boxed<el::input::InputSpec>::make();
  spec->single_line = true;
  spec->on_edit = el::handlers::share<dudo_veru::TextEdit*(States)>(
      [](States s) { return &s.as<TestApp>().edit; });
  field.cold.deref_mut().input = std::move(spec);
  field.role = 5;  // "textbox"
  return std::move(field).key(key);
}

el::El TestApp::view(TestApp& app, runtime::cx::CxCore&) {
  el::El root;
  veda_layout::style::modify_cold(root.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  root.style.set_padding_all(flexgrid::Dim::length(8));
  root.style.set_gap(0, 4);

  el::El button;
  button.style.set_width(flexgrid::Dim::length(120));
  button.style.set_height(flexgrid::Dim::length(32));
  button.visual.background = {0.2f, 0.4f, 0.9f, 1};
  button.visual.radius = 6;
  button = std::move(button).key("button");
  button.set_on_press_tx<TestApp>([](TestApp& a, el::Tx& tx) {
    ++a.counter;
    a.pressed_at = tx.now;
    a.log.push_back("press ok");
  });
  root.push_child(std::move(button));
  root.push_child(text_field("field", 200, 28));
  for (const std::string& item : app.items) root.push_child(el::text(item).key(item));
  return root;
}

runtime::driver::RuntimeHooks<TestApp> TestApp::hooks() {
  runtime::driver::RuntimeHooks<TestApp> h;
  h.view = &TestApp::view;
  return h;
}

}  // namespace veda::testkit
