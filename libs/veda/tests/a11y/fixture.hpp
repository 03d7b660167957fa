#pragma once
// A board whose view each test writes, on the kit's fixed-metric text, and the lookups the
// accessibility cases share.
#include <veda/a11y/node.hpp>
#include <veda/a11y/tree.hpp>
#include <veda/a11y/update.hpp>
#include <veda/el/el.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <dudo_veru/text_edit.hpp>
#include <veda/testkit/kit.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace a11y_test {

namespace el = veda::el;

struct Board {
  std::function<el::El(Board&)> view;
  int presses = 0;
  std::string label = "Save";
};

inline veda::runtime::driver::RuntimeHooks<Board> board_hooks() {
  veda::runtime::driver::RuntimeHooks<Board> h;
  h.view = [](Board& b, veda::runtime::cx::CxCore&) { return b.view(b); };
  return h;
}

// A sized box; children go in a column.
inline el::El box(float w, float h) {
  el::El e;
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  return e;
}

inline el::El column(std::vector<el::El> children) {
  el::El root;
  veda_layout::style::modify_cold(root.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  for (auto& c : children) root.push_child(std::move(c));
  return root;
}

inline el::El button(std::string key, std::string label) {
  el::El b = box(120, 32).key(key).label(label).a11y_role("button");
  b.set_on_press_tx<Board>([](Board& s, el::Tx&) { ++s.presses; });
  return b;
}

// A read-only text field over its own editor record.
inline el::El field(std::string key, std::string text, bool secure) {
  el::El f = box(200, 28);
  auto spec = zevo_zovi::Boxed<el::input::InputSpec>::make();
  spec->single_line = true;
  spec->secure = secure;
  spec->edit = zevo_zovi::Boxed<dudo_veru::TextEdit>::make(text);
  f.cold.deref_mut().input = std::move(spec);
  // The shown text, as the editor's synchronisation gives it to the field.
  auto shown = veda::el::text_spec::fresh();
  shown.make_mut().text = text;
  shown.make_mut().secure = secure;
  f.text = std::move(shown);
  f.role = 5;  // "textbox"
  return std::move(f).key(key);
}

struct Fixture : ::testing::Test {
  veda::testkit::Harness<Board> kit{Board{}, board_hooks(), 400, 300, 2};

  void show(std::function<el::El(Board&)> view) {
    kit.app().view = std::move(view);
    kit.core.commit.rebuild = true;
    kit.step();
    kit.step();
  }
  std::size_t at(std::string_view key) const {
    const auto* n = kit.node(key);
    EXPECT_NE(n, nullptr) << key;
    return n ? static_cast<std::size_t>(n - kit.core.tree.nodes.data()) : 0;
  }
  axtree::NodeId id(std::string_view key) const { return veda::a11y::tree::element_id(kit.node(key)->id); }
  axtree::Node record(std::string_view key) {
    const auto i = at(key);
    const auto role = veda::a11y::node::a11y_role(kit.core, i);
    EXPECT_TRUE(role) << key;
    return veda::a11y::node::a11y_node(kit.core, i, role.value_or(axtree::Role::Group), {});
  }
};

}  // namespace a11y_test
