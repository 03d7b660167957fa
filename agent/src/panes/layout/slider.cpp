#include <velloran_agent/panes/layout/slider.hpp>

#include <velloran_agent/ui.hpp>

#include <veda/el/rare.hpp>
#include <veda/el/a11y.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <veda/el/rare.hpp>

#include "panes/layout/els.hpp"

namespace velloran_agent::panes::layout::slider {
namespace {

using veda::el::El;
namespace els = velloran_agent::panes::els;

Spacing with_all(Spacing s, std::int32_t v) {
  s.inner = s.top = s.bottom = s.left = s.right = v;
  return s;
}
Spacing with_edges(Spacing s, std::int32_t v) {
  s.top = s.bottom = s.left = s.right = v;
  return s;
}

}  // namespace

const Channel ALL{[](const Spacing& s) { return s.inner; }, with_all, 32};
const Channel INNER{[](const Spacing& s) { return s.inner; },
                    [](Spacing s, std::int32_t v) {
                      s.inner = v;
                      return s;
                    },
                    32};
const Channel EDGES{[](const Spacing& s) { return s.top; }, with_edges, 32};
const Channel TOP{[](const Spacing& s) { return s.top; },
                  [](Spacing s, std::int32_t v) {
                    s.top = v;
                    return s;
                  },
                  32};
const Channel BOTTOM{[](const Spacing& s) { return s.bottom; },
                     [](Spacing s, std::int32_t v) {
                       s.bottom = v;
                       return s;
                     },
                     32};
const Channel LEFT{[](const Spacing& s) { return s.left; },
                   [](Spacing s, std::int32_t v) {
                     s.left = v;
                     return s;
                   },
                   32};
const Channel RIGHT{[](const Spacing& s) { return s.right; },
                    [](Spacing s, std::int32_t v) {
                      s.right = v;
                      return s;
                    },
                    32};

float fraction(std::int32_t value, const Channel& channel) {
  const float d = channel.max > 1 ? static_cast<float>(channel.max) : 1.0f;
  return std::clamp(static_cast<float>(value) / d, 0.0f, 1.0f);
}

std::int32_t value_at(float x, float width, const Channel& channel) {
  const float travel = std::max(width - THUMB, 1.0f);
  const float p = std::isnan(x) ? 0.0f : std::clamp((x - THUMB / 2) / travel, 0.0f, 1.0f);
  return static_cast<std::int32_t>(std::round(p * static_cast<float>(std::max(channel.max, 0))));
}

void commit(Ui& ui, const Spacing& spacing) {
  ui.gap_drag.reset();
  if (spacing == ui.doc.spacing()) return;
  ui.set_spacing(spacing);
}

void on_drag(Ui& ui, const Channel& channel, std::uint8_t phase, float x, float width, bool cancelled,
             veda::el::tx::Tx& tx) {
  const Spacing base = ui.gap_drag.value_or(ui.doc.spacing());
  const Spacing next = channel.set(base, value_at(x, width, channel));
  switch (phase) {
    case 0:
      ui.gap_drag = next;
      break;
    case 1:
      // The drag's own commit mode: the view follows the pointer without easing.
      tx.commit_mode = tx.commit_mode >= 3 ? 3 : 2;
      ui.gap_drag = next;
      break;
    default:
      if (cancelled) {
        ui.gap_drag.reset();
      } else {
        commit(ui, next);
      }
      break;
  }
}

void on_step(Ui& ui, const Channel& channel, std::int32_t steps) {
  const Spacing base = ui.doc.spacing();
  const std::int64_t v = std::clamp<std::int64_t>(std::int64_t{channel.get(base)} + steps, 0,
                                                  std::max(channel.max, 0));
  commit(ui, channel.set(base, static_cast<std::int32_t>(v)));
}

El slider(const veda_kit::Kit& kit, std::string_view key, std::string_view label, std::int32_t value,
          const Channel& channel, float hairline) {
  const auto& p = kit.palette;
  const float f = fraction(value, channel);
  const float travel = WIDTH - THUMB;

  El track = els::fill(els::size(El().key("track").absolute(0, 8), WIDTH, 4), p.bg_layer_03).radius(2);
  El fill = els::fill(els::size(El().key("fill").absolute(0, 8), travel * f + THUMB / 2, 4), p.text_accent).radius(2);
  El thumb = els::fill(els::size(El().key("thumb").absolute(travel * f, 2), THUMB, THUMB), p.bg_button_neutral)
                 .radius(8)
                 .border(p.border_base, hairline);
  thumb = els::shadows(kit, std::move(thumb), kit.elevation.button_neutral);

  const Channel* ch = &channel;
  El control = els::size(El().key(key), WIDTH, 20)
                   .a11y_role("slider")
                   .label(label)
                   .focus_ring(p.border_focus, 2, 2)
                   .on_drag<Ui>([ch](Ui& ui, veda::el::handlers::Drag& d, veda::el::tx::Tx& tx) {
                     on_drag(ui, *ch, static_cast<std::uint8_t>(d.phase), d.local[0], d.size[0], d.cancelled, tx);
                   })
                   .on_step<Ui>([ch](Ui& ui, std::int32_t steps, veda::el::tx::Tx&) { on_step(ui, *ch, steps); })
                   .child(std::move(track))
                   .child(std::move(fill))
                   .child(std::move(thumb));

  // Assistive tools read and set the value in pixels, one step a pixel.
  control.cold.deref_mut().a11y.more_mut().range =
      veda::el::a11y::Range{0, static_cast<double>(std::max(channel.max, 0)), static_cast<double>(value), 1.0};

  El readout = els::width(els::styled_text(fmt::format("{} px", value), els::figures(kit), p.text_muted), 44)
                   .key("readout")
                   .align(veda::el::TextAlign::End);

  return els::gap(els::center_items(El().key(fmt::format("{}-control", key))), 12)
      .child(std::move(control))
      .child(std::move(readout));
}

}  // namespace velloran_agent::panes::layout::slider
