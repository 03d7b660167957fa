#include <velloran_agent/hud/flow.hpp>

#include <algorithm>

namespace velloran_agent::hud::flow {
namespace {

bool has_no_windows(const velloran::app::UiHudDisplay& display, WorkspaceId ws) {
  auto it = std::find_if(display.workspaces.begin(), display.workspaces.end(),
                         [&](const velloran::app::UiHudWorkspace& w) { return w.workspace == ws; });
  return it == display.workspaces.end() || (it->tiles.empty() && it->apps.empty());
}

}  // namespace

std::uint8_t HudFlow::trigger(velloran::app::UiHudDisplay display, std::uint64_t now) {
  if (!enabled) return DROPPED;
  const HudPhase before = phase;
  if (phase == HudPhase::Hidden) {
    from = display.previous;
    entering = true;
    hovered = menu_open = drawn = false;
    enter_until_ms = after(now, ENTRANCE_MS);
    visited.clear();
  } else if (entering) {
    if (drawn) {
      entering = false;
    } else if (!from) {
      from = display.previous;
    }
  }
  if (const auto* shown = std::get_if<velloran::app::UiHudDisplay>(&content); shown && shown->active) {
    const WorkspaceId a = *shown->active;
    if (display.active != a && display.previous != a) visited.erase(a);
  }
  if (display.active && has_no_windows(display, *display.active)) visited.insert(*display.active);
  phase = HudPhase::Shown;
  until_ms = after(now, SHOWN_MS);
  content = std::move(display);
  return before == HudPhase::Hidden ? SHOWN_FROM_HIDDEN : ALREADY_UP;
}

std::uint8_t HudFlow::trigger_toast(velloran::app::bridge::UiHudToast toast, std::uint64_t now) {
  const HudPhase before = phase;
  if (phase == HudPhase::Hidden) drawn = false;
  entering = false;
  from.reset();
  hovered = false;
  visited.clear();
  phase = HudPhase::Shown;
  until_ms = after(now, TOAST_MS);
  content = std::move(toast);
  return before == HudPhase::Hidden ? SHOWN_FROM_HIDDEN : ALREADY_UP;
}

void HudFlow::first_drawn(std::uint64_t now) {
  if (drawn) return;
  drawn = true;
  const bool toast = std::holds_alternative<velloran::app::bridge::UiHudToast>(content);
  // A poll may have started the fade before this first frame was built: nobody saw it yet.
  if (phase == HudPhase::Fading && (toast || enabled)) phase = HudPhase::Shown;
  if (phase != HudPhase::Shown) return;
  until_ms = std::max(until_ms, after(now, toast ? TOAST_MS : SHOWN_MS));
  if (entering) enter_until_ms = std::max(enter_until_ms, after(now, ENTRANCE_MS));
}

void HudFlow::reset() {
  phase = HudPhase::Hidden;
  hovered = menu_open = false;
  visited.clear();
}

bool HudFlow::set_enabled(bool on, std::uint64_t now) {
  enabled = on;
  if (on || phase != HudPhase::Shown || !std::holds_alternative<velloran::app::UiHudDisplay>(content)) return false;
  hovered = false;
  phase = HudPhase::Fading;
  until_ms = after(now, FADE_MS);
  return true;
}

void HudFlow::set_hovered(bool on, std::uint64_t now) {
  if (phase == HudPhase::Hidden) {
    hovered = false;
    return;
  }
  hovered = on;
  if (on) {
    if (phase == HudPhase::Fading) {
      phase = HudPhase::Shown;
      until_ms = after(now, SHOWN_MS);
    }
  } else if (phase == HudPhase::Shown && !menu_open) {
    until_ms = std::max(until_ms, after(now, LEAVE_GRACE_MS));
  }
}

void HudFlow::set_menu_open(bool open, std::uint64_t now) {
  if (phase == HudPhase::Hidden) {
    menu_open = false;
    return;
  }
  menu_open = open;
  if (open) {
    if (phase == HudPhase::Fading) {
      phase = HudPhase::Shown;
      until_ms = after(now, SHOWN_MS);
    }
  } else if (phase == HudPhase::Shown && !hovered) {
    until_ms = std::max(until_ms, after(now, LEAVE_GRACE_MS));
  }
}

std::optional<std::uint64_t> next_wake(const HudFlow& flow, std::uint64_t now, bool on_display) {
  if (flow.phase == HudPhase::Hidden) return std::nullopt;
  const std::uint64_t entrance = now < flow.enter_until_ms ? flow.enter_until_ms - now : ENTRANCE_MS;
  std::uint64_t wait = 0;
  if (flow.phase == HudPhase::Shown && (flow.hovered || flow.menu_open)) {
    if (flow.entering) {
      wait = std::max<std::uint64_t>(entrance, 1);
    } else {
      if (!on_display) return std::nullopt;
      return DISPLAY_CHECK_MS;
    }
  } else {
    const std::uint64_t left = now < flow.until_ms ? flow.until_ms - now : 0;
    wait = std::max<std::uint64_t>(flow.entering ? std::min(left, entrance) : left, 1);
  }
  return on_display ? std::min(wait, DISPLAY_CHECK_MS) : wait;
}

PollResult poll(HudFlow& flow, std::uint64_t now, bool on_display, bool connected, bool blends) {
  PollResult out;
  if (flow.phase != HudPhase::Hidden && on_display && !connected) {
    flow.reset();
    out.hide = true;
    return out;
  }
  if (flow.phase != HudPhase::Hidden && flow.entering && now >= flow.enter_until_ms && flow.drawn) {
    flow.entering = false;
    out.redraw = true;
  } else if (flow.phase == HudPhase::Hidden) {
    return out;
  } else if (flow.phase == HudPhase::Shown) {
    if (!flow.hovered && !flow.menu_open && now >= flow.until_ms) {
      if (!blends) {
        flow.reset();
        out.hide = true;
        return out;
      }
      flow.phase = HudPhase::Fading;
      flow.until_ms = after(now, FADE_MS);
      out.redraw = true;
    }
  } else if (now >= flow.until_ms || !blends) {
    flow.reset();
    out.hide = true;
    return out;
  }
  out.wake_ms = next_wake(flow, now, on_display);
  return out;
}

}  // namespace velloran_agent::hud::flow
