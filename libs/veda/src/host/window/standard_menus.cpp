#include <veda/host/native_menu/standard.hpp>

#include <veda/el/labels.hpp>

#include <base/panic.hpp>
#include <platform/app_delegate.hpp>
#include <platform/screens.hpp>

#include <algorithm>

namespace veda::native_menu::standard {
namespace {

constexpr Standard TABLE[] = {
    {"Edit", "Undo", "undo:", U'z', 6, 0, 0, 0},
    {"Edit", "Redo", "redo:", U'z', 6, 1, 0, 1},
    {"Edit", "Cut", "cut:", U'x', 7, 0, 1, 2},
    {"Edit", "Copy", "copy:", U'c', 8, 0, 0, 3},
    {"Edit", "Paste", "paste:", U'v', 9, 0, 0, 4},
    {"Edit", "Select All", "selectAll:", U'a', 0, 0, 0, 5},
    {"Window", "Minimize", "performMiniaturize:", U'm', 46, 0, 0, 6},
    {"Window", "Close", "performClose:", U'w', 13, 0, 0, 7},
};

int rank(std::string_view name) {
  if (name == "File") return 1;
  if (name == "Edit") return 2;
  if (name == "Window") return 4;
  if (name == "Help") return 5;
  return 3;
}

}  // namespace

std::span<const Standard> table() { return TABLE; }

const Standard* by_action(std::string_view selector) {
  for (const auto& row : TABLE)
    if (row.selector == selector) return &row;
  return nullptr;
}

std::size_t top_index(std::string_view name, std::span<const std::string> existing) {
  const int r = rank(name);
  for (std::size_t i = 1; i < existing.size(); ++i)
    if (rank(existing[i]) > r) return i;
  return existing.size();
}

Route route(const Standard& row, bool button_enabled, const std::optional<KeySummary>& key) {
  Route out;
  if (key) {
    std::string lowered = key->characters;
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.resend = lowered == std::string(1, static_cast<char>(row.key)) && key->command &&
                 key->shift == (row.shift != 0) && !key->option && !key->control;
  }
  out.native = (row.kind == 6 || row.kind == 7) && button_enabled;
  return out;
}

}  // namespace veda::native_menu::standard

namespace veda::native_menu::default_macos {
namespace {

using labels::Label;
namespace pm = ::platform::menu_bar;

constexpr std::string_view PREFIX = "veda.menu.";

Label::Kind label_kind(std::uint8_t kind) {
  constexpr Label::Kind kinds[] = {Label::Kind::Undo,      Label::Kind::Redo,     Label::Kind::Cut,
                                   Label::Kind::Copy,      Label::Kind::Paste,    Label::Kind::SelectAll,
                                   Label::Kind::Minimize,  Label::Kind::Close};
  return kinds[kind];
}

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

std::shared_ptr<Menu>& pending() {
  thread_local std::shared_ptr<Menu> menu;
  return menu;
}

bool has_action(const Menu& menu, std::string_view action) {
  for (const auto& i : menu.items())
    if (i && i->action && *i->action == action) return true;
  return false;
}

std::shared_ptr<MenuItem> separator_tagged(std::int64_t tag) {
  auto s = MenuItem::separator();
  s->tag = tag;
  return s;
}

}  // namespace

std::shared_ptr<MenuItem> item(std::string title, std::optional<std::string> action, std::string key_equivalent) {
  return MenuItem::make(std::move(title), std::move(action), std::move(key_equivalent));
}

std::optional<std::string> identifier(const MenuItem& i) {
  if (!i.identifier || i.identifier->size() < PREFIX.size() || !i.identifier->starts_with(PREFIX)) return std::nullopt;
  return i.identifier->substr(PREFIX.size());
}

std::string name(const MenuItem& top_item) {
  if (auto id = identifier(top_item)) return *id;
  return top_item.title;
}

std::pair<std::shared_ptr<MenuItem>, std::shared_ptr<Menu>> add_top(Menu& main, std::string_view menu_name) {
  std::vector<std::string> names;
  for (const auto& i : main.items())
    if (i) names.push_back(name(*i));
  const std::string title = labels::label(Label::menu(menu_name));
  auto sub = std::make_shared<Menu>(title);
  auto top_item = item(title, std::nullopt, "");
  top_item->identifier = std::string(PREFIX) + std::string(menu_name);
  top_item->submenu = sub;
  main.insert(top_item, standard::top_index(menu_name, names));
  return {top_item, sub};
}

std::shared_ptr<Menu> top(Menu& main, std::string_view menu_name) {
  for (const auto& i : main.items())
    if (i && name(*i) == menu_name) {
      if (i->submenu) return i->submenu;
      break;
    }
  return add_top(main, menu_name).second;
}

std::shared_ptr<Menu> empty_root() {
  auto& menus = pm::application_menus();
  auto main = std::make_shared<Menu>("");
  auto app_item = item("", std::nullopt, "");
  app_item->submenu = std::make_shared<Menu>("");
  main->add(app_item);
  menus.main = main;
  pending() = app_item->submenu;
  return main;
}

std::shared_ptr<Menu> ensure() {
  auto& menus = pm::application_menus();
  if (menus.main) return menus.main;
  auto main = empty_root();
  auto app_menu = std::exchange(pending(), nullptr);
  if (!app_menu) base::panic("empty_root leaves its app menu");
  add_app_items(*app_menu);
  return main;
}

void promote() {
  ensure();
  if (auto app_menu = std::exchange(pending(), nullptr)) add_app_items(*app_menu);
}

std::string app_name() {
  const auto& info = ::platform::appkit::main_bundle().info;
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"})
    if (auto it = info.find(key); it != info.end() && !blank(it->second)) return it->second;
  return pm::application_menus().process_name;
}

void add_app_items(Menu& app_menu) {
  const auto tagged = [](std::shared_ptr<MenuItem> i) {
    i->tag = TREM;
    return i;
  };
  app_menu.add(tagged(item("", "orderFrontStandardAboutPanel:", "")));
  app_menu.add(separator_tagged(TREM));
  auto services = tagged(item("", std::nullopt, ""));
  services->submenu = std::make_shared<Menu>("");
  app_menu.add(services);
  app_menu.add(tagged(item("", "hide:", "h")));
  auto others = tagged(item("", "hideOtherApplications:", "h"));
  others->key_modifier_mask = COMMAND | OPTION;
  app_menu.add(others);
  app_menu.add(tagged(item("", "unhideAllApplications:", "")));
  app_menu.add(separator_tagged(TREM));
  app_menu.add(tagged(item("", "terminate:", "q")));
  pm::application_menus().services = services->submenu;
  relabel_app_items(app_menu);
}

void relabel_app_items(Menu& app_menu) {
  const std::string app = app_name();
  for (const auto& i : app_menu.items()) {
    if (!i || i->tag != TREM || i->kind() == MenuItem::Kind::Separator) continue;
    const std::string action = i->action.value_or("");
    if (action == "hide:")
      i->title = labels::label(Label::hide(app));
    else if (action == "terminate:")
      i->title = labels::label(Label::quit(app));
    else if (action == "hideOtherApplications:")
      i->title = labels::label(Label::of(Label::Kind::HideOthers));
    else if (action == "unhideAllApplications:")
      i->title = labels::label(Label::of(Label::Kind::ShowAll));
    else if (action == "orderFrontStandardAboutPanel:")
      i->title = labels::label(Label::about(app));
    else if (i->submenu)
      i->title = labels::label(Label::of(Label::Kind::Services));
  }
}

void add_standard() {
  auto& menus = pm::application_menus();
  auto main = menus.main ? menus.main : empty_root();
  for (const auto& row : standard::table()) {
    auto menu = top(*main, row.menu);
    if (has_action(*menu, row.selector)) continue;
    if (row.separator_before && !menu->items().empty()) menu->add(MenuItem::separator());
    auto i = item(labels::label(Label::of(label_kind(row.kind))), std::string(row.selector),
                  std::string(1, static_cast<char>(row.key)));
    i->key_modifier_mask = row.shift ? COMMAND | SHIFT : COMMAND;
    i->tag = VEDA;
    menu->add(i);
  }
  auto edit = top(*main, "Edit");
  if (!has_action(*edit, "startDictation:") && !has_action(*edit, "orderFrontCharacterPalette:")) {
    edit->add(separator_tagged(TREN));
    auto dictation = item(labels::label(Label::of(Label::Kind::StartDictation)), "startDictation:", "");
    dictation->tag = TREN;
    edit->add(dictation);
    auto emoji = item(labels::label(Label::of(Label::Kind::EmojiAndSymbols)), "orderFrontCharacterPalette:", " ");
    emoji->key_modifier_mask = COMMAND | CONTROL;
    emoji->tag = TREN;
    edit->add(emoji);
  }
  auto window = top(*main, "Window");
  if (!has_action(*window, "performZoom:")) {
    auto zoom = item(labels::label(Label::of(Label::Kind::Zoom)), "performZoom:", "");
    zoom->tag = TREN;
    std::size_t at = 0;
    for (std::size_t i = 0; i < window->items().size(); ++i)
      if (window->items()[i] && window->items()[i]->action == std::optional<std::string>("performMiniaturize:")) at = i + 1;
    window->insert(zoom, at);
  }
  if (!has_action(*window, "arrangeInFront:")) {
    window->add(separator_tagged(TREN));
    auto front = item(labels::label(Label::of(Label::Kind::BringAllToFront)), "arrangeInFront:", "");
    front->tag = TREN;
    window->add(front);
  }
  for (const auto& i : main->items())
    if (i && name(*i) == "Window") menus.windows = i->submenu;
  sync_standard();
}

void claims(const Menu& menu, std::set<Equivalent>& set) {
  for (const auto& i : menu.items()) {
    if (!i) continue;
    if (i->tag != VEDA && !i->key_equivalent.empty()) {
      const std::string key = lowered(i->key_equivalent);
      const auto mask = i->key_modifier_mask;
      set.emplace(key, (mask & COMMAND) != 0, (mask & SHIFT) != 0 || key != i->key_equivalent, (mask & OPTION) != 0,
                  (mask & CONTROL) != 0);
    }
    if (i->submenu) claims(*i->submenu, set);
  }
}

void sync_standard() {
  auto main = pm::application_menus().main;
  if (!main) return;
  for (const auto& t : main->items()) {
    if (!t || name(*t) != "Edit" || !t->submenu) continue;
    auto& edit = *t->submenu;
    // App items placed into Edit stay above the dictation and emoji extras.
    bool seen_extra = false;
    bool out_of_place = false;
    for (const auto& i : edit.items()) {
      if (i && i->tag == TREN) seen_extra = true;
      else if (seen_extra) out_of_place = true;
    }
    if (out_of_place) {
      std::vector<std::shared_ptr<MenuItem>> extras;
      for (const auto& i : edit.items())
        if (i && i->tag == TREN) extras.push_back(i);
      for (const auto& e : extras) edit.remove(e);
      for (auto& e : extras) edit.add(std::move(e));
    }
    break;
  }
  std::set<Equivalent> claimed;
  claims(*main, claimed);
  for (const auto& t : main->items()) {
    if (!t || !t->submenu) continue;
    for (const auto& i : t->submenu->items()) {
      if (!i || i->tag != VEDA || !i->action) continue;
      const auto* row = standard::by_action(*i->action);
      if (!row) continue;
      const std::string key(1, static_cast<char>(row->key));
      const Equivalent own{key, true, row->shift != 0, false, false};
      i->key_equivalent = claimed.contains(own) ? std::string() : key;
    }
  }
}

void relabel() {
  auto main = pm::application_menus().main;
  if (!main) return;
  bool first = true;
  for (const auto& t : main->items()) {
    if (!t || !t->submenu) {
      first = false;
      continue;
    }
    if (first) relabel_app_items(*t->submenu);
    first = false;
    if (auto id = identifier(*t)) {
      t->title = labels::label(Label::menu(*id));
      t->submenu->set_title(t->title);
    }
    for (const auto& i : t->submenu->items()) {
      if (!i || !i->action) continue;
      if (i->tag == VEDA) {
        if (const auto* row = standard::by_action(*i->action)) i->title = labels::label(Label::of(label_kind(row->kind)));
      } else if (i->tag == TREN && i->kind() != MenuItem::Kind::Separator) {
        const std::string& a = *i->action;
        if (a == "performZoom:") i->title = labels::label(Label::of(Label::Kind::Zoom));
        if (a == "orderFrontCharacterPalette:") i->title = labels::label(Label::of(Label::Kind::EmojiAndSymbols));
        if (a == "startDictation:") i->title = labels::label(Label::of(Label::Kind::StartDictation));
        if (a == "arrangeInFront:") i->title = labels::label(Label::of(Label::Kind::BringAllToFront));
      }
    }
  }
}

bool is_window_system_default() {
  auto main = pm::application_menus().main;
  if (!main || main->items().size() != 1 || !main->items()[0] || !main->items()[0]->submenu) return false;
  std::vector<std::shared_ptr<MenuItem>> present;
  for (const auto& i : main->items()[0]->submenu->items())
    if (i) present.push_back(i);
  if (present.empty()) return false;
  return present.front()->action == std::optional<std::string>("orderFrontStandardAboutPanel:") &&
         present.back()->action == std::optional<std::string>("terminate:");
}

namespace {
thread_local bool INSTALLED = false;
}  // namespace

bool installed() { return INSTALLED; }

void install(bool force) {
  if (!::platform::screens::is_process_main_thread()) return;
  thread_local bool checked = false;
  if (INSTALLED) return;
  const bool first = !std::exchange(checked, true);
  if (!(force || (first && is_window_system_default()))) return;
  INSTALLED = true;
  add_standard();
}

}  // namespace veda::native_menu::default_macos

#include <veda/host/native_menu/routing.hpp>

#include <platform/ui/loop.hpp>

#include <cstdio>

namespace veda::native_menu::standard_macos {
namespace {

using runtime::input::physical::Unhandled;

std::optional<std::pair<std::optional<char32_t>, Unhandled>>& unhandled_slot() {
  thread_local std::optional<std::pair<std::optional<char32_t>, Unhandled>> slot;
  return slot;
}

constexpr std::uint64_t FLAG_SHIFT = 1ull << 17;
constexpr std::uint64_t FLAG_CONTROL = 1ull << 18;
constexpr std::uint64_t FLAG_OPTION = 1ull << 19;
constexpr std::uint64_t FLAG_COMMAND = 1ull << 20;

void run_action(const standard::Standard& row, CommandView& view, const WindowFacts& window,
                const std::optional<NativeKeyEvent>& current, std::uint64_t global_modifiers) {
  std::optional<Unhandled> fallback;
  if (row.kind == 7) fallback = Unhandled{Unhandled::Close{}};
  if (row.kind == 6) fallback = Unhandled{Unhandled::Minimize{}};
  const bool button = window.exists && (row.kind == 6 || row.kind == 7) && !window.panel &&
                      (row.kind == 7 ? window.close_enabled : window.miniaturize_enabled);
  std::optional<standard::KeySummary> summary;
  if (current && current->type == KEY_DOWN) {
    const auto f = current->modifier_flags;
    summary = standard::KeySummary{current->characters_ignoring_modifiers, (f & FLAG_COMMAND) != 0,
                                   (f & FLAG_SHIFT) != 0, (f & FLAG_OPTION) != 0, (f & FLAG_CONTROL) != 0};
  }
  const auto r = standard::route(row, button, summary);
  unhandled_slot().reset();
  if (r.native && fallback) unhandled_slot() = std::pair{std::optional<char32_t>(row.key), *fallback};
  commit_composition(view);
  if (summary && r.resend) {
    view.key_down(*current);
  } else {
    std::string text(1, static_cast<char>(row.key));
    if (row.shift && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    NativeKeyEvent down{KEY_DOWN, row.shift ? 0x120000u : 0x100000u, text, text, row.key_code,
                        window.exists ? window.number : 0, false};
    view.key_down(down);
    NativeKeyEvent up = down;
    up.type = KEY_UP;
    up.modifier_flags = global_modifiers;
    view.key_up(up);
  }
  unhandled_slot().reset();
}

}  // namespace

bool hook_view_class(::platform::ui::Window& window, std::shared_ptr<CommandView> view,
                     std::function<WindowFacts()> facts) {
  if (!default_macos::installed() || !view) return false;
  std::weak_ptr<CommandView> weak = view;
  return window.hook_content_view([weak, facts = std::move(facts)](const std::string& selector) {
    // A view that went with its window answers nothing.
    const auto v = weak.lock();
    if (!v) return;
    action(selector, *v, facts ? facts() : WindowFacts{}, std::nullopt, 0);
  });
}

void commit_composition(CommandView& view) {
  if (!view.has_marked_text()) return;
  view.discard_marked_text();
  view.unmark_text();
}

void action(std::string_view selector, CommandView& view, const WindowFacts& window,
            const std::optional<NativeKeyEvent>& current, std::uint64_t global_modifiers) {
  const auto* row = standard::by_action(selector);
  if (!row) return;
  // Called from the window system: nothing may escape.
  try {
    run_action(*row, view, window, current, global_modifiers);
  } catch (...) {
    unhandled_slot().reset();
    std::fputs("veda: standard menu action panicked\n", stderr);
  }
}

bool defer_key(std::function<void()> menu_action, CommandView* first_responder, bool key_window_is_panel,
               const std::optional<NativeKeyEvent>& current) {
  if (!current || current->type != KEY_DOWN || key_window_is_panel || first_responder == nullptr) return false;
  unhandled_slot() = std::pair{std::optional<char32_t>{}, Unhandled::callback(std::move(menu_action))};
  commit_composition(*first_responder);
  first_responder->key_down(*current);
  // Still parked: the key never reached the framework's key handling.
  if (auto left = std::exchange(unhandled_slot(), std::nullopt))
    if (auto* cb = std::get_if<Unhandled::Callback>(&left->second.v)) cb->call();
  return true;
}

namespace {

struct KeyView {
  std::weak_ptr<CommandView> view;
  bool panel = false;
};
KeyView& key_view() {
  thread_local KeyView v;
  return v;
}

}  // namespace

void set_key_view(std::weak_ptr<CommandView> view, bool panel) { key_view() = {std::move(view), panel}; }

void clear_key_view(const CommandView* view) {
  auto& k = key_view();
  if (k.view.lock().get() == view) k = {};
}

bool defer_key(std::function<void()> menu_action) {
  if (!::platform::screens::is_process_main_thread()) return false;
  // Without a framework window in front there is no view to offer the key to.
  const auto view = key_view().view.lock();
  if (!view) return false;
  return defer_key(std::move(menu_action), view.get(), key_view().panel,
                   ::platform::appkit::Application::shared().current_event);
}

std::optional<Unhandled> take_unhandled(const dudo_veru::keys::KeyEvent& event) {
  auto entry = std::exchange(unhandled_slot(), std::nullopt);
  if (!entry) return std::nullopt;
  if (!entry->first) return entry->second;
  const auto* command = std::get_if<dudo_veru::keys::Key::Command>(&event.key.v);
  if (command && command->character == *entry->first && !event.mods.alt && !event.mods.ctrl) return entry->second;
  return std::nullopt;
}

}  // namespace veda::native_menu::standard_macos
