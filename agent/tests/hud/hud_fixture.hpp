#pragma once
// The HUD's environment on an injected clock and display map, an overlay with a handle of its
// own, and a sink that records what the overlays ask of it.
#include <velloran_agent/hud/menu.hpp>
#include <velloran_agent/hud/overlay.hpp>

#include <veda/el/el.hpp>
#include <veda/el/tx.hpp>
#include <veda/host/overlay/shared.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace hud_test {

namespace hud = velloran_agent::hud;
using velloran::workspace::WorkspaceId;

inline WorkspaceId ws_n(int n) { return WorkspaceId::make(static_cast<std::uint8_t>(n)).value(); }

struct RecordingSink final : hud::HudSink {
  std::vector<WorkspaceId> switches;
  hud::menu::RulePlace place;
  std::vector<std::pair<std::string, hud::menu::RulePlace>> writes;
  void switch_workspace(WorkspaceId w, veda::el::Tx&) override { switches.push_back(w); }
  hud::menu::RulePlace app_place(std::string_view) override { return place; }
  std::expected<void, std::string> set_app_place(std::string_view id, std::uint8_t kind, WorkspaceId w) override {
    writes.emplace_back(std::string(id), hud::menu::RulePlace{kind, w});
    return {};
  }
};

// One tile per application, in a workspace.
inline velloran::app::UiHudWorkspace hud_ws(int n, std::vector<std::string> apps = {}) {
  velloran::app::UiHudWorkspace w;
  w.workspace = ws_n(n);
  std::uint64_t slot = 0;
  for (auto& a : apps) {
    velloran::app::UiHudTile t;
    t.bundle_id = std::move(a);
    t.slot = static_cast<std::uint64_t>(n) * 100 + slot++;
    t.frame = {0, 0, 1500, 1100};
    w.tiles.push_back(std::move(t));
  }
  return w;
}

inline velloran::app::UiHudDisplay hud_display(std::string uuid, int active, std::optional<int> previous = std::nullopt,
                                           std::vector<velloran::app::UiHudWorkspace> workspaces = {}) {
  velloran::app::UiHudDisplay d;
  d.uuid = std::move(uuid);
  d.active = ws_n(active);
  if (previous) d.previous = ws_n(*previous);
  if (workspaces.empty()) workspaces.push_back(hud_ws(active, {"com.apple.Safari"}));
  for (const auto& w : workspaces) d.order.push_back(w.workspace);
  d.workspaces = std::move(workspaces);
  return d;
}

// The first element of a tree with the key, depth first.
inline const veda::el::El* find_key(const veda::el::El& e, std::string_view key) {
  if (e.key_text == key) return &e;
  for (const auto& c : e.children)
    if (const auto* f = find_key(c, key)) return f;
  return nullptr;
}

// The wait a transaction asked for, in milliseconds; none when it asked for none.
inline std::optional<std::uint64_t> wake_ms(const veda::el::Tx& tx) {
  if (tx.wakes.empty()) return std::nullopt;
  const auto& w = tx.wakes.back();
  return w.secs * 1000 + w.nanos / 1'000'000;
}

class HudEnv : public testing::Test {
 protected:
  HudEnv() {
    saved_ = hud::env();
    hud::env().now_ms = [this] { return now; };
    hud::env().display_ids = [this] { return ids; };
    hud::env().reduce_motion = [this] { return reduce; };
  }
  ~HudEnv() override { hud::env() = saved_; }

  std::uint64_t now = 10'000;
  std::unordered_map<std::string, std::uint32_t> ids;
  bool reduce = false;

 private:
  hud::Env saved_;
};

}  // namespace hud_test
