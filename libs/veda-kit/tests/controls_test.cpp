// Built elements of the kit's controls: keys, roles, fills, geometry, focus and handlers.
#include <veda_kit/controls/actions.hpp>
#include <veda_kit/controls/checkbox.hpp>
#include <veda_kit/controls/segmented.hpp>
#include <veda_kit/controls/switch.hpp>
#include <veda_kit/controls/text_input.hpp>

#include <veda/el/input.hpp>

#include <kit_test/el_query.hpp>

namespace {

using namespace kit_test;
using veda_kit::ControlState;
using veda_kit::Kit;
using zevo_zovi::Color;
namespace actions = veda_kit::controls::actions;

struct App {
  int presses = 0;
  std::vector<std::size_t> picks;
};

veda_kit::Acts one_press() {
  veda_kit::Acts a;
  a.press<App>([](App& s) { ++s.presses; });
  return a;
}

TEST(Acts, AppliedInOrderOrDroppedWhenDisabled) {
  std::vector<int> order;
  auto make = [&] {
    veda_kit::Acts a;
    a.add([&](El e) {
      order.push_back(1);
      return e;
    });
    a.add([&](El e) {
      order.push_back(2);
      return std::move(e).key("decorated");
    });
    return a;
  };
  El off = make().apply(El(), false);
  EXPECT_TRUE(order.empty());
  EXPECT_FALSE(off.key_text);
  El on = make().apply(El(), true);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(on.key_text, "decorated");
  EXPECT_FALSE(veda_kit::Acts{}.apply(El(), true).key_text);
}

TEST(KitRoot, ContentThenOverlaysAndTheHoverMotionMoves) {
  const El lone = veda_kit::root(El().key("content"), {});
  EXPECT_EQ(lone.key_text, "kit-root");
  ASSERT_EQ(lone.children.size(), 1u);
  EXPECT_EQ(style(lone.children[0]).width, flexgrid::Dim::percent(1));
  const dovu_diradi::curve::Anim anim{};
  std::vector<El> overlays;
  overlays.push_back(El().key("menu"));
  overlays.push_back(El().key("popover"));
  const El r = veda_kit::root(El().hover_motion_within(anim, anim), std::move(overlays));
  ASSERT_EQ(r.children.size(), 3u);
  EXPECT_EQ(r.children[2].key_text, "popover");
  EXPECT_TRUE(r.visual.cold->hover_motion_within);
  EXPECT_FALSE(r.children[0].visual.cold->hover_motion_within);
}

TEST(Buttons, ComposeHelp) {
  using actions::compose_help;
  struct Case {
    std::optional<std::string> help;
    std::string label;
    std::optional<std::string> shortcut;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"Save", "Save", " cmd+s ", "Save  ⌘S"},
      {std::nullopt, "Save", std::nullopt, std::nullopt},
      {std::nullopt, "Save", "cmd+s", "Save  ⌘S"},
      {std::nullopt, "", "cmd+s", "⌘S"},
      {"", "Save", "cmd+s", "⌘S"},
      {"", "Save", std::nullopt, std::nullopt},
      {"Open", "Open", "hyper+o", "Open  hyper+o"},
      {"Open", "Open", "  ", "Open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + "|" + c.shortcut.value_or("-"));
    EXPECT_EQ(compose_help(c.help, c.label, c.shortcut), c.want);
  }
}

TEST(Buttons, VariantsStatesAndHandlers) {
  const Kit k = Kit::neutral(false);
  const auto& p = k.palette;
  struct Case {
    const char* name;
    std::uint8_t variant;
    ControlState state;
    std::uint8_t expanded;
    bool focusable, press, live_hover;
    float opacity;
    Color fill;
  };
  const Color transparent{};
  const Case cases[] = {
      {"neutral at rest", actions::NEUTRAL, ControlState::Rest, 2, true, true, true, 1, p.bg_button_neutral},
      {"neutral hovered", actions::NEUTRAL, ControlState::Hovered, 2, true, true, false, 1,
       Kit::composite(p.overlay_hover, p.bg_button_neutral)},
      {"neutral pressed", actions::NEUTRAL, ControlState::Pressed, 2, true, true, false, 1,
       Kit::composite(p.overlay_pressed, p.bg_button_neutral)},
      {"neutral disabled", actions::NEUTRAL, ControlState::Disabled, 2, false, false, false, 0.5f, p.bg_button_neutral},
      {"contrast disabled", actions::CONTRAST, ControlState::Disabled, 2, false, false, false, 0.4f, p.bg_contrast},
      {"field", actions::FIELD, ControlState::Rest, 2, false, false, false, 1, p.bg_layer_02},
      {"field disabled", actions::FIELD, ControlState::Disabled, 2, false, false, false, 1, p.bg_layer_02},
      {"ghost open", actions::GHOST, ControlState::Rest, 1, true, true, true, 1, p.overlay_pressed},
      {"ghost closed", actions::GHOST, ControlState::Rest, 0, true, true, true, 1, transparent},
      {"ghost no menu", actions::GHOST, ControlState::Rest, 2, true, true, true, 1, transparent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    actions::Button b{.label = "Go", .acts = one_press(), .variant = c.variant};
    b.state = c.state;
    b.expanded = c.expanded;
    const El e = std::move(b).build(k);
    EXPECT_EQ(role(e), "button");
    EXPECT_EQ(label(e), "Go");
    EXPECT_EQ(focusable(e), c.focusable);
    EXPECT_EQ(has_press(e), c.press);
    EXPECT_EQ(disabled(e), !c.press);
    EXPECT_EQ(hover(e) != Color{}, c.live_hover);
    EXPECT_FLOAT_EQ(layer_opacity(e), c.opacity);
    EXPECT_EQ(e.visual.background, c.fill);
    EXPECT_EQ(at(e, "label").text->text, "Go");
    EXPECT_EQ(ring(e)->color, p.border_focus);
  }
}

TEST(Buttons, MetricsAndParts) {
  const Kit k = Kit::neutral(false);
  struct Case {
    bool roomy;
    std::uint8_t size;
    float height, pad, radius, label_size, label_weight;
  };
  const Case cases[] = {{false, 0, 16, 8, 4, 9, 500},   {false, 1, 20, 10, 4, 11, 500}, {false, 2, 24, 12, 6, 13, 500},
                        {false, 3, 28, 14, 8, 13, 500}, {false, 4, 36, 18, 10, 13, 500}, {true, 0, 24, 9, 4, 13, 500},
                        {true, 2, 32, 15, 6, 13, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size + 10 * c.roomy);
    actions::Button b{.label = "Go", .icon = k.icon_check, .roomy = c.roomy, .size = c.size};
    const El e = std::move(b).build(k);
    EXPECT_EQ(height(e), c.height);
    EXPECT_EQ(style(e).padding.left.value, c.pad);
    EXPECT_EQ(e.visual.radius, c.radius);
    const El& text = at(e, "label");
    EXPECT_EQ(text.text->style.size, c.label_size);
    EXPECT_EQ(text.text->style.weight, c.label_weight);
    EXPECT_EQ(e.children[0].key_text, "icon");
  }
  // Outline draws an inner ring; state 3 adds the permanent outline.
  actions::Button outline{.label = "Go", .state = ControlState::Focused, .variant = actions::OUTLINE};
  const El o = std::move(outline).build(k);
  ASSERT_TRUE(o.visual.cold.present());
  EXPECT_EQ(o.visual.cold->shadows.back(), (veda::el::visuals::Shadow{0, 0, 0, 1, k.palette.border_muted, true}));
  EXPECT_EQ(outline_of(o), (veda::el::visuals::Outline{k.palette.border_focus, 2, 2}));
}

TEST(Buttons, ContrastSkinsConvertOnlyWithABackdrop) {
  Kit k = Kit::neutral(true);
  const auto plain = actions::skin(k, actions::CONTRAST);
  EXPECT_EQ(plain.hover, k.palette.overlay_contrast_hover);
  EXPECT_EQ(plain.pressed, k.palette.overlay_contrast_pressed);
  k.blend_over = Color{0.1f, 0.1f, 0.1f, 1};
  const auto blended = actions::skin(k, actions::CONTRAST);
  const Color bg = k.palette.bg_contrast;
  EXPECT_EQ(blended.hover, zevo_zovi::theme::for_blend(k.palette.overlay_contrast_hover, bg.r, bg.g, bg.b));
}

TEST(IconButtons, KindsAndSides) {
  const Kit k = Kit::neutral(false);
  struct Case {
    std::uint8_t kind;
    ControlState state;
    std::uint8_t expanded;
    Color icon, fill;
  };
  const auto& p = k.palette;
  const Case cases[] = {
      {0, ControlState::Rest, 2, p.text_base, p.bg_button_neutral},
      {1, ControlState::Rest, 2, p.on_icon_contrast_icon, p.bg_icon_button_contrast},
      {3, ControlState::Rest, 2, p.text_base, Color{}},
      {4, ControlState::Rest, 2, p.icon_muted, Color{}},
      {4, ControlState::Rest, 1, p.icon_base, p.overlay_pressed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.expanded);
    actions::IconButton b{.icon = k.icon_close, .size = 3, .expanded = c.expanded, .kind = c.kind, .state = c.state};
    const El e = std::move(b).label("Close").build(k);
    EXPECT_EQ(width(e), 28);
    EXPECT_EQ(height(e), 28);
    EXPECT_EQ(e.visual.background, c.fill);
    EXPECT_EQ(at(e, "icon").visual.cold->icon_color, c.icon);
    EXPECT_EQ(label(e), "Close");
  }
}

TEST(Segmented, IndicatorSegmentsAndPicks) {
  const Kit k = Kit::neutral(false);
  using veda_kit::controls::segmented::SegmentedControl;
  using veda_kit::controls::segmented::SegmentWidth;
  const El e = SegmentedControl::make({"One", "Two", "Three"})
                   .selected(2)
                   .width(SegmentWidth::fixed(240))
                   .states({ControlState::Rest, ControlState::Disabled})
                   .label("Count")
                   .on_pick<App>([](App& a, std::size_t i, veda::el::Tx&) { a.picks.push_back(i); })
                   .build(k);
  EXPECT_EQ(role(e), "radiogroup");
  EXPECT_EQ(width(e), 240);
  const El& ind = at(e, "indicator");
  EXPECT_EQ(&e.children[0], &ind);
  EXPECT_EQ(width(ind), 80);
  EXPECT_EQ(style(ind).inset.left.value, 160);
  struct Case {
    const char* key;
    bool focusable, press, live, selected;
    float opacity;
  };
  const Case cases[] = {{"segment0", true, true, true, false, 1},
                        {"segment1", false, false, false, false, 0.45f},
                        {"segment2", true, true, false, true, 1}};
  for (std::size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.key);
    const El& s = at(e, c.key);
    EXPECT_EQ(role(s), "radio");
    EXPECT_EQ(focusable(s), c.focusable);
    EXPECT_EQ(has_press(s), c.press);
    EXPECT_EQ(hover(s) != Color{}, c.live);
    EXPECT_EQ(s.cold->focus->selected, c.selected);
    EXPECT_FLOAT_EQ(layer_opacity(s), c.opacity);
    EXPECT_EQ(s.cold->a11y.more->position_in_set, (std::pair<std::uint64_t, std::uint64_t>{i + 1, 3}));
  }
  // Empty items count as one; Fill builds no indicator and raises the selected segment.
  const El empty = SegmentedControl::make({}).selected(0).width(SegmentWidth::fixed(100)).build(k);
  ASSERT_EQ(empty.children.size(), 1u);
  EXPECT_EQ(width(empty.children[0]), 100);
  const El fill = SegmentedControl::make({"a", "b"}).selected(1).width(SegmentWidth::fill()).build(k);
  EXPECT_EQ(find(fill, "indicator"), nullptr);
  EXPECT_EQ(at(fill, "segment1").visual.background, k.palette.bg_base);
  const El none = SegmentedControl::make({"a", "b"}).build(k);
  EXPECT_FALSE(has_press(at(none, "segment0")));
  EXPECT_TRUE(focusable(at(none, "segment0")));
}

TEST(Checkbox, MarksColoursAndActions) {
  const Kit k = Kit::neutral(false);
  const auto& p = k.palette;
  using veda_kit::controls::checkbox::Checkbox;
  struct Case {
    const char* name;
    Checkbox box;
    Color fill, border;
    const rivi_rodu::icon::Icon* mark;
    float mark_size, mark_opacity;
    std::uint8_t checked;
    bool live, focusable, press;
  };
  Case cases[] = {
      {"unchecked", Checkbox::make(false), Color{}, p.border_weak, k.icon_check, 10, 0, 0, true, true, true},
      {"checked", Checkbox::make(true), p.surface_weak, p.plain_border_base, k.icon_check, 10, 1, 1, true, true, true},
      {"mixed", Checkbox::make(false).mixed(), p.surface_weak, p.plain_border_base, k.icon_dash, 10, 1, 2, true, true,
       true},
      {"custom icon", Checkbox::make(true).icon(*k.icon_lock), p.surface_weak, p.plain_border_base, k.icon_lock, 14, 1,
       1, true, true, true},
      {"hovered", Checkbox::make(true).state(ControlState::Hovered), p.surface_hover, p.border_hover, k.icon_check, 10,
       1, 1, false, true, true},
      {"pressed", Checkbox::make(false).state(ControlState::Pressed), Color{}, p.border_weak, k.icon_check, 10, 0, 0,
       false, true, true},
      {"disabled", Checkbox::make(true).state(ControlState::Disabled), p.surface_disabled, p.border_disabled,
       k.icon_check, 10, 1, 1, false, false, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.box.acts = one_press();
    const El row = std::move(c.box).label("Sync").build(k);
    const El& box = at(row, "control");
    const El& mark = at(row, "mark");
    EXPECT_EQ(role(row), "checkbox");
    EXPECT_EQ(box.visual.background, c.fill);
    EXPECT_EQ(box.visual.box().border_color, c.border);
    EXPECT_EQ(mark.visual.cold->icon, c.mark);
    EXPECT_EQ(mark.visual.opacity, c.mark_opacity);
    EXPECT_EQ(checked(row), c.checked);
    EXPECT_EQ(hover(box) != Color{}, c.live);
    EXPECT_EQ(focusable(row), c.focusable);
    EXPECT_EQ(has_press(row), c.press);
    EXPECT_FLOAT_EQ(layer_opacity(row), 1);
    EXPECT_EQ(ring(box)->offset, 2);
  }
  EXPECT_TRUE(outline_of(at(Checkbox::make(false).state(ControlState::Focused).build(k), "control")));
  const El desc_only = Checkbox::make(false).description("More").build(k);
  EXPECT_EQ(find(desc_only, "content"), nullptr);
  const El hidden = Checkbox::make(false).label("Sync").description("More").hide_label().build(k);
  EXPECT_EQ(find(hidden, "label"), nullptr);
  EXPECT_NE(find(hidden, "description"), nullptr);
  EXPECT_EQ(label(hidden), "Sync");
}

TEST(Switch, RaisedGeometry) {
  using veda_kit::controls::switch_::raised_geometry;
  struct Case {
    bool compact;
    std::uint8_t size;
    ControlState state;
    bool on;
    float track_w, thumb_w, thumb_h, thumb_x, thumb_y, thumb_r;
  };
  const Case cases[] = {
      {false, 0, ControlState::Rest, true, 36, 21, 14, 14, 1, 7},
      {false, 0, ControlState::Pressed, true, 36, 26, 14, 9, 1, 7},
      {false, 4, ControlState::Hovered, false, 80, 53, 30, 3, 3, 15},
      {false, 4, ControlState::Pressed, false, 80, 59, 30, 3, 3, 15},
      {false, 1, ControlState::Hovered, true, 44, 28, 16, 14, 2, 8},
      {true, 0, ControlState::Hovered, true, 24, 13, 12, 9, 2, 3},
      {true, 0, ControlState::Pressed, false, 24, 12, 12, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.compact << c.size << static_cast<int>(c.state) << c.on);
    const auto g = raised_geometry(c.compact, c.size, c.state, c.on);
    EXPECT_EQ(g.track.width, c.track_w);
    EXPECT_EQ(g.thumb.width, c.thumb_w);
    EXPECT_EQ(g.thumb.height, c.thumb_h);
    EXPECT_EQ(g.thumb.x, c.thumb_x);
    EXPECT_EQ(g.thumb.y, c.thumb_y);
    EXPECT_EQ(g.thumb.radius, c.thumb_r);
  }
}

TEST(Switch, BuiltStyles) {
  const Kit k = Kit::neutral(false);
  const auto& p = k.palette;
  using veda_kit::controls::switch_::Switch;
  struct Case {
    const char* name;
    Switch sw;
    float thumb_w, thumb_h, thumb_x;
    float opacity;
    bool focusable, press;
  };
  Case cases[] = {
      {"flat off pressed", Switch::make(false).flat().state(ControlState::Pressed), 20, 16, 0, 1, true, true},
      {"flat on pressed", Switch::make(true).flat().compact().state(ControlState::Pressed), 18, 14, 9, 1, true, true},
      {"flat disabled", Switch::make(true).flat().state(ControlState::Disabled), 14, 14, 13, 1, false, false},
      {"raised disabled", Switch::make(true).state(ControlState::Disabled), 21, 14, 14, 0.5f, false, false},
      {"sized 4 hovered", Switch::make(false).size(4).state(ControlState::Hovered), 53, 30, 3, 1, true, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.sw.acts = one_press();
    const El row = std::move(c.sw).label("Wi-Fi").build(k);
    EXPECT_EQ(role(row), "switch");
    const El& track = at(row, "control");
    const El& thumb = at(row, "thumb");
    EXPECT_EQ(width(thumb), c.thumb_w);
    EXPECT_EQ(height(thumb), c.thumb_h);
    EXPECT_EQ(style(thumb).inset.left.value, c.thumb_x);
    EXPECT_FLOAT_EQ(layer_opacity(track), c.opacity);
    EXPECT_EQ(focusable(row), c.focusable);
    EXPECT_EQ(has_press(row), c.press);
    EXPECT_EQ(&row.children.back(), &track);
  }
  // Size 4 hovered: the hover tint composited into bg_layer_04, no live hover.
  const El hovered = Switch::make(false).size(4).state(ControlState::Hovered).build(k);
  EXPECT_EQ(at(hovered, "control").visual.background, Kit::composite(p.overlay_hover, p.bg_layer_04));
  EXPECT_EQ(hover(at(hovered, "control")), Color{});
  // No backdrop: the tint is light_base at 0.1 exactly.
  const El on = Switch::make(true).build(k);
  EXPECT_EQ(on.children.back().visual.cold->two_stop_gradient->second, (Color{1, 1, 1, 0.1f}));
  const El desc = Switch::make(false).description("Only").build(k);
  EXPECT_NE(find(desc, "description"), nullptr);
}

TEST(TextInput, HeightsButtonsAndColours) {
  const Kit k = Kit::neutral(false);
  using veda_kit::controls::text_input::TextInput;
  dudo_veru::TextEdit plain("hello");
  dudo_veru::TextEdit secret("hunter2");
  secret.set_secure(true);
  auto text_style = [&](float lh, float size) {
    auto s = k.body_tight;
    s.line_height = lh;
    s.size = size;
    return s;
  };
  struct Case {
    const char* name;
    TextInput input;
    float height;
    const char* button;
    float button_side, button_margin;
  };
  Case cases[] = {
      {"default", TextInput::make(plain), 28, nullptr, 0, 0},
      {"tall", TextInput::make(plain).tall(), 32, nullptr, 0, 0},
      {"line height 24", TextInput::make(plain).font(text_style(24, 13)), 36, nullptr, 0, 0},
      {"explicit 20", TextInput::make(plain).height(20), 20, nullptr, 0, 0},
      {"line height 0 size 16", TextInput::make(plain).font(text_style(0, 16)), 32, nullptr, 0, 0},
      {"copyable", TextInput::make(plain).copyable(), 28, "Copy", 20, 0},
      {"secure copyable", TextInput::make(secret).copyable(), 28, nullptr, 0, 0},
      {"secure clearable", TextInput::make(secret).clearable(), 28, "Clear", 28, -8},
      {"both", TextInput::make(plain).copyable().clearable(), 28, "Clear", 28, -8},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const El f = std::move(c.input).build(k);
    EXPECT_EQ(role(f), "textbox");
    EXPECT_EQ(height(f), c.height);
    const El* b = find(f, "action");
    ASSERT_EQ(b != nullptr, c.button != nullptr);
    if (!b) continue;
    EXPECT_EQ(label(*b), c.button);
    EXPECT_EQ(width(*b), c.button_side);
    EXPECT_EQ(style(*b).margin.right.value, c.button_margin);
    EXPECT_EQ(b->visual.radius, c.button_side == 28 ? k.radius_md : k.radius_sm);
  }
  // Accessible label: none, or the placeholder when the label is empty.
  EXPECT_EQ(label(at(TextInput::make(plain).build(k), "input")), "");
  EXPECT_EQ(label(at(TextInput::make(plain).label("").placeholder("Any title").build(k), "input")), "Any title");
  EXPECT_EQ(width(TextInput::make(plain).width(std::nullopt).build(k)), 1.0f);
}

TEST(TextInput, InvalidAndFocusedLooks) {
  Kit neutral = Kit::neutral(false);
  Kit danger = neutral;
  danger.invalid_text_danger = true;
  using veda_kit::controls::text_input::TextInput;
  dudo_veru::TextEdit edit("x");
  dudo_veru::TextEdit focused("x");
  focused.focused = true;
  const auto& p = neutral.palette;
  struct Case {
    const char* name;
    const Kit& kit;
    TextInput input;
    Color text;
    std::optional<veda::el::visuals::Outline> outline;
    float opacity;
  };
  Case cases[] = {
      {"invalid, danger kit", danger, TextInput::make(edit).invalid(), p.danger.fg,
       veda::el::visuals::Outline{p.danger.fg, 1, -1}, 1},
      {"invalid, neutral kit", neutral, TextInput::make(edit).invalid(), p.text_base,
       veda::el::visuals::Outline{p.danger.fg, 1, -1}, 1},
      {"disabled invalid", danger, TextInput::make(edit).invalid().state(ControlState::Disabled), p.text_base,
       std::nullopt, 0.5f},
      {"focused invalid", danger, TextInput::make(focused).invalid(), p.danger.fg,
       veda::el::visuals::Outline{p.danger.fg, 1, -1}, 1},
      {"focused", danger, TextInput::make(focused), p.text_base, veda::el::visuals::Outline{p.border_focus, 1, -1}, 1},
      {"bare invalid", neutral, TextInput::make(edit).invalid().bare(), p.danger.fg, std::nullopt, 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const El f = std::move(c.input).build(c.kit);
    EXPECT_EQ(at(f, "input").text->color, c.text);
    EXPECT_EQ(outline_of(f), c.outline);
    EXPECT_FLOAT_EQ(layer_opacity(f), c.opacity);
  }
}

}  // namespace
