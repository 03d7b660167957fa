// One panel of kit controls in the theme's Kit, light and dark: built through the fixture,
// laid out, painted by the paint build and drawn by the renderer on the Vulkan device in
// real faces, compared with checked-in images.
#include "lavapipe.hpp"
#include "readback.hpp"

#include <veda/el/el.hpp>
#include <veda/render/alpha_surface.hpp>
#include <veda/render/instance.hpp>
#include <veda/render/renderer.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_kit/acts.hpp>
#include <veda_kit/controls/actions.hpp>
#include <veda_kit/controls/checkbox.hpp>
#include <veda_kit/controls/segmented.hpp>
#include <veda_kit/controls/switch.hpp>
#include <veda_kit/controls/text_input.hpp>
#include <veda_kit/overlays/menu.hpp>
#include <veda_kit/scroll_bar/scroll_bar.hpp>
#include <veda_layout/style.hpp>
#include <veda_theme_sablecot/icons.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <rivi_rodu/text_system.hpp>
#include <zevo_zovi/live.hpp>
#include <zevo_zovi/theme.hpp>

#include <gtest/gtest.h>

namespace {

using veda::el::El;
using veda_kit::ControlState;
namespace c = veda_kit::controls;

constexpr float PANEL_W = 460, PANEL_H = 330, PANEL_SCALE = 2;
constexpr std::uint32_t PANEL_PX_W = 920, PANEL_PX_H = 660;

struct PanelApp {
  bool dark = false;
};

El row(float y, float gap = 10) {
  El r = El().absolute(12, y);
  r.style.set_gap(gap, gap);
  veda_layout::style::modify_cold(r.style, [](flexgrid::Style& s) { s.align_items = {flexgrid::item_align::CENTER, 0}; });
  return r;
}

El panel_view(PanelApp& app, veda::runtime::cx::CxCore&) {
  const veda_kit::Kit& kit = veda_theme_sablecot::kit(app.dark);
  El content;
  content.visual.background = kit.palette.bg_base;
  // Buttons: three variants and an icon button.
  El buttons = row(12);
  buttons.push_child(c::actions::Button{.label = "Save", .variant = c::actions::NEUTRAL}.build(kit));
  buttons.push_child(c::actions::Button{.label = "Share", .variant = c::actions::CONTRAST}.build(kit));
  buttons.push_child(c::actions::Button{.label = "Cancel", .variant = c::actions::OUTLINE}.build(kit));
  buttons.push_child(c::actions::IconButton{.icon = &veda_theme_sablecot::icons::CLOSE}.label("Close").build(kit));
  content.push_child(std::move(buttons));
  // A segmented control.
  El segments = row(48);
  segments.push_child(c::segmented::SegmentedControl::make({"Day", "Week", "Month"})
                          .selected(1)
                          .width(c::segmented::SegmentWidth::fixed(240))
                          .build(kit));
  content.push_child(std::move(segments));
  // Checkboxes, checked and mixed; switches of the three styles.
  El checks = row(88, 16);
  checks.push_child(c::checkbox::Checkbox::make(true).label("Sync").build(kit));
  checks.push_child(c::checkbox::Checkbox::make(false).mixed().label("Some").build(kit));
  checks.push_child(c::switch_::Switch::make(true).size(1).build(kit));
  checks.push_child(c::switch_::Switch::make(false).compact().build(kit));
  checks.push_child(c::switch_::Switch::make(true).flat().build(kit));
  content.push_child(std::move(checks));
  // Text inputs: a placeholder, and text with Clear.
  El inputs = row(128);
  inputs.push_child(c::text_input::TextInput::make(dudo_veru::TextEdit("")).placeholder("Search").width(160).build(kit));
  inputs.push_child(
      c::text_input::TextInput::make(dudo_veru::TextEdit("Notes")).clearable().width(160).build(kit));
  content.push_child(std::move(inputs));
  // A legacy-style scroll bar beside an overflowing list.
  El list;
  veda_layout::style::modify_cold(list.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  for (int i = 1; i <= 12; ++i)
    list.push_child(veda::el::text("Row " + std::to_string(i)).font(kit.body).color(kit.palette.text_base));
  El scroller;
  veda_layout::style::modify_cold(scroller.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  scroller.style.set_height(flexgrid::Dim::length(120));
  scroller.style.set_width(flexgrid::Dim::length(160));
  scroller.set_scroll(0);
  scroller.push_child(std::move(list));
  El area = veda_kit::scroll_bar::scroll_bar(kit, "list-area", "scroll", std::move(scroller)).absolute(12, 176);
  area.visual.background = kit.palette.bg_layer_01;
  content.push_child(std::move(area));
  // An open menu: a separator, a checked item, a shortcut and a submenu chevron.
  std::vector<El> overlays;
  namespace m = veda_kit::overlays::menu;
  m::Menu menu = m::Menu::make("menu").trigger(
      c::actions::Button{.label = "Edit", .expanded = 1, .variant = c::actions::GHOST}.build(kit));
  menu.open = true;
  m::MenuItem cut;
  cut.label = "Cut";
  cut.shortcut = "⌘X";
  menu.entries.push_back(m::MenuEntry::item(std::move(cut)));
  menu.entries.push_back(m::MenuEntry::separator());
  m::MenuItem wrap;
  wrap.label = "Wrap lines";
  wrap.checked = true;
  menu.entries.push_back(m::MenuEntry::item(std::move(wrap)));
  m::MenuItem more;
  more.label = "More";
  more.submenu = std::pair{std::vector<m::MenuEntry>{}, false};
  menu.entries.push_back(m::MenuEntry::item(std::move(more)));
  El trigger_row = row(176);
  trigger_row = std::move(trigger_row).absolute(220, 176);
  trigger_row.push_child(std::move(menu).build(kit, overlays));
  content.push_child(std::move(trigger_row));
  return veda_kit::root(std::move(content), std::move(overlays));
}

struct PanelKit : veda::testkit::Harness<PanelApp> {
  explicit PanelKit(bool dark)
      : Harness<PanelApp>(PanelApp{dark}, hooks(), PANEL_W, PANEL_H, PANEL_SCALE) {}
  static veda::runtime::driver::RuntimeHooks<PanelApp> hooks() {
    veda::runtime::driver::RuntimeHooks<PanelApp> h;
    h.view = panel_view;
    return h;
  }
  void build_now() {
    auto driver = app_driver();
    core.build(*driver);
  }
};

test_golden::Image draw_panel(render_test::Lavapipe& g, gpu::TextureFormat format, rivi_rodu::atlas::Atlas& atlas,
                              const std::vector<veda::render::instance::Instance>& list, std::array<float, 4> clear) {
  auto renderer = veda::render::Renderer::new_classic(g.device, format);
  gpu::TextureDescriptor td;
  td.label = "kit panel target";
  td.width = PANEL_PX_W;
  td.height = PANEL_PX_H;
  td.format = format;
  td.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC;
  auto target = g.device->create_texture(td);
  renderer->prepare_with_precision(*g.device, *g.queue, atlas, list, PANEL_PX_W, PANEL_PX_H, renderer->srgb_blend());
  auto encoder = g.device->create_command_encoder({"kit panel"});
  veda::render::AlphaSurface alpha(*g.device, format, PANEL_PX_W, PANEL_PX_H);
  renderer->draw_load(encoder, alpha.view(), gpu::LoadOp::Clear, {clear[0], clear[1], clear[2], clear[3]},
                      std::nullopt);
  alpha.draw(*encoder, target->create_view({}));
  return render_test::submit_and_read(*g.device, *g.queue, *renderer, std::move(encoder), target, PANEL_PX_W,
                                      PANEL_PX_H, "kit panel readback");
}

TEST(KitPanel, ControlsInTheThemeMatchTheirImages) {
  render_test::RealFaces faces;
  render_test::Lavapipe& g = render_test::lavapipe();
  const struct {
    bool dark;
    const char* file;
  } panels[] = {{false, "kit_panel_light.png"}, {true, "kit_panel_dark.png"}};
  for (const auto& p : panels) {
    SCOPED_TRACE(p.file);
    PanelKit kit(p.dark);
    kit.core.text =
        veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
    kit.instant_motion();
    for (int i = 0; i < 3; ++i) kit.step();
    // The view is built anew every frame in a running app; one more build here shows the bar
    // where its first report put it.
    kit.handle().update([](PanelApp&, veda::el::Tx&) {});
    kit.pump();
    kit.step_until_idle(60);
    kit.core.paint.encode = 1;
    kit.build_now();
    ASSERT_NE(kit.node("menu-menu"), nullptr);
    ASSERT_NE(kit.node("scroll-bar"), nullptr);
    // The legacy bar has its thumb beside the overflowing list: 116 × 120 / 240 points long.
    const auto bar = veda_kit::scroll_bar::kept(kit.core.scroll_bar_host, "list-area");
    EXPECT_EQ(bar->opacity->value()[0], 1);
    const auto* slot = kit.node("thumb-slot");
    ASSERT_NE(slot, nullptr);
    // Drawn where its live frame puts it, inside the track inside the area.
    const auto& thumb = kit.core.paint.drawn.at(static_cast<std::size_t>(slot - kit.core.tree.nodes.data()));
    EXPECT_EQ((std::array<float, 4>{thumb.x, thumb.y, thumb.width, thumb.height}),
              (std::array<float, 4>{160, 178, 10, 58}));
    if (!g.device) break;
    const auto drawn = draw_panel(g, gpu::TextureFormat::Bgra8Unorm, kit.core.text->atlas, kit.core.instances,
                                  kit.core.clear_color());
    ASSERT_EQ(drawn.pixels.size(), std::size_t{PANEL_PX_W} * PANEL_PX_H * 4);
    render_test::expect_golden(drawn, p.file);
  }
  if (!g.device) GTEST_SKIP() << "no Vulkan device: " << g.why;
}

}  // namespace
