#include <velloran_agent/onboarding/view.hpp>

#include <velloran_agent/controls/controls.hpp>
#include <velloran_agent/controls/permission.hpp>
#include <velloran_agent/onboarding/arrange/view.hpp>
#include <velloran_agent/onboarding/onboarding.hpp>
#include <velloran_agent/onboarding/system.hpp>
#include <velloran_agent/ui.hpp>

#include <platform/defaults_suite.hpp>
#include <rivi_rodu/icon.hpp>
#include <veda/el/handlers.hpp>
#include <veda_kit/controls/actions.hpp>
#include <veda_kit/tokens/glyphs.hpp>
#include <veda_theme_sablecot/icons.hpp>
#include <velloran/macos/permission_guide.hpp>

#include <fmt/format.h>

#include "parts.hpp"

namespace velloran_agent::onboarding::view {

const rivi_rodu::icon::Icon ACCESSIBILITY_ICON{
    "velloran-accessibility",
    R"(<path fill="currentColor" fill-rule="evenodd" d=")"
    R"(M3.5 2H5.5A1.5 1.5 0 0 1 7 3.5V12.5A1.5 1.5 0 0 1 5.5 14H3.5A1.5 1.5 0 0 1 2 12.5V3.5A1.5 1.5 0 0 1 3.5 2ZM3.5 3.5V12.5H5.5V3.5Z)"
    R"(M10 2H12.5A1.5 1.5 0 0 1 14 3.5V5.75A1.5 1.5 0 0 1 12.5 7.25H10A1.5 1.5 0 0 1 8.5 5.75V3.5A1.5 1.5 0 0 1 10 2ZM10 3.5V5.75H12.5V3.5Z)"
    R"(M10 8.75H12.5A1.5 1.5 0 0 1 14 10.25V12.5A1.5 1.5 0 0 1 12.5 14H10A1.5 1.5 0 0 1 8.5 12.5V10.25A1.5 1.5 0 0 1 10 8.75ZM10 10.25V12.5H12.5V10.25Z)"
    R"("/>)",
    16};

namespace {

using namespace parts;
using flow::Event;
using flow::Step;
using K = Event::Kind;
namespace actions = veda_kit::controls::actions;

velloran::permission_guide::OsVersion os_version() {
  velloran::permission_guide::OsVersion v;
  if (auto* source = system().version) {
    const auto got = source->version();
    v = {got.major, got.minor, got.patch};
  }
  return v;
}

float page_width(Step step) { return step == Step::Arrange ? 640 : 520; }

// The buttons that never land on the try step run the press path without asking for focus.
controls::Press send(K kind) {
  return [kind](Ui& u, veda::el::tx::Tx&) { (void)run(u, Event::of(kind)); };
}
controls::Press advance_with(K kind) {
  return [kind](Ui& u, veda::el::tx::Tx& tx) { advance(u, Event::of(kind), tx); };
}

El setup_page(const Ui& ui, const Kit& kit, const Tour& tour, float hairline) {
  El page = column().key("setup");
  layout::gap(page, 24);
  page.push_child(title_block(kit, "Give Velloran window access", std::nullopt));
  El cards = column().key("setup-cards");
  layout::gap(cards, 12);
  const flow::Flow& f = tour.flow;
  const auto version = os_version();
  const bool drag = velloran::permission_guide::drag_supported(version);
  const std::string list = velloran::permission_guide::list_name(velloran::permission_guide::list_name_for(version));
  controls::Description description{"Needed to move windows and register Option shortcuts.", kit.palette.text_muted};
  if (f.trusted) {
    description = {"Moves windows and listens for Option shortcuts.", kit.palette.text_muted};
  } else if (f.asked) {
    description = {velloran::permission_guide::add_instructions(drag, list), kit.palette.warning.fg};
  }
  std::vector<El> rows;
  rows.push_back(controls::icon_row(kit, "setup-accessibility", ACCESSIBILITY_ICON, list, description,
                                    controls::permission_control(kit, "setup-grant", controls::permission_view(f.trusted, f.asked), f.trusted, send(K::Grant))));
  cards.push_child(controls::card(kit, "setup-card", std::move(rows), hairline));
  if (!tour.conflicts.empty()) {
    std::vector<El> conflict_rows;
    for (std::size_t i = 0; i < tour.conflicts.size(); ++i) {
      const auto& c = tour.conflicts[i];
      const bool wm = c.kind == conflicts::Conflict::Kind::WindowManager;
      conflict_rows.push_back(controls::leading_row(
          kit, "conflict-" + c.key(), std::nullopt, c.label(), std::nullopt,
          controls::button_enabled(kit, "resolve", wm ? "Quit" : "Turn off", true, true,
                                   [i](Ui& u, veda::el::tx::Tx&) { resolve(u, i); })));
    }
    cards.push_child(controls::card(kit, "conflict-card", std::move(conflict_rows), hairline));
  }
  page.push_child(std::move(cards));
  (void)ui;
  return page;
}

El content(const Ui& ui, const Kit& kit, const Tour& tour, bool reduced_motion, float hairline) {
  switch (tour.flow.step) {
    case Step::Welcome: return welcome(kit, hairline);
    case Step::Setup: return setup_page(ui, kit, tour, hairline);
    case Step::Arrange: {
      El page = column().key("workspaces");
      layout::gap(page, 24);
      layout::center_items(page);
      layout::justify(page, flexgrid::content_align::CENTER);
      page.push_child(title_block(kit, "Your workspaces", std::nullopt));
      page.push_child(arrange::view(ui, kit, tour.board, hairline));
      return page;
    }
    case Step::Try: return try_it::view(ui, kit, tour.flow, tour.play, reduced_motion, hairline);
  }
  return El();
}

dovu_diradi::transition::Transition page_transition(std::int8_t direction) {
  if (direction == 0) return zoom_fade(0.3f, 0.24f, 1.5f);
  const float s = direction > 0 ? 1.0f : -1.0f;
  dovu_diradi::transition::Transition t;
  t.enter_spring = {0.3f, 0};
  t.exit_spring = {0.25f, 0};
  t.enter = faded();
  t.enter.shift = {24 * s, 0, 0, 0};
  t.exit = faded();
  t.exit.shift = {-24 * s, 0, 0, 0};
  return t;
}

El continue_button(const Kit& kit, const Tour& tour) {
  const Step step = tour.flow.step;
  std::string label = "Done";
  if (step == Step::Welcome) label = "Get started";
  if (step == Step::Setup) label = "Continue";
  if (step == Step::Arrange) {
    label = tour.flow.tiling ? "Arrange"
            : (tour.board.inventory && tour.board.plan.is_trivial()) ? "Start tiling"
                                                                     : "Arrange & start";
  }
  const bool enabled = step != Step::Setup || tour.flow.trusted;
  actions::Button b;
  b.label = label;
  b.size = 3;
  b.variant = 4;
  b.state = enabled ? veda_kit::ControlState::Rest : veda_kit::ControlState::Disabled;
  if (step == Step::Welcome || step == Step::Setup) {
    b = std::move(b).label_with([label](const zevo_zovi::tok::TextStyle& style, Color colour) {
      El r = El();
      layout::gap(r, 6);
      layout::center_items(r);
      r.push_child(text_el(label, style, colour, "label"));
      r.push_child(veda::el::icon(veda_kit::tokens::glyphs::ARROW_RIGHT, 16).color(colour).key("arrow"));
      return r;
    });
  }
  if (enabled) b.acts.press_tx<Ui>(advance_with(K::Continue));
  El el = std::move(b).build(kit).key("tour-continue");
  layout::pad_x(el, 12);
  el.visual.radius = kit.radius_md;
  if (enabled) {
    el = std::move(el).default_button();
  } else if (kit.dark) {
    el.visual.opacity = 0.3f;
  }
  return el;
}

El footer(const Kit& kit, const Tour& tour) {
  const Step step = tour.flow.step;
  El start = El().key("start");
  layout::flex(start, 1, 1);
  layout::width(start, 0);
  El end = El().key("end");
  layout::flex(end, 1, 1);
  layout::width(end, 0);
  layout::gap(end, 8);
  layout::justify(end, flexgrid::content_align::FLEX_END);
  if (step == Step::Setup || step == Step::Arrange) {
    start.push_child(controls::button_enabled(kit, "tour-back", "Back", true, true, send(K::Back)));
  }
  if (step == Step::Try) start.push_child(controls::quiet_button(kit, "tour-undo", "Undo & restore", send(K::Undo)));
  if (step == Step::Arrange) {
    El skip = controls::button_enabled(kit, "tour-skip", "Skip", true, true, advance_with(K::Skip));
    skip.set_help("Leave every window where it is");
    end.push_child(std::move(skip));
  }
  end.push_child(continue_button(kit, tour));

  El dots = El().key("step-dots");
  layout::gap(dots, 6);
  layout::center_items(dots);
  for (std::uint8_t i = 0; i < flow::STEP_COUNT; ++i) {
    const bool current = i == static_cast<std::uint8_t>(step);
    El dot = El().key(fmt::format("dot{}", i));
    layout::size(dot, current ? 16 : 6, 6);
    dot.visual.background = current ? kit.palette.text_base : kit.palette.border_base;
    dots.push_child(std::move(dot).radius(3).motion(0.3f, 0));
  }
  El middle = El().key("middle");
  layout::center_items(middle);
  layout::justify(middle, flexgrid::content_align::CENTER);
  middle.push_child(std::move(dots));

  El row = El().key("tour-footer");
  layout::size(row, page_width(step), 32);
  layout::center_items(row);
  row = std::move(row).motion(0.3f, 0);
  row.push_child(std::move(start));
  row.push_child(std::move(middle));
  row.push_child(std::move(end));
  El bottom = column().key("tour-bottom");
  bottom.style.set_pad_top(12);
  bottom.style.set_pad_bottom(28);
  layout::center_items(bottom);
  layout::justify(bottom, flexgrid::content_align::CENTER);
  bottom.push_child(std::move(row));
  return bottom;
}

}  // namespace

std::optional<El> overlay(const Ui& ui, const Kit& kit, bool reduced_motion, float hairline) {
  if (!ui.tour) return std::nullopt;
  const Tour& tour = *ui.tour;
  const Step step = tour.flow.step;

  El top = El().key("tour-top");
  top.style.set_width(flexgrid::Dim::percent(1));
  layout::height(top, 48);
  layout::pad_x(top, 20);
  layout::center_items(top);
  layout::justify(top, flexgrid::content_align::FLEX_END);
  actions::IconButton close;
  close.icon = &veda_theme_sablecot::icons::CLOSE;
  close.acts.press_tx<Ui>(send(K::Close));
  top.push_child(std::move(close).label("Close setup tour").build(kit).key("tour-close"));

  // A column, so the content spans the page and centres what it centres on the page.
  El page = column().key(fmt::format("step-{}", flow::step_name(step)));
  layout::width(page, page_width(step));
  page = std::move(page).transition(page_transition(tour.flow.direction));
  page.push_child(content(ui, kit, tour, reduced_motion, hairline));
  El col = column().key("tour-column");
  layout::width(col, page_width(step));
  col = std::move(col).motion(0.3f, 0);
  col.push_child(std::move(page));
  El area = column().key("tour-page");
  layout::flex(area, 1, 1);
  area.style.set_min_width(flexgrid::Dim::length(0));
  layout::center_items(area);
  layout::justify(area, flexgrid::content_align::CENTER);
  area.push_child(std::move(col));

  El dialog = column().key("tour");
  layout::fill_parent(dialog);
  dialog.style.set_width(flexgrid::Dim::percent(1));
  dialog.style.set_height(flexgrid::Dim::percent(1));
  dialog.visual.background = kit.palette.bg_deep;
  dialog = std::move(dialog)
               .a11y_role("dialog")
               .label("Velloran setup")
               .transition(zoom_fade(0.3f, 0.24f, 1.5f))
               .on_press<Ui>([](Ui&) {});
  dialog.push_child(std::move(top));
  dialog.push_child(std::move(area));
  dialog.push_child(footer(kit, tour));
  return dialog;
}

}  // namespace velloran_agent::onboarding::view
