// Panes in a headless settings window on a real config.toml: a gap slider drag writes once,
// when the pointer is released; focus and its ring after a pick and on a toggle row.
#include <velloran_agent/ui.hpp>
#include <velloran_agent/view.hpp>

#include <velloran_agent/panes/workspaces/displays.hpp>

#include <veda/el/focus.hpp>
#include <veda/runtime/core.hpp>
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
  explicit Window(Ui ui, float height = 660) {
    veda::runtime::driver::RuntimeHooks<Ui> hooks;
    hooks.view = [](Ui& u, veda::runtime::cx::CxCore& cx) { return velloran_agent::view::view(u, cx); };
    h = std::make_unique<veda::testkit::Harness<Ui>>(std::move(ui), std::move(hooks), 920, height, 2);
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

// The node whose path runs through `within` and ends in `last`, e.g. a row's segment.
const veda::runtime::types::Node* node_in(const Window& w, std::string_view within, std::string_view last) {
  for (const auto& n : w.h->core.tree.nodes) {
    const std::string_view path = n.path;
    if (path.find(within) != std::string_view::npos && path.size() >= last.size() &&
        path.substr(path.size() - last.size()) == last)
      return &n;
  }
  return nullptr;
}

void click_node(Window& w, const veda::runtime::types::Node& n) {
  const float x = (n.rect[0] + n.rect[2]) / 2, y = (n.rect[1] + n.rect[3]) / 2;
  w.h->pointer_move(x, y);
  w.h->step();
  w.h->press(x, y);
  w.h->step();
  w.h->release(x, y);
  w.h->step_until_idle(20);
}

class WorkspacesWindow : public agent_test::ScratchDir {};

// A pick that moves a workspace to another display's section keeps the focus, and its ring,
// on that workspace's picker, by a click and from the keyboard.
TEST_F(WorkspacesWindow, APickThatMovesTheRowKeepsFocusOnItsPicker) {
  struct Case {
    const char* name;
    const char* workspace;
    const char* segment;  // the display picked
    bool keyboard;
  };
  const Case cases[] = {
      {"workspace 7 to Main by a click", "workspace-7", "segment0", false},
      {"workspace 2 to Secondary by a click", "workspace-2", "segment1", false},
      {"workspace 7 to Main from the keyboard", "workspace-7", "segment0", true},
      {"workspace 3 to Secondary from the keyboard", "workspace-3", "segment1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / "config.toml";
    agent_test::write_file(path, "version = 1\n");
    Ui ui(velloran_agent::rules::Doc::load_from(path));
    ui.selected_pane = Pane::Workspaces;
    ui.connected_displays = velloran_agent::panes::workspaces::displays::fixture_pair();
    Window w(std::move(ui), 1400);
    const std::string row = std::string("/") + c.workspace + "/";
    const auto* seg = node_in(w, row, c.segment);
    ASSERT_NE(seg, nullptr) << w.h->tree_dump();
    if (c.keyboard) {
      w.h->core.keyboard.focus.focus = {true, false, std::nullopt, seg->path};
      w.h->core.keyboard.focus.keyboard_visible = true;
      w.h->key(dudo_veru::keys::KeyEvent{dudo_veru::keys::Key{dudo_veru::keys::Key::Text{dudo_veru::Wiped(" ")}}, {}});
      w.h->step_until_idle(20);
    } else {
      click_node(w, *seg);
    }
    ASSERT_NE(agent_test::read_file(path), "version = 1\n") << "the pick wrote nothing";
    const auto focused = w.h->focused();
    ASSERT_TRUE(focused.has_value());
    EXPECT_NE(focused->find(row), std::string::npos) << "focus is on " << *focused;
    EXPECT_EQ(focused->substr(focused->rfind('/') + 1), c.segment) << "focus is on " << *focused;
    if (c.keyboard) {
      const auto at = w.h->core.tree.index_of_path(*focused);
      ASSERT_TRUE(at.has_value());
      EXPECT_TRUE(w.h->core.focus_ring_visible(*at));
    }
  }
}

class LabsWindow : public agent_test::ScratchDir {};

// The whole toggle row is the control: when it holds focus the ring goes round the row, never
// round the switch inside it, whether focus came from the keyboard or a click on the row or on
// the switch.
TEST_F(LabsWindow, AFocusedToggleRowIsRingedAsTheRow) {
  enum class How { Keyboard, ClickOnLabel, ClickOnSwitch };
  struct Case {
    const char* name;
    How how;
  };
  const Case cases[] = {
      {"focus from the keyboard", How::Keyboard},
      {"a click on the label after keyboard use", How::ClickOnLabel},
      {"a click on the switch after keyboard use", How::ClickOnSwitch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / "config.toml";
    agent_test::write_file(path, "version = 1\n");
    Ui ui(velloran_agent::rules::Doc::load_from(path));
    ui.selected_pane = Pane::Labs;
    Window w(std::move(ui));
    auto& core = w.h->core;
    const auto* row = w.h->node("scratchpad");
    ASSERT_NE(row, nullptr);
    const std::string row_path = row->path;
    core.keyboard.focus.keyboard_visible = true;
    if (c.how == How::Keyboard) {
      core.keyboard.focus.focus = {true, false, std::nullopt, row_path};
      core.commit.rebuild = true;
      w.h->step_until_idle(20);
    } else {
      const auto* target = node_in(w, row_path + "/", c.how == How::ClickOnLabel ? "/label" : "/control");
      ASSERT_NE(target, nullptr);
      click_node(w, *target);
      EXPECT_NE(agent_test::read_file(path).find("scratchpad = true"), std::string::npos)
          << agent_test::read_file(path);
    }
    ASSERT_EQ(w.h->focused(), row_path);
    if (!core.keyboard.focus.keyboard_visible) continue;  // no ring at all is right too
    EXPECT_TRUE(core.paint.show_window_ring) << "the row is not ringed";
    ASSERT_TRUE(core.paint.window_ring.has_value());
    EXPECT_EQ(core.tree.nodes.at(*core.paint.window_ring).path, row_path);
    const auto& nodes = core.tree.nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].path.rfind(row_path + "/", 0) == 0 && nodes[i].focus && nodes[i].focus->ring) {
        EXPECT_FALSE(core.focus_ring_visible(i)) << nodes[i].path << " draws a ring of its own";
      }
  }
}

}  // namespace pane_window_case
