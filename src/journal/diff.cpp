#include <velloran/journal/diff.hpp>

#include <algorithm>
#include <map>

namespace velloran::journal {

namespace {

// Later entries of a repeated window number replace earlier ones.
std::map<std::uint32_t, const ArrangedWindow*> by_number(const std::vector<ArrangedWindow>& windows) {
  std::map<std::uint32_t, const ArrangedWindow*> out;
  for (const auto& w : windows) out.insert_or_assign(w.window, &w);
  return out;
}

bool near(std::int32_t a, std::int32_t b) {
  std::int64_t d = std::int64_t{a} - std::int64_t{b};
  return d >= -FRAME_TOLERANCE && d <= FRAME_TOLERANCE;
}

bool frame_differs(const std::optional<Rect>& a, const std::optional<Rect>& b) {
  if (a.has_value() != b.has_value()) return true;
  if (!a) return false;
  return !(near(a->x, b->x) && near(a->y, b->y) && near(a->width, b->width) && near(a->height, b->height));
}

}  // namespace

bool window_differs(const ArrangedWindow& a, const ArrangedWindow& b) {
  return a.pid != b.pid || a.bundle_id != b.bundle_id || a.owner != b.owner || a.role != b.role ||
         a.parked != b.parked || frame_differs(a.frame, b.frame);
}

std::optional<event::Diff> diff(const Arrangement& previous, const Arrangement& current) {
  auto before = by_number(previous.windows);
  auto now = by_number(current.windows);

  event::Diff out;
  for (const auto& [number, old] : before) {
    auto it = now.find(number);
    if (it == now.end()) {
      out.changes.push_back(WindowChange{number, *old, std::nullopt});
    } else if (window_differs(*old, *it->second)) {
      out.changes.push_back(WindowChange{number, *old, *it->second});
    }
  }
  for (const auto& [number, fresh] : now) {
    if (!before.contains(number)) out.changes.push_back(WindowChange{number, std::nullopt, *fresh});
  }
  std::stable_sort(out.changes.begin(), out.changes.end(),
                   [](const WindowChange& a, const WindowChange& b) { return a.window < b.window; });

  if (current.active != previous.active) out.active = current.active;
  if (current.displays != previous.displays) out.displays = current.displays;
  if (!out.active && !out.displays && out.changes.empty()) return std::nullopt;
  return out;
}

}  // namespace velloran::journal
