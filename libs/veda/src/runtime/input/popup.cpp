// Pop-up menus: queued by transactions and secondary presses, shown one at a time by the
// presenter, answered once, and cancelled when the window goes away.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/merge.hpp>
#include <veda/runtime/input/popup.hpp>

#include <veda/el/tx.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <set>

namespace veda::runtime::input::popup {

void Popups::extend(std::vector<zevo_zovi::Boxed<popup_menu::Call>>& calls) {
  for (auto& call : std::exchange(calls, {}))
    if (call) queue_.push_back(Pending{std::move(call->request), std::nullopt});
}

void Popups::push_back(Pending pending) { queue_.push_back(std::move(pending)); }

std::optional<Pending> Popups::answer_first() {
  if (shown_) return std::exchange(shown_, std::nullopt);
  if (queue_.empty()) return std::nullopt;
  Pending p = std::move(queue_.front());
  queue_.pop_front();
  return p;
}

Pending* Popups::first() {
  if (shown_) return &*shown_;
  return queue_.empty() ? nullptr : &queue_.front();
}

Pending* Popups::show_next() {
  if (shown_ || queue_.empty()) return nullptr;
  shown_ = std::move(queue_.front());
  queue_.pop_front();
  return &*shown_;
}

void Popups::clear() {
  shown_.reset();
  queue_.clear();
}

std::string Resolved::message() const {
  switch (kind) {
    case Kind::NoSuchItem: return "the pop-up menu has no item " + id;
    case Kind::ItemDisabled: return "pop-up menu item " + id + " is disabled";
    default: return {};
  }
}

namespace {

const popup_menu::PopupItem* pp_find(const std::vector<popup_menu::Entry>& entries, std::string_view id) {
  for (const auto& e : entries) {
    if (const auto* item = std::get_if<popup_menu::PopupItem>(&e.v); item && item->id == id) return item;
    if (const auto* sub = std::get_if<popup_menu::Entry::Submenu>(&e.v))
      if (const auto* found = pp_find(sub->entries, id)) return found;
  }
  return nullptr;
}

std::optional<std::string> pp_check(const std::vector<popup_menu::Entry>& entries, std::set<std::string>& ids) {
  for (const auto& e : entries) {
    if (const auto* item = std::get_if<popup_menu::PopupItem>(&e.v)) {
      if (item->id.empty()) return fmt::format("the pop-up menu item \"{}\" has no id", item->title);
      if (!ids.insert(item->id).second) return fmt::format("the pop-up menu has two items with the id \"{}\"", item->id);
    } else if (const auto* sub = std::get_if<popup_menu::Entry::Submenu>(&e.v)) {
      if (auto error = pp_check(sub->entries, ids)) return error;
    }
  }
  return std::nullopt;
}

}  // namespace

const popup_menu::PopupItem* find(const popup_menu::PopupMenu& menu, std::string_view id) {
  return pp_find(menu.entries, id);
}

std::optional<std::string> validate(const popup_menu::Request& request) {
  std::set<std::string> ids;
  return pp_check(request.menu.entries, ids);
}

}  // namespace veda::runtime::input::popup

namespace veda::runtime {

namespace pp = input::popup;

pp::Take RuntimeCore::take_popup() {
  // 1.
  if (popups.showing() || popups.empty()) return pp::Nothing{};
  pp::Pending* front = popups.first();
  // 2.-3.
  const float zoom = host.content_zoom > 0 ? host.content_zoom : 1.0f;
  pp::Show show;
  std::optional<std::string> error;
  show.point = {front->request.anchor_point[0] * zoom, front->request.anchor_point[1] * zoom};
  if (const auto& key = front->request.anchor_key) {
    const auto at = live_named(std::nullopt, *key);
    const bool sized = at && (tree.nodes[*at].rect[2] > tree.nodes[*at].rect[0] ||
                              tree.nodes[*at].rect[3] > tree.nodes[*at].rect[1]);
    if (!sized) {
      error = fmt::format("no element keyed \"{}\" to anchor to", *key);
    } else {
      const auto& r = tree.nodes[*at].rect;
      show.rect = std::array<float, 4>{r[0] * zoom, r[1] * zoom, r[2] * zoom, r[3] * zoom};
      show.point = {r[0] * zoom, r[3] * zoom};
    }
  }
  pp::Pending* shown = popups.show_next();
  // 4. A request that cannot be shown is consumed.
  if (!error) error = pp::validate(shown->request);
  if (error) {
    std::fprintf(stderr, "veda: pop-up menu: %s\n", error->c_str());
    popups.answer_first();
    return pp::Failed{*error};
  }
  // 5.
  show.entries = shown->request.menu.entries;
  trace_event_dyn(event_log::TextEvent("popup-menu:open"));
  if (const auto* held = pointer.press.held(); held || pointer.secondary) {
    cancel_pointer();
    commit.rebuild = true;
  }
  return show;
}

pp::Resolved RuntimeCore::resolve_popup(driver::AppDriver& driver, std::optional<std::string> picked) {
  using Kind = pp::Resolved::Kind;
  // 1.
  pp::Pending* first = popups.first();
  if (!first) return {Kind::NothingPending, {}};
  // 2.
  if (picked) {
    const auto* item = pp::find(first->request.menu, *picked);
    if (!item) return {Kind::NoSuchItem, *picked};
    if (!item->enabled) return {Kind::ItemDisabled, *picked};
  }
  pp::Pending answered = std::move(*popups.answer_first());
  trace_event_dyn(event_log::TextEvent(picked ? "popup-menu:pick:" + *picked : std::string("popup-menu:cancel")));
  // 3.
  el::Tx tx = transaction(driver);
  if (picked && answered.field) field_menu_pick(driver, *answered.field, *picked, tx);
  if (answered.request.callback) (*answered.request.callback)(driver.states(), picked, tx);
  run_pick_reads(driver, driver.states(), tx);
  popups.extend(tx.popup_calls);
  input::action::merge(frame.pending, tx);
  commit.rebuild = true;
  return {Kind::Handled, {}};
}

void RuntimeCore::cancel_popups(driver::AppDriver& driver) {
  for (int pass = 0; pass < 64; ++pass) {
    if (popups.empty()) return;
    resolve_popup(driver, std::nullopt);
  }
  if (popups.empty()) return;
  std::fprintf(stderr,
               "veda: pop-up menu callbacks kept asking for menus while their window went away; dropping %zu\n",
               popups.size());
  popups.clear();
}

}  // namespace veda::runtime
