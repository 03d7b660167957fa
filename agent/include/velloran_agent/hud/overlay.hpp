#pragma once
// One HUD overlay panel: its state, the updates the driver queues on it, its poll and its view.
// Every change arrives through the overlay's own turn, so the state has no locks.
#include <velloran_agent/hud/flow.hpp>

#include <platform/screens.hpp>
#include <rizo_zozod/pixels.hpp>
#include <veda/el/el.hpp>
#include <veda/host/overlay/shared.hpp>
#include <velloran/app/bridge.hpp>
#include <velloran/workspace/id.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda::el::tx {
class Tx;
}
namespace veda::runtime::cx {
struct CxCore;
}

namespace velloran_agent::hud {

using flow::HudFlow;
using flow::HudPhase;
using velloran::workspace::WorkspaceId;
using Icons = std::map<std::string, rizo_zozod::pixels::Pixels, std::less<>>;
using Names = std::map<std::string, std::string, std::less<>>;

class HudSink;

// What the HUD reads of the system. The host points `display_ids` at the live screens; tests
// replace any of them.
struct Env {
  std::function<std::uint64_t()> now_ms;  // monotonic milliseconds
  std::function<std::unordered_map<std::string, std::uint32_t>()> display_ids;
  std::function<bool()> reduce_motion;
  // Asks the screens to call back on the main thread after a display change; false when they
  // cannot tell.
  std::function<bool(std::function<void()>)> watch_displays;
  // Set once a watch took: a shown overlay learns of a display that went away from the notice
  // and never polls the screens for it.
  bool display_changes = false;
};
Env& env();
// Points `display_ids`, `watch_displays` and the X11 panels' placement at these screens (they
// must outlive the HUD).
void use_screens(platform::screens::Screens& screens);

// The screens as last read, and the display map made from them, kept until they change.
struct ScreensCopy {
  std::vector<platform::screens::Screen> read(platform::screens::Screens& screens);
  std::unordered_map<std::string, std::uint32_t> ids(platform::screens::Screens& screens);
  void forget();

 private:
  std::mutex mutex;
  std::optional<std::vector<platform::screens::Screen>> held;
  std::optional<std::unordered_map<std::string, std::uint32_t>> held_ids;
};
// Monotonic milliseconds of the process's clock.
std::uint64_t monotonic_ms();

struct HudOverlay {
  HudFlow flow;
  std::optional<std::pair<WorkspaceId, std::string>> hovered_app;
  std::optional<WorkspaceId> hovered_workspace;
  std::optional<std::uint32_t> display_id;  // none on the main display as a fallback, or for a toast
  Icons icons;                              // only grows
  Names names;                              // only grows
  std::shared_ptr<HudSink> sink;
  std::shared_ptr<veda::overlay::SharedCore> handle;  // set by the first update
  std::uint8_t style = 1;     // 0 layouts, 1 icons
  std::uint8_t position = 0;  // 0 bottom, 1 top
  bool reduce_motion = false;
  bool faded_in_once = false;
  // The wake this overlay asked for last (monotonic ms; 0: none). The poll runs on every turn,
  // so a wake asked again while an earlier one is still ahead would pile up one per frame.
  std::uint64_t wake_at_ms = 0;

  HudOverlay() = default;
  HudOverlay(bool enabled, std::uint8_t style, std::uint8_t position, std::shared_ptr<HudSink> sink);

  // The driver's updates, each run on the overlay's turn; each answers whether to redraw.
  bool own_handle(std::shared_ptr<veda::overlay::SharedCore> core);
  bool show_event(velloran::app::UiHudDisplay display, veda::overlay::DisplayTarget target,
                  std::optional<std::uint32_t> id, const Icons& new_icons, const Names& new_names, bool reduce,
                  veda::el::tx::Tx& tx);
  bool show_toast(velloran::app::bridge::UiHudToast toast, bool reduce, veda::el::tx::Tx& tx);
  bool hide();
  bool set_enabled(bool on, veda::el::tx::Tx& tx);
  bool set_style(std::uint8_t value);
  bool set_position(std::uint8_t value);
  // The screens changed: a panel whose display went away hides at once.
  bool displays_changed();

  // The views' handlers.
  void set_hovered(bool hovered, veda::el::tx::Tx& tx);
  void set_hovered_app(WorkspaceId workspace, std::string_view bundle_id, bool on);
  void switch_workspace(WorkspaceId workspace, veda::el::tx::Tx& tx);
  // The application menu (a secondary click on an icon, or on a workspace of one application).
  void open_app_menu(WorkspaceId workspace, std::string_view bundle_id, veda::el::tx::Tx& tx, float x, float y);
  void secondary_click_at(veda::el::tx::Tx& tx, float x, float y);
  // The menu's answer: the picked item's id, or none for a cancel.
  void menu_answered(std::string_view bundle_id, std::uint8_t kind, WorkspaceId rule_workspace, bool floats,
                     WorkspaceId workspace, const std::optional<std::string>& picked, veda::el::tx::Tx& tx);

  // Back to hidden at once: the panel hides; content, maps and style stay.
  void reset();
  // Queues the next wake on the transaction (nothing while hidden or held up without a check).
  void schedule_wake(veda::el::tx::Tx& tx);
  // Queues a wake `ms` from now; from the poll (`polled`), not when one asked for earlier comes
  // no later, since the poll runs again then.
  void wake_in(veda::el::tx::Tx& tx, std::uint64_t ms, bool polled = false);
  const velloran::app::UiHudDisplay* shown_display() const;
  // Whether it must poll the screens to notice its display leave.
  bool polls_display() const;
};

// The framework's poll of the overlay; answers whether to redraw.
bool overlay_poll(HudOverlay& overlay, veda::el::tx::Tx& tx);
veda::el::El overlay_view(HudOverlay& overlay, veda::runtime::cx::CxCore& cx);

}  // namespace velloran_agent::hud
