// Keys on adjustable controls, comboboxes and linked text, repeats of copy and select all,
// and what a focus change does to a selection and a field click.
#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/selection/phase.hpp>
#include <veda/testkit/kit.hpp>

#include <dudo_veru/text_edit.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace key_steps {

using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;
using dudo_veru::keys::Mods;
using veda::el::El;
using veda::el::Tx;

struct Panel {
  std::vector<std::string> heard;
};

El ks_box(float w, float h, std::string key) {
  El e;
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  return std::move(e).key(std::move(key));
}

El slider(std::string key, bool ends) {
  const auto note = [key](Panel& p, std::int32_t step) { p.heard.push_back(key + " " + std::to_string(step)); };
  if (!ends) return ks_box(100, 20, key).on_step<Panel>([note](Panel& p, std::int32_t s, Tx&) { note(p, s); });
  return ks_box(100, 20, key).on_step<Panel>(
      [note](Panel& p, std::int32_t s, Tx&) { note(p, s); },
      [key](Panel& p, bool end, Tx&) { p.heard.push_back(key + (end ? " end" : " start")); });
}

// Two sliders (one right to left, one without end handlers), a combobox, a text with two
// links, a button, and a selectable paragraph.
El panel_view(Panel&, veda::runtime::cx::CxCore&) {
  El root;
  root.style.flow = 1;  // a column
  root.push_child(slider("volume", true));
  El rtl = slider("balance", true);
  rtl.flags = static_cast<decltype(rtl.flags)>(rtl.flags | (2u << 13));  // right to left
  root.push_child(std::move(rtl));
  root.push_child(slider("plain", false));
  root.push_child(ks_box(100, 20, "combo").focusable(true).a11y_role("combobox").on_press<Panel>([](Panel& p) {
    p.heard.push_back("open");
  }));
  El t = veda::el::text("see docs and help here").focusable(true);
  auto& cold = t.text.make_mut().cold.deref_mut();
  rivi_rodu::layout::span::Link docs;
  docs.id = "docs";
  docs.range = {4, 8};
  cold.links.push_back(docs);
  rivi_rodu::layout::span::Link help;
  help.id = "help";
  help.range = {13, 17};
  cold.links.push_back(help);
  cold.on_link = veda::el::handlers::share<void(veda::States, const std::string&, Tx&)>(
      [](veda::States s, const std::string& target, Tx&) { s.as<Panel>().heard.push_back("link " + target); });
  root.push_child(std::move(t).key("line"));
  root.push_child(ks_box(60, 20, "ok").focusable(true).on_press<Panel>([](Panel& p) { p.heard.push_back("ok"); }));
  root.push_child(veda::el::text("plain words to select").selectable().key("para"));
  return root;
}

struct PanelKit : veda::testkit::Harness<Panel> {
  PanelKit() : Harness(Panel{}, hooks()) {
    window_focus(true);
    step();
  }
  static veda::runtime::driver::RuntimeHooks<Panel> hooks() {
    veda::runtime::driver::RuntimeHooks<Panel> h;
    h.view = &panel_view;
    return h;
  }
  void press(Key k, Mods m = {}, bool repeat = false) {
    if (repeat) core.repeat_key(KeyEvent{std::move(k), m});
    else key(KeyEvent{std::move(k), m});
    step();
  }
  void focus(std::string_view key) { core.keyboard.focus.focus = {true, false, std::nullopt, node(key)->path}; }
  std::optional<std::string> at() const {
    const auto& f = core.keyboard.focus.focus;
    if (!f.focused || !f.path) return std::nullopt;
    return f.path->substr(f.path->rfind('/') + 1);
  }
};

TEST(KeySteps, ArrowsPagingAndEndsStepAnAdjustableControl) {
  struct Case {
    const char* focus;
    Key key;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"volume", Key{Key::Left{}}, {"volume -1"}},
      {"volume", Key{Key::Right{}}, {"volume 1"}},
      {"volume", Key{Key::Up{}}, {"volume 1"}},
      {"volume", Key{Key::Down{}}, {"volume -1"}},
      {"volume", Key{Key::PageUp{}}, {"volume 10"}},
      {"volume", Key{Key::PageDown{}}, {"volume -10"}},
      {"volume", Key{Key::Home{}}, {"volume start"}},
      {"volume", Key{Key::End{}}, {"volume end"}},
      {"balance", Key{Key::Left{}}, {"balance 1"}},  // right to left: Left increases
      {"balance", Key{Key::Right{}}, {"balance -1"}},
      {"plain", Key{Key::Home{}}, {}},  // no end handler: Home is not a step
      {"plain", Key{Key::Up{}}, {"plain 1"}},
      {"combo", Key{Key::Down{}}, {"open"}},
      {"combo", Key{Key::Up{}}, {"open"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.focus) + " " + std::to_string(c.key.tag()));
    PanelKit kit;
    kit.focus(c.focus);
    kit.press(c.key);
    EXPECT_EQ(kit.app().heard, c.heard);
    EXPECT_EQ(kit.at(), c.focus);
  }
}

TEST(KeySteps, AHeldArrowOnAComboboxOpensItOnce) {
  PanelKit kit;
  kit.focus("combo");
  kit.press(Key{Key::Down{}});
  kit.press(Key{Key::Down{}}, {}, true);
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"open"}));
}

TEST(KeySteps, TabWalksTheLinksOfAFocusedTextBeforeLeavingIt) {
  PanelKit kit;
  kit.core.full_keyboard_access = true;
  kit.focus("combo");
  struct Step {
    bool back;
    const char* at;
    std::optional<std::uint64_t> link;
    std::optional<std::string> key;  // as handlers see the focused element
  };
  const Step steps[] = {
      {false, "line", 0, "docs"}, {false, "line", 1, "help"}, {false, "ok", std::nullopt, "ok"},
      {true, "line", 1, "help"},  {true, "line", 0, "docs"},  {true, "combo", std::nullopt, "combo"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.at) + (s.back ? " back" : ""));
    kit.press(Key{Key::Tab{}}, Mods{.shift = s.back});
    EXPECT_EQ(kit.at(), s.at);
    EXPECT_EQ(kit.core.text_input.focused_link, s.link);
    EXPECT_EQ(kit.core.focused_key(), s.key);
  }
  // Return follows the focused link: the text takes Return from the default button.
  kit.press(Key{Key::Tab{}});
  kit.press(Key{Key::Enter{}});
  EXPECT_EQ(kit.app().heard, (std::vector<std::string>{"link docs"}));
}

TEST(KeySteps, AFocusedPathWithoutANodeNamesItsLastKeyDecoded) {
  PanelKit kit;
  const std::string base = kit.node("ok")->path;
  const struct {
    std::string path;
    std::optional<std::string> key;
  } cases[] = {
      {base + "/#!a%2Fb", "a/b"},
      {base + "/#!100%25", "100%"},
      {base + "/plain", "plain"},
      {"lone", "lone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    kit.core.keyboard.focus.focus = {true, false, std::nullopt, c.path};
    EXPECT_EQ(kit.core.focused_key(), c.key);
  }
}

TEST(KeySteps, RepeatsNeitherSelectAllNorCopy) {
  namespace phase = veda::runtime::selection::selectable::phase;
  PanelKit kit;
  const Key select_all{Key::Command{U'a'}}, copy{Key::Command{U'c'}};
  kit.press(select_all, Mods{.cmd = true}, true);
  EXPECT_EQ(phase::selection_of(kit.core.text_input.phase), nullptr);
  kit.press(select_all, Mods{.cmd = true});
  ASSERT_NE(phase::selection_of(kit.core.text_input.phase), nullptr);
  kit.press(copy, Mods{.cmd = true}, true);
  EXPECT_FALSE(kit.clipboard().has_value());
  // Shift or Option held is another command.
  kit.press(copy, Mods{.shift = true, .cmd = true});
  EXPECT_FALSE(kit.clipboard().has_value());
  kit.core.frame.trace_channels.emplace();
  kit.press(copy, Mods{.cmd = true});
  ASSERT_TRUE(kit.clipboard().has_value());
  EXPECT_EQ(kit.clipboard()->text.view(), "plain words to select");
  const auto& log = kit.core.event_log;
  EXPECT_NE(std::find(log.begin(), log.end(), "copy " + kit.node("para")->path), log.end());
}

TEST(FocusEntry, KeyboardFocusClearsASelectionElsewhereAndPointerFocusKeepsIt) {
  namespace phase = veda::runtime::selection::selectable::phase;
  for (const bool ring : {true, false}) {
    SCOPED_TRACE(ring);
    PanelKit kit;
    kit.press(Key{Key::Command{U'a'}}, Mods{.cmd = true});
    ASSERT_NE(phase::selection_of(kit.core.text_input.phase), nullptr);
    veda::runtime::driver::AppRefMut<Panel> driver(kit.app(), kit.runtime().hooks);
    kit.core.set_focus_entry(driver, kit.node("ok")->path, ring, false, false);
    EXPECT_EQ(phase::selection_of(kit.core.text_input.phase) == nullptr, ring);
  }
}

TEST(FocusEntry, PointerFocusOnAFieldWhoseRowIsNotMountedClearsASelectionElsewhere) {
  namespace phase = veda::runtime::selection::selectable::phase;
  PanelKit kit;
  kit.press(Key{Key::Command{U'a'}}, Mods{.cmd = true});
  ASSERT_NE(phase::selection_of(kit.core.text_input.phase), nullptr);
  const std::string away = kit.node("ok")->path + "/away";
  auto spec = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
  spec->edit = zevo_zovi::Boxed<dudo_veru::TextEdit>::make();
  kit.core.detached_inputs.insert_or_assign(away, std::move(spec));
  veda::runtime::driver::AppRefMut<Panel> driver(kit.app(), kit.runtime().hooks);
  kit.core.set_focus_entry(driver, away, false, false, false);
  EXPECT_EQ(phase::selection_of(kit.core.text_input.phase), nullptr);
  EXPECT_TRUE(kit.core.detached_inputs.at(away)->edit->focused);  // an unbound spec's own flag
}

TEST(FocusEntry, AFieldClickEndsWhenFocusGoesElsewhere) {
  namespace click = veda::runtime::selection::click;
  struct Case {
    const char* name;
    std::optional<std::string> target;
    bool pressed_kept;
    bool drag_kept;
  };
  const Case cases[] = {
      {"to the clicked field", "f", true, true},
      {"to another element", "g", false, false},
      {"cleared", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    click::InputClick ic;
    ic.pressed = "f";
    ic.dragging = std::string("f");
    ic.steps.push_back({"f", click::Step{2, 1}});
    ic.on_focus_change(c.target);
    EXPECT_EQ(ic.pressed.has_value(), c.pressed_kept);
    EXPECT_EQ(std::holds_alternative<std::string>(ic.dragging), c.drag_kept);
    EXPECT_EQ(ic.steps.front().second.kind, c.drag_kept ? 2 : 3);
  }
}

}  // namespace key_steps
