#include <veda/el/file_dialog/presenter.hpp>
#include <veda/el/popup_menu/presenter.hpp>

#include <cstdio>

namespace veda::popup_menu {
namespace {

// A string's quoted debug form.
std::string popup_quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

const PopupItem* find_in(const std::vector<Entry>& entries, std::string_view id) {
  for (const auto& e : entries) {
    if (const auto* item = std::get_if<PopupItem>(&e.v)) {
      if (item->id == id) return item;
    } else if (const auto* sub = std::get_if<Entry::Submenu>(&e.v)) {
      if (const auto* found = find_in(sub->entries, id)) return found;
    }
  }
  return nullptr;
}

std::expected<void, std::string> validate_entries(const std::vector<Entry>& entries, std::vector<std::string>& seen) {
  for (const auto& e : entries) {
    if (const auto* item = std::get_if<PopupItem>(&e.v)) {
      if (item->id.empty()) return std::unexpected(std::string("an item has an empty id"));
      for (const auto& s : seen)
        if (s == item->id) return std::unexpected("duplicate item id " + popup_quoted(item->id));
      seen.push_back(item->id);
    } else if (const auto* sub = std::get_if<Entry::Submenu>(&e.v)) {
      if (auto ok = validate_entries(sub->entries, seen); !ok) return ok;
    }
  }
  return {};
}

}  // namespace

PopupItem make_item(std::string id, std::string title) {
  PopupItem item;
  item.id = std::move(id);
  item.title = std::move(title);
  return item;
}

PopupItem with_symbol(PopupItem item, std::string name) {
  item.symbol = std::move(name);
  return item;
}

PopupMenu with_item(PopupMenu menu, PopupItem item) {
  menu.entries.push_back(Entry{std::move(item)});
  return menu;
}

PopupMenu with_separator(PopupMenu menu) {
  menu.entries.push_back(Entry{Entry::Separator{}});
  return menu;
}

PopupMenu with_items(PopupMenu menu, std::vector<PopupItem> items) {
  for (auto& i : items) menu.entries.push_back(Entry{std::move(i)});
  return menu;
}

PopupMenu picker(std::span<const std::pair<std::string, std::string>> choices, std::string current) {
  PopupMenu menu;
  for (const auto& [id, title] : choices) {
    PopupItem item = make_item(id, title);
    item.checked = id == current;
    menu.entries.push_back(Entry{std::move(item)});
  }
  menu.selected = std::move(current);
  return menu;
}

const PopupItem* find(const PopupMenu& menu, std::string_view id) { return find_in(menu.entries, id); }

std::expected<void, std::string> validate(const PopupMenu& menu, std::vector<std::string>& seen) {
  return validate_entries(menu.entries, seen);
}

std::expected<void, std::string> validate(const Request& request) {
  std::vector<std::string> seen;
  return validate(request.menu, seen);
}

Show Show::make(PopupMenu menu, bool element_anchor, std::array<float, 4> anchor) {
  Show show;
  if (menu.selected)
    for (const auto& e : menu.entries)
      if (const auto* item = std::get_if<PopupItem>(&e.v); item && item->id == *menu.selected) show.selected_id = item->id;
  show.x = anchor[0];
  show.y = show.selected_id || !element_anchor ? anchor[1] : anchor[1] + anchor[3];
  show.element_anchor = element_anchor;
  show.anchor = anchor;
  show.anchor_width = element_anchor ? anchor[2] : 0;
  show.menu = std::move(menu);
  return show;
}

std::string PopupMenuError::message() const {
  switch (kind) {
    case Kind::NotOpen: return "no pop-up menu is open";
    case Kind::NoItem: return "the pop-up menu has no item " + popup_quoted(id);
    case Kind::Disabled: return "pop-up menu item " + popup_quoted(id) + " is disabled";
  }
  return {};
}

namespace {
void collect_into(const std::vector<Entry>& entries, std::vector<std::string>& out) {
  for (const auto& e : entries) {
    if (const auto* item = std::get_if<PopupItem>(&e.v))
      out.push_back(item->id);
    else if (const auto* sub = std::get_if<Entry::Submenu>(&e.v))
      collect_into(sub->entries, out);
  }
}
}  // namespace

std::vector<std::string> collect_ids(const PopupMenu& menu) {
  std::vector<std::string> out;
  collect_into(menu.entries, out);
  return out;
}

void run_scheduled(Session& session, const std::vector<std::string>& ids, bool window_visible,
                   const std::function<Tracked()>& track, const std::shared_ptr<const std::function<void()>>& waker) {
  if (!session.begin_showing()) return;  // stopped before it ran
  std::optional<std::string> answer;
  if (window_visible && track) {
    const Tracked tracked = track();
    if (tracked.picked_tag && *tracked.picked_tag >= 0 && static_cast<std::size_t>(*tracked.picked_tag) < ids.size())
      answer = ids[static_cast<std::size_t>(*tracked.picked_tag)];
    else if (tracked.reported_pick)
      std::fputs("veda: pop-up menu reported a pick without its action\n", stderr);
  }
  if (session.resolve(std::move(answer)) && waker && *waker) (*waker)();
}

bool Session::begin_showing() {
  if (state_ != State::Waiting) return false;
  state_ = State::Showing;
  return true;
}

bool Session::resolve(std::optional<std::string> answer) {
  if (state_ != State::Waiting && state_ != State::Showing) return false;
  answer_ = std::move(answer);
  state_ = State::Answered;
  return true;
}

std::optional<std::optional<std::string>> Session::take() {
  if (state_ != State::Answered) return std::nullopt;
  state_ = State::Taken;
  return std::exchange(answer_, std::nullopt);
}

bool Presenter::open_core(PopupRuntime& runtime, PopupShower* shower, bool wait) {
  bool took = false;
  while (true) {
    // Wait for the commit, so the anchor's layout is current when the menu opens.
    if (shower && wait && !runtime.popup_open() && runtime.uncommitted() && runtime.front_anchors_element()) return true;
    auto next = runtime.take_popup();
    if (std::holds_alternative<PopupRuntime::Empty>(next)) return took;
    took = true;
    if (auto* show = std::get_if<Show>(&next); show && shower) {
      auto session = std::make_shared<Session>();
      if (shower->show(*show, session, waker_)) {
        stop();
        session_ = std::move(session);
        shower_ = shower;
        return true;
      }
    }
    // Not shown: the callback still hears once, as a cancel.
    (void)runtime.resolve_popup(std::nullopt);
  }
}

bool Presenter::answer_core(PopupRuntime& runtime) {
  if (!session_) return false;
  auto answer = session_->take();
  if (!answer) return false;
  session_.reset();
  if (auto resolved = runtime.resolve_popup(*answer); !resolved) {
    std::fprintf(stderr, "veda: %s\n", resolved.error().message().c_str());
    (void)runtime.resolve_popup(std::nullopt);
  }
  return true;
}

void Presenter::stop() {
  auto session = std::exchange(session_, nullptr);
  if (!session) return;
  const bool tracking = session->state() == Session::State::Showing;
  session->stop();
  if (tracking && shower_) shower_->cancel_tracking();
}

}  // namespace veda::popup_menu

namespace veda::file_dialog {

bool Presenter::open_core(bool has_window, DialogRuntime& runtime) {
  if (!has_window || pending_) return false;
  auto next = runtime.take_file_dialog();
  if (!next) return false;
  serving_ = next->first;
  pending_ = FileDialogResult{FileDialogError{NO_NATIVE_DIALOGS}};
  (void)answer_core(runtime);
  return true;
}

bool Presenter::answer_core(DialogRuntime& runtime) {
  if (!pending_) return false;
  auto result = std::move(*pending_);
  pending_.reset();
  runtime.clear_open_dialog(serving_);
  runtime.queue_result(serving_, std::move(result));
  return true;
}

}  // namespace veda::file_dialog
