// The Layout pane in a headless settings window on a real config.toml: a gap slider drag
// writes once, when the pointer is released.
#include <velloran_agent/ui.hpp>
#include <velloran_agent/view.hpp>

#include <veda/runtime/cx.hpp>
#include <veda/testkit/kit.hpp>

#include <support/doc_fixture.hpp>

#include <memory>

#include <gtest/gtest.h>

namespace pane_window_case {

using velloran_agent::Pane;
using velloran_agent::Ui;

struct Window {
  std::unique_ptr<veda::testkit::Harness<Ui>> h;
  explicit Window(Ui ui) {
    veda::runtime::driver::RuntimeHooks<Ui> hooks;
    hooks.view = [](Ui& u, veda::runtime::cx::CxCore& cx) { return velloran_agent::view::view(u, cx); };
    h = std::make_unique<veda::testkit::Harness<Ui>>(std::move(ui), std::move(hooks), 920, 660, 2);
    h->instant_motion();
    h->step_until_idle(20);
  }
};

class LayoutWindow : public agent_test::ScratchDir {};

TEST_F(LayoutWindow, SliderDragWritesOnRelease) {
  const auto path = dir_ / "config.toml";
  const std::string text = "# gaps below\nversion = 1\n\n[settings]\nlayout = \"columns\" # mine\n";
  agent_test::write_file(path, text);
  Ui ui(velloran_agent::rules::Doc::load_from(path));
  ui.selected_pane = Pane::Layout;
  Window w(std::move(ui));
  const auto r = w.h->rect("all-slider");
  ASSERT_TRUE(r.has_value());
  const float y = (*r)[1] + (*r)[3] / 2;
  w.h->pointer_move((*r)[0] + 8, y);
  w.h->step();
  w.h->press((*r)[0] + 8, y);
  w.h->step();
  for (float dx = 8; dx <= 84; dx += 8) {
    w.h->pointer_move((*r)[0] + dx, y);
    w.h->step();
    EXPECT_EQ(agent_test::read_file(path), text) << dx;
  }
  w.h->pointer_move((*r)[0] + 84, y);
  w.h->step();
  ASSERT_TRUE(w.h->app().gap_drag.has_value());
  EXPECT_EQ(w.h->app().gap_drag->inner, 16);
  EXPECT_EQ(w.h->text_of("readout"), "16 px");
  w.h->release((*r)[0] + 84, y);
  w.h->step_until_idle(20);
  EXPECT_FALSE(w.h->app().gap_drag.has_value());
  EXPECT_FALSE(w.h->app().config_error.has_value()) << *w.h->app().config_error;
  const auto written = velloran_agent::rules::Doc::load_from(path);
  EXPECT_EQ(written.spacing(), (velloran::spacing::Spacing{16, 16, 16, 16, 16, 0, 0}));
  const std::string after = agent_test::read_file(path);
  EXPECT_EQ(after.rfind(text, 0), 0u) << after;  // the user's text is kept as it was
}

}  // namespace pane_window_case
