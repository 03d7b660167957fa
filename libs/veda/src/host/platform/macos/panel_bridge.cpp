#include <veda/host/platform/macos/panel_bridge.hpp>

#include <base/panic.hpp>

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace veda::platform::macos::panel_bridge {

namespace {

struct Installed {
  std::mutex mutex;
  std::vector<std::pair<const Class*, const Class*>> classes;  // (class, its base)
};
Installed& installed() {
  static Installed list;
  return list;
}

// Main thread in practice; each lookup takes the table only for its own step.
struct Tables {
  std::unordered_map<const void*, Source> windows;
  std::unordered_map<const void*, std::weak_ptr<pointer::PointerState>> views;
  std::unordered_map<const void*, Contents> contents;
  std::unordered_set<const void*> lost;
};
Tables& tables() {
  thread_local Tables t;
  return t;
}

bool adopted_any(std::string_view s) {
  return s == "contentView" || s == "isVisible" || s == "occlusionState" || s == "backingScaleFactor" ||
         s == "screen" || s == "invalidateCursorRectsForView:";
}
bool caller_tested(std::string_view s) {
  return s == "contentView" || s == "setFrame:display:" || s == "setFrameOrigin:" || s == "setContentSize:" ||
         s == "setLevel:" || s == "setIgnoresMouseEvents:";
}

}  // namespace

std::uintptr_t Class::implementation(std::string_view selector) const {
  for (const Class* c = this; c; c = c->superclass)
    if (auto it = c->methods.find(selector); it != c->methods.end()) return it->second;
  return 0;
}

bool install(Class& cls, const Class& base, std::span<const Forward> forwards) {
  auto& list = installed();
  std::lock_guard lock(list.mutex);
  for (const auto& [c, b] : list.classes)
    if (c == &cls) return true;
  if (&cls == &base || cls.superclass == nullptr) return false;
  for (const auto& [selector, imp] : forwards)
    if (cls.methods.contains(selector)) return false;
  list.classes.emplace_back(&cls, cls.superclass);
  for (const auto& [selector, imp] : forwards) cls.methods.emplace(selector, imp);
  return true;
}

const Class& base(const Class& object_class) {
  auto& list = installed();
  std::lock_guard lock(list.mutex);
  for (const Class* c = &object_class; c; c = c->superclass)
    for (const auto& [installed_class, b] : list.classes)
      if (installed_class == c) return *b;
  base::panic("Veda's forwards only run on classes it installed them into");
}

std::optional<Source> source(const void* shell) {
  auto& t = tables();
  if (auto it = t.windows.find(shell); it != t.windows.end()) return it->second;
  return std::nullopt;
}

Answer forward(std::string_view selector, const std::optional<Source>& source, bool from_veda) {
  if (!source) return Answer::Inherited;
  if (selector == "setTitle:") return source->as_window ? Answer::Both : Answer::Inherited;
  const bool by_panel = adopted_any(selector) ? true : source->as_window;
  if (!by_panel) return Answer::Inherited;
  if (caller_tested(selector) && !from_veda) return Answer::Inherited;
  return Answer::Panel;
}

Hit hit_test(const pointer::PointerState& state, float x, float y) {
  if (state.captured() || state.input == pointer::Input::All) return Hit::Inherited;
  if (state.input == pointer::Input::Regions)
    return pointer::any_region_contains(state.regions(), x, y) ? Hit::Inherited : Hit::Nil;
  return Hit::Nil;
}

Hit hit_test_view(const void* view, float x, float y) {
  std::shared_ptr<pointer::PointerState> state;
  {
    auto& t = tables();
    if (auto it = t.views.find(view); it != t.views.end()) state = it->second.lock();
  }
  return state ? hit_test(*state, x, y) : Hit::Inherited;
}

Contents* contents(const void* panel) {
  auto& t = tables();
  auto it = t.contents.find(panel);
  return it == t.contents.end() ? nullptr : &it->second;
}

bool reattach(const void* panel) {
  auto& t = tables();
  const Source* found = nullptr;
  for (const auto& [shell, s] : t.windows)
    if (s.panel == panel) found = &s;
  Contents* c = contents(panel);
  if (!found || !c) return false;
  if (c->panel_content == found->view && c->view_window == panel) return false;
  if (c->shell_content == found->view) c->shell_content = nullptr;
  c->panel_content = found->view;
  c->view_window = panel;
  if (c->panel_is_key) c->first_responder_set = true;
  t.lost.insert(panel);
  return true;
}

bool take_lost(const void* panel) { return tables().lost.erase(panel) != 0; }

Registration::Registration(const void* shell, const void* view, const void* panel, bool as_window,
                           std::shared_ptr<pointer::PointerState> hit_state)
    : shell_(shell), view_(view), panel_(panel), registered_view_(hit_state != nullptr) {
  auto& t = tables();
  t.windows[shell] = Source{view, panel, as_window};
  if (hit_state) t.views[view] = hit_state;
  // The shell keeps no content; the view lives in the panel.
  t.contents[panel] = Contents{nullptr, view, panel, false, false};
}

Registration::~Registration() {
  auto& t = tables();
  t.windows.erase(shell_);
  t.lost.erase(panel_);
  t.contents.erase(panel_);
  if (registered_view_) t.views.erase(view_);
}

}  // namespace veda::platform::macos::panel_bridge
