#include <velloran/macos/displays.hpp>

#include "rounding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <tuple>

namespace velloran::macos::displays {

using geometry::Rect;
using workspace::DisplaySelector;

namespace {

// Distance from a coordinate to the covered pixels [start, start + max(length, 1) - 1].
std::int64_t axis_distance(std::int64_t p, std::int64_t start, std::int64_t length) {
  std::int64_t last = start + std::max<std::int64_t>(length, 1) - 1;
  if (p < start) return start - p;
  if (p > last) return p - last;
  return 0;
}

bool holds(const Rect& r, std::int64_t x, std::int64_t y) {
  return x >= r.x && y >= r.y && x < r.right() && y < r.bottom();
}

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool overlap_horizontally(const Rect& a, const Rect& b) { return a.x < b.right() && b.x < a.right(); }

}  // namespace

Rect convert(const platform::screens::AppKitRect& rect, double main_height) {
  auto r = [](double v) { return round_to_i32(v).value_or(0); };
  return Rect{r(rect.x), r(main_height - rect.y - rect.height), r(rect.width), r(rect.height)};
}

std::expected<DisplayOutputs, SnapshotError> DisplayOutputs::with_bounds(std::vector<DisplayOutput> outputs,
                                                                         std::vector<Rect> frames) {
  auto main = std::find_if(outputs.begin(), outputs.end(), [](const DisplayOutput& o) { return o.is_main; });
  if (main == outputs.end()) return std::unexpected(SnapshotError::MainDisplayUnavailable);
  DisplayOutputs out;
  out.main = static_cast<std::size_t>(main - outputs.begin());
  if (frames.size() == outputs.size()) out.frames = std::move(frames);
  out.outputs = std::move(outputs);
  return out;
}

const DisplayOutput* DisplayOutputs::nearest_within(std::span<const DisplayOutput> displays,
                                                    std::span<const Rect> rects, std::int32_t x, std::int32_t y,
                                                    std::int64_t reach) {
  const DisplayOutput* best = nullptr;
  std::int64_t best_distance = 0;
  std::size_t n = std::min(displays.size(), rects.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Rect& r = rects[i];
    std::int64_t dx = axis_distance(x, r.x, r.width);
    std::int64_t dy = axis_distance(y, r.y, r.height);
    if (dx > reach || dy > reach) continue;
    std::int64_t d = dx * dx + dy * dy;
    if (best == nullptr || d < best_distance || (d == best_distance && displays[i].is_main && !best->is_main)) {
      best = &displays[i];
      best_distance = d;
    }
  }
  return best;
}

std::vector<geometry::Rect> DisplayOutputs::visible_frames() const {
  std::vector<geometry::Rect> frames;
  frames.reserve(outputs.size());
  for (const auto& d : outputs) frames.push_back(d.visible_frame);
  return frames;
}

const DisplayOutput* DisplayOutputs::display_at(std::int32_t x, std::int32_t y) const {
  std::vector<Rect> rects = screens();
  for (std::size_t i = 0; i < outputs.size() && i < rects.size(); ++i)
    if (holds(rects[i], x, y)) return &outputs[i];
  return nearest_within(outputs, rects, x, y, frames ? 1 : 256);
}

const DisplayOutput& DisplayOutputs::display_for_point(std::int32_t x, std::int32_t y) const {
  if (const DisplayOutput* d = display_at(x, y)) return *d;
  if (outputs.size() == 1) return outputs.front();
  std::vector<Rect> rects = screens();
  const DisplayOutput* nearest = nearest_within(outputs, rects, x, y, std::numeric_limits<std::int64_t>::max());
  return nearest != nullptr ? *nearest : outputs.front();
}

std::vector<const DisplayOutput*> DisplayOutputs::ordered() const {
  std::vector<const DisplayOutput*> out;
  for (const auto& o : outputs) out.push_back(&o);
  std::stable_sort(out.begin(), out.end(), [](const DisplayOutput* a, const DisplayOutput* b) {
    return std::forward_as_tuple(a->visible_frame.x, a->visible_frame.y, a->id) <
           std::forward_as_tuple(b->visible_frame.x, b->visible_frame.y, b->id);
  });
  return out;
}

std::string DisplayOutputs::label(const DisplayOutput& display) const {
  std::string_view base = product_name(display.name);
  std::vector<const DisplayOutput*> same;
  for (const DisplayOutput* o : ordered())
    if (product_name(o->name) == base) same.push_back(o);
  auto is_display = [&](const DisplayOutput* o) { return o->id == display.id; };
  if (same.size() < 2 || std::none_of(same.begin(), same.end(), is_display)) return display.name;
  bool stacked = true;
  for (std::size_t i = 0; i < same.size() && stacked; ++i)
    for (std::size_t j = i + 1; j < same.size() && stacked; ++j)
      stacked = overlap_horizontally(same[i]->visible_frame, same[j]->visible_frame);
  if (stacked) {
    std::stable_sort(same.begin(), same.end(), [](const DisplayOutput* a, const DisplayOutput* b) {
      return std::forward_as_tuple(a->visible_frame.y, a->visible_frame.x, a->id) <
             std::forward_as_tuple(b->visible_frame.y, b->visible_frame.x, b->id);
    });
  }
  std::size_t k = static_cast<std::size_t>(std::find_if(same.begin(), same.end(), is_display) - same.begin());
  std::string position;
  if (same.size() == 2) {
    position = stacked ? (k == 0 ? "top" : "bottom") : (k == 0 ? "left" : "right");
  } else {
    position = stacked ? fmt::format("{} from top", k + 1) : fmt::format("{} from left", k + 1);
  }
  return fmt::format("{} ({})", base, position);
}

DisplaySelector DisplayOutputs::selector_for(const DisplayOutput& display) const {
  if (display.is_main) return DisplaySelector::main();
  auto secondary = std::find_if(outputs.begin(), outputs.end(), [](const DisplayOutput& o) { return !o.is_main; });
  if (secondary != outputs.end() && secondary->id == display.id) return DisplaySelector::secondary();
  return DisplaySelector::preferred(display.id);
}

const DisplayOutput* DisplayOutputs::resolve_exact(const DisplaySelector& selector) const {
  if (selector.is_main()) return &outputs[main];
  if (selector.is_secondary()) {
    for (const auto& o : outputs)
      if (!o.is_main) return &o;
    return nullptr;
  }
  const std::string* text = selector.preferred_name();
  for (const auto& o : outputs)
    if (o.id == *text || o.name == *text) return &o;
  return nullptr;
}

const DisplayOutput& DisplayOutputs::resolve(const DisplaySelector& selector) const {
  const DisplayOutput* d = resolve_exact(selector);
  return d != nullptr ? *d : outputs[main];
}

std::vector<Rect> DisplayOutputs::screens() const {
  if (frames) return *frames;
  std::vector<Rect> out;
  for (const auto& o : outputs) out.push_back(o.visible_frame);
  return out;
}

Rect DisplayOutputs::screen_union() const {
  std::vector<Rect> rects = screens();
  const Rect& first = rects[main];
  std::int64_t left = first.x, top = first.y, right = first.right(), bottom = first.bottom();
  for (const Rect& r : rects) {
    left = std::min<std::int64_t>(left, r.x);
    top = std::min<std::int64_t>(top, r.y);
    right = std::max(right, r.right());
    bottom = std::max(bottom, r.bottom());
  }
  return Rect{clamp_i32(left), clamp_i32(top), clamp_i32(right - left), clamp_i32(bottom - top)};
}

std::optional<std::uint32_t> screen_display_id(const platform::screens::Screen& screen) {
  return screen.display_number;
}

std::optional<std::string> display_uuid(platform::screens::Screens& screens, std::uint32_t display) {
  return screens.display_uuid(display);
}

namespace {
std::string identifier_of(platform::screens::Screens& screens, std::uint32_t number) {
  if (auto uuid = display_uuid(screens, number)) return *uuid;
  return std::to_string(number);
}
}  // namespace

std::expected<DisplayOutputs, SnapshotError> outputs(platform::screens::Screens& screens) {
  if (!screens.on_main_thread()) return std::unexpected(SnapshotError::NotMainThread);
  std::vector<platform::screens::Screen> list = screens.screens();
  auto main = std::find_if(list.begin(), list.end(), [](const auto& s) { return s.frame.x == 0.0 && s.frame.y == 0.0; });
  if (main == list.end()) return std::unexpected(SnapshotError::MainDisplayUnavailable);
  double height = main->frame.height;
  std::vector<DisplayOutput> found;
  std::vector<Rect> frames;
  for (const auto& screen : list) {
    auto number = screen_display_id(screen);
    if (!number) return std::unexpected(SnapshotError::MainDisplayUnavailable);
    found.push_back(DisplayOutput{identifier_of(screens, *number), screen.localized_name,
                                  convert(screen.visible_frame, height),
                                  screen.frame.x == 0.0 && screen.frame.y == 0.0});
    frames.push_back(convert(screen.frame, height));
  }
  return DisplayOutputs::with_bounds(std::move(found), std::move(frames));
}

std::unordered_map<std::string, std::uint32_t> display_ids(platform::screens::Screens& screens) {
  std::unordered_map<std::string, std::uint32_t> out;
  if (!screens.on_main_thread()) return out;
  for (const auto& screen : screens.screens()) {
    auto number = screen_display_id(screen);
    if (!number) continue;
    out.emplace(identifier_of(screens, *number), *number);
  }
  return out;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> display_topology(platform::screens::Screens& screens) {
  auto count = screens.online_display_count();
  if (!count || *count == 0) return std::nullopt;
  std::uint32_t room = *count > std::numeric_limits<std::uint32_t>::max() - 4 ? std::numeric_limits<std::uint32_t>::max()
                                                                              : *count + 4;
  auto list = screens.online_display_list(room);
  if (!list || list->empty()) return std::nullopt;
  std::size_t n = std::min<std::size_t>(list->size(), room);
  std::uint32_t built_in = 0, external = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (screens.display_is_builtin((*list)[i])) {
      ++built_in;
    } else {
      ++external;
    }
  }
  return std::pair{built_in, external};
}

std::string_view product_name(std::string_view name) {
  std::size_t i = name.rfind(" (");
  if (i == std::string_view::npos || name.empty() || name.back() != ')') return name;
  std::string_view digits = name.substr(i + 2, name.size() - 1 - (i + 2));
  if (name.size() - 1 < i + 2 || digits.empty()) return name;
  for (char c : digits)
    if (c < '0' || c > '9') return name;
  return name.substr(0, i);
}

}  // namespace velloran::macos::displays
