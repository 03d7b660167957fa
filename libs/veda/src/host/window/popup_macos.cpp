#include <veda/el/labels.hpp>
#include <veda/host/native_menu/macos.hpp>
#include <veda/el/popup_menu/macos.hpp>

#include <platform/ui/loop.hpp>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace veda::popup_menu::macos {
namespace {

namespace pu = ::platform::ui::popup;

void build_entries(const std::vector<Entry>& entries, std::int64_t& tag, std::vector<pu::Item>& out) {
  for (const auto& e : entries) {
    pu::Item item;
    if (const auto* it = std::get_if<PopupItem>(&e.v)) {
      item.kind = pu::Item::Kind::Action;
      item.title = it->title;
      item.tag = tag++;
      item.enabled = it->enabled;
      item.checked = it->checked;
      item.symbol = it->symbol;
      if (it->shortcut_key != 255) {
        const auto key =
            native_menu::macos::key_equivalent(shortcuts::parse::Shortcut{it->shortcut_key, it->shortcut_mods});
        item.key_equivalent = key.characters;
        item.key_modifiers = key.mask;
      }
    } else if (const auto* sub = std::get_if<Entry::Submenu>(&e.v)) {
      item.kind = pu::Item::Kind::Submenu;
      item.title = sub->title;
      item.enabled = sub->enabled;
      build_entries(sub->entries, tag, item.submenu);
    } else {
      item.kind = pu::Item::Kind::Separator;
    }
    out.push_back(std::move(item));
  }
}

}  // namespace

pu::Menu build(const PopupMenu& menu, const std::optional<std::string>& selected_id,
               std::optional<std::size_t>& selected) {
  pu::Menu out;
  std::int64_t tag = 0;
  build_entries(menu.entries, tag, out.items);
  selected.reset();
  if (selected_id)
    for (std::size_t i = 0; i < menu.entries.size(); ++i)
      if (const auto* it = std::get_if<PopupItem>(&menu.entries[i].v); it && it->id == *selected_id) selected = i;
  return out;
}

bool WindowShower::show(const Show& shown, std::shared_ptr<Session> session, Waker waker) {
  auto window = window_.lock();
  if (!window || !window->popup_tracker()) return false;
  Block block;
  block.session = std::move(session);
  block.window = window;
  block.ids = collect_ids(shown.menu);
  block.menu = build(shown.menu, shown.selected_id, block.selected);
  block.menu.minimum_width = std::max(shown.anchor_width, 0.0f);
  // Right to left, the menu's right edge meets the anchor's, or the point.
  block.menu.right_to_left = labels::RTL.load(std::memory_order_relaxed);
  block.x = shown.x + (block.menu.right_to_left && shown.element_anchor ? shown.anchor[2] : 0);
  block.y = shown.y;
  block.waker = std::move(waker);
  block_ = std::move(block);
  return true;
}

void WindowShower::cancel_tracking() {
  if (tracking_) tracking_->cancel_tracking();
}

bool WindowShower::run_scheduled() {
  if (!block_) return false;
  Block block = std::move(*block_);
  block_.reset();
  const auto window = block.window.lock();
  auto* tracker = window ? window->popup_tracker() : nullptr;
  const bool visible = tracker && window->is_visible();
  popup_menu::run_scheduled(
      *block.session, block.ids, visible,
      [&] {
        tracking_ = tracker;
        const auto tracked = tracker->track(block.menu, block.selected, block.x, block.y);
        tracking_ = nullptr;
        return Tracked{tracked.picked_tag, tracked.reported_pick};
      },
      block.waker);
  return true;
}

}  // namespace veda::popup_menu::macos
