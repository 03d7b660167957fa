// The segmented control on a running window: arrow keys move focus among the segments,
// wrapping at the ends, and the pick follows focus.
#include <veda_kit/controls/segmented.hpp>

#include <veda/testkit/kit.hpp>

#include <gtest/gtest.h>

namespace {

using veda::el::El;

struct Picks {
  std::size_t selected = 0;
  std::vector<std::size_t> picked;
};

El picks_view(Picks& app, veda::runtime::cx::CxCore&) {
  static const veda_kit::Kit kit = veda_kit::Kit::neutral(false);
  using veda_kit::controls::segmented::SegmentedControl;
  return SegmentedControl::make({"One", "Two", "Three"})
      .selected(app.selected)
      .width(veda_kit::controls::segmented::SegmentWidth::fixed(240))
      .on_pick<Picks>([](Picks& a, std::size_t i, veda::el::Tx&) {
        a.selected = i;
        a.picked.push_back(i);
      })
      .build(kit);
}

struct PicksKit : veda::testkit::Harness<Picks> {
  PicksKit() : Harness(Picks{}, hooks()) {
    window_focus(true);
    step();
  }
  static veda::runtime::driver::RuntimeHooks<Picks> hooks() {
    veda::runtime::driver::RuntimeHooks<Picks> h;
    h.view = &picks_view;
    return h;
  }
  void focus(std::string_view key) {
    core.keyboard.focus.focus = {true, false, std::nullopt, node(key)->path};
    core.keyboard.focus.keyboard_visible = true;
  }
};

TEST(SegmentedKeys, ArrowsWrapAndPickTheSegmentTheyFocus) {
  using dudo_veru::keys::Key;
  struct Case {
    const char* from;
    Key key;
    std::size_t picked;
  };
  const Case cases[] = {{"segment2", Key{Key::Right{}}, 0}, {"segment0", Key{Key::Left{}}, 2},
                        {"segment0", Key{Key::Right{}}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    PicksKit kit;
    kit.focus(c.from);
    kit.key(dudo_veru::keys::KeyEvent{c.key, {}});
    kit.step();
    EXPECT_EQ(kit.app().picked, (std::vector<std::size_t>{c.picked}));
  }
}

}  // namespace
