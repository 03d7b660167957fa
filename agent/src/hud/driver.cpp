#include <velloran_agent/hud/driver.hpp>

#include <velloran_agent/hud/menu.hpp>
#include <velloran_agent/ui.hpp>

#include <veda/host/app/app.hpp>
#include <veda/el/tx.hpp>
#include <veda/host/overlay/host.hpp>
#include <veda/render/prewarm.hpp>
#include <veda/render/shader_text.hpp>
#include <veda/render/shaders.hpp>

#include <array>
#include <set>
#include <vector>

namespace velloran_agent::hud {
namespace {

using velloran::app::UiHudDisplay;
using velloran::app::UiHudEvent;

bool reduce_motion() { return env().reduce_motion && env().reduce_motion(); }

std::unordered_map<std::string, std::uint32_t> display_map() {
  return env().display_ids ? env().display_ids() : std::unordered_map<std::string, std::uint32_t>{};
}

bool hide_update(HudOverlay& o, veda::el::Tx&) { return o.hide(); }

// Names and icons of every application of the event, each looked up once.
void collect(Panels& p, const UiHudEvent& event, Icons& icons, Names& names) {
  const auto add = [&](const std::string& id) {
    if (names.contains(id)) return;
    const apps::App app = p.catalog.get(id);
    names.emplace(id, app.name);
    if (!app.icon) return;
    auto it = p.converted.find(id);
    if (it == p.converted.end()) {
      auto image = rizo_zozod::pixels::Pixels::make();
      if (app.icon->rgba.size() == std::size_t{app.icon->width} * app.icon->height * 4)
        image.set(app.icon->width, app.icon->height, app.icon->rgba);
      it = p.converted.emplace(id, std::move(image)).first;
    }
    icons.emplace(id, it->second);
  };
  for (const auto& d : event.displays)
    for (const auto& w : d.workspaces) {
      for (const auto& t : w.tiles)
        if (t.bundle_id) add(*t.bundle_id);
      for (const auto& a : w.apps) add(a);
    }
}

}  // namespace

std::vector<Target> targets(const UiHudEvent& event, const std::unordered_map<std::string, std::uint32_t>& ids) {
  std::vector<Target> out;
  for (const auto& d : event.displays) {
    const auto it = ids.find(d.uuid);
    if (it == ids.end()) continue;
    out.push_back({d, veda::overlay::DisplayTarget{veda::overlay::DisplayTarget::Display{it->second}}, it->second});
  }
  if (!out.empty()) return out;
  if (const UiHudDisplay* d = velloran::app::bridge::display_of(event, event.workspace))
    out.push_back({*d, veda::overlay::DisplayTarget{veda::overlay::DisplayTarget::Primary{}}, std::nullopt});
  return out;
}

std::array<std::optional<std::string>, 4> assign_panels(const std::array<std::optional<std::string>, 4>& current,
                                                        const std::vector<Target>& ts) {
  std::array<std::optional<std::string>, 4> out;
  std::set<std::string> kept;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!current[i]) continue;
    const bool wanted = std::any_of(ts.begin(), ts.end(), [&](const Target& t) { return t.display.uuid == *current[i]; });
    if (wanted && kept.insert(*current[i]).second) out[i] = current[i];
  }
  for (const auto& t : ts) {
    if (kept.contains(t.display.uuid)) continue;
    for (auto& slot : out) {
      if (slot) continue;
      slot = t.display.uuid;
      kept.insert(t.display.uuid);
      break;
    }
    // No free panel: this display gets no HUD for this event.
  }
  return out;
}

HudDriver::HudDriver(std::array<veda::overlay::OverlayHandle<HudOverlay>, 4> handles)
    : pool_(std::make_shared<Pool>()) {
  for (std::size_t i = 0; i < handles.size(); ++i) pool_->panels.panels[i].handle = std::move(handles[i]);
}

void HudDriver::each(std::function<bool(HudOverlay&, veda::el::Tx&)> update) {
  std::lock_guard lock(pool_->mutex);
  for (const auto& p : pool_->panels.panels) p.handle.update_if(update);
}

bool HudDriver::watch_displays() {
  if (!env().watch_displays) return false;
  std::weak_ptr<Pool> weak = pool_;
  const bool took = env().watch_displays([weak] {
    auto pool = weak.lock();
    if (!pool) return;
    std::lock_guard lock(pool->mutex);
    for (const auto& p : pool->panels.panels)
      p.handle.update_if([](HudOverlay& o, veda::el::Tx&) { return o.displays_changed(); });
  });
  if (took) env().display_changes = true;
  return took;
}

void HudDriver::set_enabled(bool on) {
  each([on](HudOverlay& o, veda::el::Tx& tx) { return o.set_enabled(on, tx); });
}

void HudDriver::set_style(std::uint8_t style) {
  each([style](HudOverlay& o, veda::el::Tx&) { return o.set_style(style); });
}

void HudDriver::set_position(std::uint8_t position) {
  each([position](HudOverlay& o, veda::el::Tx&) { return o.set_position(position); });
}

void HudDriver::trigger(const UiHudEvent& event) {
  // 1. Read outside the lock.
  const bool reduce = reduce_motion();
  const auto ids = display_map();
  std::lock_guard lock(pool_->mutex);
  Panels& p = pool_->panels;
  // 3.
  Icons icons;
  Names names;
  collect(p, event, icons, names);
  // 4.-5.
  const std::vector<Target> ts = targets(event, ids);
  std::array<std::optional<std::string>, 4> current;
  for (std::size_t i = 0; i < current.size(); ++i) current[i] = p.panels[i].display;
  const auto next = assign_panels(current, ts);
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (current[i] && current[i] != next[i]) p.panels[i].handle.update_if(hide_update);
    p.panels[i].display = next[i];
  }
  // 6.
  for (const auto& t : ts) {
    for (const auto& panel : p.panels) {
      if (panel.display != t.display.uuid) continue;
      panel.handle.update_if([t, icons, names, reduce](HudOverlay& o, veda::el::Tx& tx) {
        return o.show_event(t.display, t.where, t.id, icons, names, reduce, tx);
      });
      break;
    }
  }
}

void HudDriver::trigger_toast(const velloran::app::bridge::UiHudToast& toast) {
  const bool reduce = reduce_motion();
  std::lock_guard lock(pool_->mutex);
  auto& panels = pool_->panels.panels;
  for (std::size_t i = 1; i < panels.size(); ++i) {
    panels[i].display.reset();
    panels[i].handle.update_if(hide_update);
  }
  panels[0].display.reset();
  panels[0].handle.update_if(
      [toast, reduce](HudOverlay& o, veda::el::Tx& tx) { return o.show_toast(toast, reduce, tx); });
}

std::array<std::optional<std::string>, 4> HudDriver::displays() const {
  std::lock_guard lock(pool_->mutex);
  std::array<std::optional<std::string>, 4> out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = pool_->panels.panels[i].display;
  return out;
}

std::array<veda::overlay::OverlayHandle<HudOverlay>, 4> HudDriver::handles() const {
  std::lock_guard lock(pool_->mutex);
  std::array<veda::overlay::OverlayHandle<HudOverlay>, 4> out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = pool_->panels.panels[i].handle;
  return out;
}

// A capsule as a showing draws it, for the warm-up to draw once: its hairline ring, shadow and
// bordered body, the highlight under the capsule's clip, and a workspace's entry faded through
// a layer (a label, a tile, a letter).
std::vector<veda::render::instance::Instance> capsule_rehearsal() {
  using veda::render::instance::Instance;
  using veda::render::instance::UNBOUNDED;
  const std::array<float, 4> clip{14, 9, 126, 51};
  const auto box = [](std::array<float, 4> rect, float radius, std::array<float, 4> fill,
                      std::array<float, 4> border, float border_width, std::array<float, 4> clip) {
    Instance r;
    r.rect = rect;
    r.radii = {radius, radius, radius, radius};
    r.fill = fill;
    r.border = border;
    r.params = {border_width, 0, 0, 1};
    r.clip = clip;
    return r;
  };
  const auto glyph = [](std::array<float, 4> rect, float alpha) {
    Instance r;
    r.rect = rect;
    r.fill = {alpha, alpha, alpha, alpha};
    r.params = {0, 2, 0, 1};
    r.uv = {1, 1, 0, 0};
    return r;
  };
  Instance shadow = box({13, 16, 114, 44}, 22, {0, 0, 0, 0.49f}, {}, 0, UNBOUNDED);
  shadow.params = {0, 1, 12, 1};
  Instance layer;
  layer.rect = {29, 9, 32, 42};
  layer.fill = {0, 0, 0, 0.42f};
  layer.params = {0, 8, 0, 0};
  layer.clip = clip;
  Instance layer_end;
  layer_end.params = {0, 9, 0, 0};
  return {box({12.5f, 7.5f, 115, 45}, 22.5f, {}, {0.02f, 0.02f, 0.02f, 0.02f}, 0.5f, UNBOUNDED),
          shadow,
          box({13, 8, 114, 44}, 22, {0.008f, 0.008f, 0.009f, 1}, {0.03f, 0.03f, 0.037f, 1}, 1, UNBOUNDED),
          box({63.5f, 15, 50, 30}, 15, {0.1f, 0.1f, 0.1f, 0.1f}, {0.16f, 0.16f, 0.16f, 0.16f}, 1, clip),
          layer,
          glyph({32, 25, 4, 10}, 0.9f),
          box({45, 22, 16, 16}, 4, {0.16f, 0.16f, 0.16f, 0.16f}, {}, 0, UNBOUNDED),
          glyph({50, 26, 6, 7}, 0.7f),
          layer_end};
}

veda::render::prewarm::Warm panel_warm() {
  using veda::render::shader_text::Pin;
  const auto pin = [](Pin p) { return static_cast<std::size_t>(p); };
  // Every showing draws its capsule and tiles (boxes, most with a border, some under a rounded
  // clip: the "any" program), the capsule's shadow, its labels, and its fades through a layer
  // texture, which holds only labels and plain boxes.
  return {true,
          {pin(Pin::Box), veda::render::shaders::BOX_BORDERED_PIN, pin(Pin::Box) + 4, pin(Pin::Shadow), pin(Pin::Glyph),
           veda::render::shaders::LAYER_PIN},
          {pin(Pin::Box), pin(Pin::Glyph)},
          capsule_rehearsal()};
}

HudDriver install(veda::app::App<Ui>& app, bool enabled, std::uint8_t style, std::uint8_t position,
                  std::shared_ptr<HudSink> sink) {
  // The device opened in the background at start builds what the first switch's panel draws
  // with, so that showing compiles nothing on the key's way to the screen.
  veda::render::prewarm::set_default_warm(panel_warm());
  std::array<veda::overlay::OverlayHandle<HudOverlay>, 4> handles;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    veda::overlay::OverlayConfig<HudOverlay> c;
    c.title = std::string(OVERLAY_TITLES[i]);
    c.state = [=] { return HudOverlay(enabled, style, position, sink); };
    c.view = [](HudOverlay& o, veda::runtime::cx::CxCore& cx) { return overlay_view(o, cx); };
    c.layout.requested_size = {OVERLAY_WIDTH, OVERLAY_HEIGHT};
    c.layout.size = {OVERLAY_WIDTH, OVERLAY_HEIGHT};
    c.layout.margin = OVERLAY_INSET;
    c.layout.side_margin = 0;
    c.layout.align = 1;
    c.layout.edge = position == 1 ? 0 : 1;
    c.options.display = veda::overlay::DisplayTarget{veda::overlay::DisplayTarget::Primary{}};
    // Hover, clicks and secondary clicks over the capsule; everywhere else clicks pass through.
    c.options.input = veda::overlay::options::Input::Regions;
    // Shown on every switch: between showings a panel keeps its window, renderer and glyph
    // atlas, and lets only its surface go.
    c.release_delay = veda::overlay::DEFAULT_RELEASE_DELAY;
    c.park_when_hidden = true;
    // The first display's panel is made once the warm renderer is ready, not on the first
    // switch's way to the screen.
    c.options.prepare_early = i == 0;
    handles[i] = veda::overlay::add(app, std::move(c));
    // The overlay's poll has no slot in the configuration; it goes on the runtime itself.
    if (auto* host = app.overlays.back()->host())
      static_cast<veda::overlay::app::TypedOverlayApp<HudOverlay>&>(host->app()).runtime.poll =
          [](HudOverlay& o, veda::el::Tx& tx, double) { return overlay_poll(o, tx); };
    handles[i].update_if([core = handles[i].shared()->core](HudOverlay& o, veda::el::Tx&) {
      return o.own_handle(core);
    });
  }
  HudDriver driver(handles);
  (void)driver.watch_displays();
  menu::macos::install(std::vector(handles.begin(), handles.end()));
  return driver;
}

}  // namespace velloran_agent::hud
