// Displays over X11: the RandR 1.5 monitors of the screen, the primary one first; the
// frames turned into the bottom-left coordinates of the screens interface.
#include "x11/session.hpp"

#include <xcb/randr.h>

#include <algorithm>

namespace platform::x11 {

namespace {

bool builtin_name(std::string_view name) {
  return name.starts_with("eDP") || name.starts_with("LVDS") || name.starts_with("DSI");
}

std::optional<Rect> intersect(const Rect& a, const Rect& b) {
  const std::int32_t x = std::max(a.x, b.x);
  const std::int32_t y = std::max(a.y, b.y);
  const std::int32_t r = std::min(a.x + a.width, b.x + b.width);
  const std::int32_t bottom = std::min(a.y + a.height, b.y + b.height);
  if (r <= x || bottom <= y) return std::nullopt;
  return Rect{x, y, r - x, bottom - y};
}

}  // namespace

std::vector<Session::Monitor> Session::monitors(Connection& c, Deadline deadline, bool* answered) {
  std::vector<Monitor> out;
  if (c.has_randr()) {
    // Kept while no RandR notice came: a switch asks for the displays with every command.
    c.read_available();
    Pending p = c.monitors();
    if (c.wait(std::span<Pending>(&p, 1), deadline) == WaitResult::Done) {
      if (const auto* r = reply_of<xcb_randr_get_monitors_reply_t>(p)) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(r); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
          const xcb_randr_monitor_info_t* m = it.data;
          if (m->width == 0 || m->height == 0) continue;
          out.push_back(Monitor{m->name, {}, m->primary != 0, Rect{m->x, m->y, m->width, m->height}});
        }
      }
    } else if (answered) {
      *answered = false;
    }
    Connection::free_all(std::span<Pending>(&p, 1));
  }
  if (out.empty()) {
    const xcb_screen_t& s = c.screen();
    out.push_back(Monitor{0, "screen", true, Rect{0, 0, s.width_in_pixels, s.height_in_pixels}});
  }
  // Names of monitors not seen before, in one round trip.
  std::vector<Pending> names;
  std::vector<std::size_t> which;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i].name == 0) continue;
      auto it = monitor_names_.find(out[i].name);
      if (it != monitor_names_.end()) {
        out[i].label = it->second;
      } else {
        names.push_back(Pending{xcb_get_atom_name(c.get(), out[i].name).sequence});
        which.push_back(i);
      }
    }
  }
  const bool named = names.empty() || c.wait(names, deadline) == WaitResult::Done;
  if (!named && answered) *answered = false;
  if (!names.empty() && named) {
    std::lock_guard lock(mutex_);
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (const auto* r = reply_of<xcb_get_atom_name_reply_t>(names[k])) {
        std::string label(xcb_get_atom_name_name(r), static_cast<std::size_t>(xcb_get_atom_name_name_length(r)));
        out[which[k]].label = label;
        monitor_names_[out[which[k]].name] = label;
      }
    }
  }
  Connection::free_all(names);
  for (auto& m : out)
    if (m.label.empty()) m.label = m.name == 0 ? "screen" : "monitor";
  // The primary monitor is the main display and comes first; without one, the first is.
  auto primary = std::find_if(out.begin(), out.end(), [](const Monitor& m) { return m.primary; });
  if (primary == out.end()) primary = out.begin();
  std::rotate(out.begin(), primary, primary + 1);
  out.front().primary = true;
  for (std::size_t i = 1; i < out.size(); ++i) out[i].primary = false;
  origin_x_.store(out.front().frame.x);
  origin_y_.store(out.front().frame.y);
  return out;
}

std::optional<Rect> Session::work_area(Connection& c, Deadline deadline, bool* answered) {
  const Atoms& a = c.atoms();
  // Kept until the root's property notices say otherwise, like the monitors.
  c.read_available();
  Pending p[2] = {c.property(c.root(), a[Atom::NET_CURRENT_DESKTOP], XCB_ATOM_CARDINAL, 1),
                  c.property(c.root(), a[Atom::NET_WORKAREA], XCB_ATOM_CARDINAL, 4 * 64)};
  std::optional<Rect> out;
  const bool read = c.wait(p, deadline) == WaitResult::Done;
  if (!read && answered) *answered = false;
  if (read) {
    auto desktop = cardinals(property_of(reply_of<xcb_get_property_reply_t>(p[0])), XCB_ATOM_CARDINAL);
    auto areas = cardinals(property_of(reply_of<xcb_get_property_reply_t>(p[1])), XCB_ATOM_CARDINAL);
    const std::size_t index = desktop && desktop->size() == 1 ? (*desktop)[0] : 0;
    if (areas && areas->size() >= (index + 1) * 4) {
      const auto* v = areas->data() + index * 4;
      if (v[2] > 0 && v[3] > 0 && v[2] < (1u << 15) && v[3] < (1u << 15) && v[0] < (1u << 15) && v[1] < (1u << 15))
        out = Rect{static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]), static_cast<std::int32_t>(v[2]),
                   static_cast<std::int32_t>(v[3])};
    }
  }
  Connection::free_all(p);
  return out;
}

std::vector<screens::Screen> Session::screens() {
  std::vector<screens::Screen> out;
  Connection* c = connection();
  if (!c) return out;
  Connection::Scope scope(*c);
  // Every command asks for the displays: unless something they depend on changed, the
  // answer is the last one, without going through every window's kept reads again.
  c->read_available();
  const Deadline deadline = deadline_after(default_timeout_.load());
  const bool wm = window_manager(*c, deadline);
  const auto generation = c->layout_generation();
  if (generation) {
    std::lock_guard lock(mutex_);
    if (auto it = screens_kept_.find(c);
        it != screens_kept_.end() && it->second.generation == *generation && it->second.manager == wm)
      return it->second.screens;
  }
  bool answered = true;
  auto list = monitors(*c, deadline, &answered);
  // The manager's work area is one rectangle over all monitors; each keeps its part of it.
  std::optional<Rect> work = wm ? work_area(*c, deadline, &answered) : std::nullopt;
  // Without a work area, the docks' own reservations say what is left.
  std::vector<Strut> struts;
  if (!work) {
    RootFacts root;
    std::vector<xcb_window_t> windows;
    std::vector<Facts> facts;
    if (fetch_root(*c, deadline, root) == Fetched::Ok && client_windows(*c, root, deadline, windows) == Fetched::Ok &&
        fetch_facts(*c, windows, NEED_TYPE | NEED_STRUT, deadline, facts) == Fetched::Ok) {
      for (const Facts& f : facts)
        if (f.exists && f.strut && has_atom(f.types, c->atom(Atom::NET_WM_WINDOW_TYPE_DOCK))) struts.push_back(*f.strut);
    } else {
      answered = false;
    }
  }
  const Rect main = list.front().frame;
  auto appkit = [&](const Rect& r) {
    return screens::AppKitRect{double(r.x - main.x), double(main.height - (r.y - main.y) - r.height), double(r.width),
                               double(r.height)};
  };
  for (const auto& m : list) {
    screens::Screen s;
    s.frame = appkit(m.frame);
    Rect visible = m.frame;
    if (work) {
      if (auto part = intersect(m.frame, *work)) visible = *part;
    } else if (!struts.empty()) {
      visible = visible_frame(m.frame, c->screen().width_in_pixels, c->screen().height_in_pixels, struts);
    }
    s.visible_frame = appkit(visible);
    s.display_number = m.name != 0 ? m.name : 1;
    s.localized_name = m.label;
    s.backing_scale = 1.0;
    out.push_back(std::move(s));
  }
  if (generation && answered) {
    std::lock_guard lock(mutex_);
    screens_kept_[c] = KeptScreens{*generation, wm, out};
  }
  return out;
}

std::optional<std::string> Session::display_uuid(std::uint32_t display) {
  std::lock_guard lock(mutex_);
  auto it = monitor_names_.find(display);
  if (it == monitor_names_.end()) return std::nullopt;
  return "x11-monitor-" + it->second;
}

std::expected<std::uint32_t, screens::CGError> Session::online_display_count() {
  Connection* c = connection();
  if (!c) return std::unexpected(1001);
  return static_cast<std::uint32_t>(monitors(*c, deadline_after(default_timeout_.load())).size());
}

std::expected<std::vector<std::uint32_t>, screens::CGError> Session::online_display_list(std::uint32_t capacity) {
  Connection* c = connection();
  if (!c) return std::unexpected(1001);
  std::vector<std::uint32_t> out;
  for (const auto& m : monitors(*c, deadline_after(default_timeout_.load()))) {
    if (out.size() >= capacity) break;
    out.push_back(m.name != 0 ? m.name : 1);
  }
  return out;
}

bool Session::display_is_builtin(std::uint32_t display) {
  std::lock_guard lock(mutex_);
  auto it = monitor_names_.find(display);
  return it != monitor_names_.end() && builtin_name(it->second);
}

}  // namespace platform::x11
