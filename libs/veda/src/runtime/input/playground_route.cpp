// The runtime's side of an attached story playground: regions, polls and key routing.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>

#include <veda/el/tx.hpp>
#include <veda/el/playground/region.hpp>
#include <veda/el/playground/request.hpp>

#include "key_names.hpp"

#include <zevo_zovi/boxed.hpp>

#include <algorithm>

namespace veda::runtime {
namespace {

using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;
namespace pg = ::veda::playground;

constexpr std::string_view STAGE_PREFIX = "playground-stage-";
constexpr std::string_view SLOT_PREFIX = "playground-slot-";

// "playground-stage-" then an optional "+" and at least one digit.
bool stage_wrapper_key(std::string_view key) {
  if (!key.starts_with(STAGE_PREFIX)) return false;
  std::string_view rest = key.substr(STAGE_PREFIX.size());
  if (rest.starts_with('+')) rest.remove_prefix(1);
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void queue_request(el::Tx& tx, pg::Request r) {
  tx.playground_requests.push_back(zevo_zovi::Boxed<pg::Request>::make(std::move(r)));
}

}  // namespace

std::optional<std::size_t> RuntimeCore::playground_nav(std::span<const std::string> keys, std::string_view key) {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return i;
  return std::nullopt;
}

namespace {

std::optional<std::size_t> stage_focused_index(const TreeState& tree, const input::focus_machine::Focus& f) {
  if (!f.focused || !f.path) return std::nullopt;
  return tree.index_of_path(*f.path);
}

std::optional<std::string> stage_focused_key(const TreeState& tree, const input::focus_machine::Focus& f) {
  const auto i = stage_focused_index(tree, f);
  return i ? tree.nodes[*i].key : std::nullopt;
}

}  // namespace

// The side column's Tab stops: what takes focus at or inside "playground-side", in tree order.
std::vector<std::size_t> RuntimeCore::side_stops() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    if (!can_focus(i)) continue;
    for (std::optional<std::size_t> at = i; at; at = tree.nodes[*at].parent)
      if (tree.nodes[*at].key == "playground-side") {
        out.push_back(i);
        break;
      }
  }
  return out;
}

void RuntimeCore::give_region(driver::AppDriver& driver, std::uint8_t region) {
  driver::PlaygroundDriver* pg = driver.playground_mut();
  if (!pg) return;
  if (pg->moved(pg::region::Event{pg::region::Event::Kind::Focus, stage_focused_key(tree, keyboard.focus.focus), region}))
    commit.rebuild = true;
}

void RuntimeCore::sync_region(driver::AppDriver& driver) {
  driver::PlaygroundDriver* pg = driver.playground_mut();
  if (!pg) return;
  const auto& f = keyboard.focus.focus;
  const std::optional<std::string> key = stage_focused_key(tree, f);
  if (pg->saw_focus(key ? std::optional<std::string_view>(*key) : std::nullopt)) return;
  std::uint8_t region = pg::region::UNKNOWN;
  if (const auto i = stage_focused_index(tree, f)) {
    region = pg::region::LIST;
    for (std::optional<std::size_t> at = *i; at; at = tree.nodes[*at].parent) {
      const auto& k = tree.nodes[*at].key;
      if (!k) continue;
      if (*k == "playground-side") {
        region = pg::region::SIDE;
        break;
      }
      if (stage_wrapper_key(*k)) {
        region = pg::region::STAGE;
        break;
      }
    }
  }
  if (pg->moved(pg::region::Event{pg::region::Event::Kind::Saw, key, region})) commit.rebuild = true;
}

void RuntimeCore::sync_side_focus(driver::AppDriver& driver) {
  driver::PlaygroundDriver* pg = driver.playground_mut();
  if (!pg) return;
  const auto key = stage_focused_key(tree, keyboard.focus.focus);
  pg::region::Event e{pg::region::Event::Kind::SideSlot};
  e.flag = key && key->starts_with(SLOT_PREFIX);
  if (pg->moved(e)) commit.rebuild = true;
}

void RuntimeCore::to_list(driver::AppDriver& driver) {
  set_focus_entry(driver, std::nullopt, keyboard.focus.keyboard_visible, false, false);
  give_region(driver, pg::region::LIST);
}

bool RuntimeCore::poll_playground(driver::AppDriver& driver, el::Tx& tx, double now) {
  driver::PlaygroundDriver* pg = driver.playground_mut();
  if (!pg) return false;
  const bool ran = pg->poll_stage(tx, now);
  for (KeyEvent& event : pg->take_pressed()) {
    event_log::push(event_log, "press " + input::key_names::debug_name(event.key));
    queue_key(std::move(event), true);
  }
  return ran;
}

bool RuntimeCore::route_stage_key(driver::AppDriver& driver, const KeyEvent& event, bool repeat, el::Tx& tx) {
  driver::PlaygroundDriver* pg = driver.playground_mut();
  const bool was = std::exchange(key_by_story, true);
  if (!pg || !pg->is_open()) {
    const bool used = route_key(driver, event, repeat, tx);
    key_by_story = was;
    return used;
  }
  const std::uint8_t region = pg->region();
  // Focus inside the stage is set aside and comes back after the key.
  std::optional<input::focus_machine::Focus> aside;
  std::optional<std::string> key;
  if (const auto i = stage_focused_index(tree, keyboard.focus.focus)) {
    for (std::optional<std::size_t> at = *i; at && !aside; at = tree.nodes[*at].parent)
      if (tree.nodes[*at].key && stage_wrapper_key(*tree.nodes[*at].key)) aside = keyboard.focus.focus;
    if (aside) key = tree.nodes[*i].key;
  }
  pg->moved(pg::region::Event{pg::region::Event::Kind::SetRegion, std::nullopt, pg::region::STAGE});
  pg->set_pressing(true);
  const bool used = route_key(driver, event, repeat, tx);
  pg->set_pressing(false);
  pg->moved(pg::region::Event{pg::region::Event::Kind::Restore, key, region});
  if (aside) {
    keyboard.focus.put_back(*aside);
    sync_side_focus(driver);
  }
  key_by_story = was;
  return used;
}

bool RuntimeCore::route_playground_key(driver::AppDriver& driver, driver::PlaygroundDriver& stage,
                                       const KeyEvent& event, bool repeat, el::Tx& tx) {
  const Key& k = event.key;
  const auto& m = event.mods;
  const bool by_story = key_by_story;
  // 1. The open/close shortcut; a story pressing it changes nothing.
  if (stage.is_shortcut(event)) {
    if (!by_story && !repeat) queue_request(tx, pg::Request{pg::request::Toggle{}});
    return true;
  }
  if (driver.playground_typing() && driver.has_on_key()) {
    if (driver.on_key(event, m)) return true;
    tx.handled = false;
  }
  if (!stage.is_open()) return false;
  const auto& f = keyboard.focus.focus;
  const auto focused = stage_focused_index(tree, f);
  const Node* fnode = focused ? &tree.nodes[*focused] : nullptr;
  const bool field = fnode && fnode->input;
  const bool escape = std::holds_alternative<Key::Escape>(k.v);
  const bool tab = std::holds_alternative<Key::Tab>(k.v);
  sync_region(driver);
  // 2. Keys of the list and the side column.
  if (!field) {
    // A slot under a hovering pointer keeps its keys for the navigation below.
    if (fnode && !f.flag && fnode->key && fnode->key->starts_with(SLOT_PREFIX)) {
      if (escape || tab) {
        to_list(driver);
        return true;
      }
      if (stage.side_key(event)) return true;
    }
    const pg::Nav nav = stage.nav(event, stage.region());
    switch (nav.kind) {
      case pg::Nav::Kind::Pass:
        return false;
      case pg::Nav::Kind::Consumed:
        return true;
      case pg::Nav::Kind::Request: {
        const std::uint8_t tag = nav.request->tag();
        // Replay and Trigger run once per press, never for a held key or a story's own press.
        const bool replays = tag == 5 || tag == 8;
        if (!((by_story || repeat) && replays)) queue_request(tx, *nav.request);
        return true;
      }
      case pg::Nav::Kind::EnterSide: {
        const auto side = side_stops();
        if (!side.empty()) set_focus_entry(driver, tree.nodes[side.front()].path, true, false, false);
        give_region(driver, pg::region::SIDE);
        return true;
      }
      case pg::Nav::Kind::EnterStage:
        set_focus_entry(driver, std::nullopt, keyboard.focus.keyboard_visible, false, false);
        give_region(driver, pg::region::STAGE);
        return true;
      case pg::Nav::Kind::FocusFilter:
        if (const auto path = tree.key_path("playground-filter")) set_focus_entry(driver, *path, true, false, false);
        return true;
      case pg::Nav::Kind::BackToList:
        to_list(driver);
        return true;
      case pg::Nav::Kind::SideStep: {
        const auto side = side_stops();
        if (side.empty()) return true;
        const auto n = static_cast<std::ptrdiff_t>(side.size());
        const auto here = focused && !f.flag ? std::find(side.begin(), side.end(), *focused) : side.end();
        std::ptrdiff_t next = nav.step > 0 ? 0 : n - 1;
        if (here != side.end()) next = (((here - side.begin()) + nav.step) % n + n) % n;
        const Node& target = tree.nodes[side[static_cast<std::size_t>(next)]];
        const std::string path = target.path;
        const std::optional<std::string> key = target.key;
        set_focus_entry(driver, path, true, false, false);
        if (key) tx.scroll_into_view(*key);
        return true;
      }
    }
    return false;
  }
  // 3. The filter field.
  if (!fnode->key || *fnode->key != "playground-filter" || m.shift || m.alt || m.ctrl || m.cmd) return false;
  const bool enter = std::holds_alternative<Key::Enter>(k.v);
  const bool down = std::holds_alternative<Key::Down>(k.v);
  if (!escape && !enter && !down) return false;
  if (escape) {
    if (stage.clear_filter()) {
      commit.rebuild = true;
      return true;
    }
  } else if (const auto entry = enter ? stage.first_match() : stage.first_shown()) {
    queue_request(tx, pg::Request{pg::request::Select{*entry}});
  }
  set_focus_entry(driver, std::nullopt, keyboard.focus.keyboard_visible, false, false);
  return true;
}

}  // namespace veda::runtime
