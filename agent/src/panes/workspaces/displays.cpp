#include <velloran_agent/panes/workspaces/displays.hpp>

#include <velloran/macos/displays.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace velloran_agent::panes::workspaces::displays {
namespace {

// One scalar from UTF-8 at `i`, advancing it; a broken sequence reads as one byte.
char32_t next_scalar(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + len > s.size()) len = 1;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont >> 6) != 0x2) {
      len = 1;
      c = b;
      break;
    }
    c = (c << 6) | (cont & 0x3F);
  }
  i += len;
  return c;
}

bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trimmed(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t i = start;
    if (!white_space(next_scalar(s, i))) break;
    start = i;
  }
  std::size_t end = start;
  for (std::size_t i = start; i < s.size();) {
    if (!white_space(next_scalar(s, i))) end = i;
  }
  return s.substr(start, end - start);
}

std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_scalar(s, i);
  return n;
}

int rank(const ConnectedDisplay& d) { return d.main ? 0 : d.secondary ? 1 : 2; }

std::vector<const ConnectedDisplay*> sorted_refs(std::span<const ConnectedDisplay> displays) {
  std::vector<const ConnectedDisplay*> refs;
  refs.reserve(displays.size());
  for (const auto& d : displays) refs.push_back(&d);
  std::stable_sort(refs.begin(), refs.end(), [](const ConnectedDisplay* a, const ConnectedDisplay* b) {
    return std::tuple(rank(*a), a->frame.x, a->frame.y, std::string_view(a->selector)) <
           std::tuple(rank(*b), b->frame.x, b->frame.y, std::string_view(b->selector));
  });
  return refs;
}

std::size_t position_in(std::span<const ConnectedDisplay> displays, const ConnectedDisplay* d) {
  return static_cast<std::size_t>(d - displays.data());
}

ConnectedDisplay fixture(std::string selector, std::string uuid, std::string name, velloran::geometry::Rect frame,
                         bool main, bool secondary) {
  return {std::move(selector), std::move(uuid), std::move(name), frame, main, secondary};
}

}  // namespace

std::vector<ConnectedDisplay> connected(const velloran::macos::displays::DisplayOutputs& outputs) {
  std::vector<ConnectedDisplay> out;
  out.reserve(outputs.outputs.size());
  for (const auto& o : outputs.outputs) {
    const auto selector = outputs.selector_for(o);
    std::string text = selector.is_main() ? "main" : selector.is_secondary() ? "secondary" : *selector.preferred_name();
    const bool secondary = text == "secondary";
    out.push_back({std::move(text), o.id, o.name, o.visible_frame, o.is_main, secondary});
  }
  return out;
}

Choice built_in(std::string_view selector, std::string_view label, std::string_view title,
                const ConnectedDisplay* display) {
  Choice c;
  c.selector = selector;
  c.label = label;
  c.title = title;
  c.short_name = label;
  if (display != nullptr) {
    c.uuid = display->uuid;
    c.name = display->name;
  }
  c.connected = display != nullptr;
  return c;
}

std::string extra_name(std::size_t n, const ConnectedDisplay& display,
                       std::span<const ConnectedDisplay* const> sorted) {
  const std::string_view t = trimmed(display.name);
  if (t.empty()) return fmt::format("Display {}", n);
  std::size_t namesakes = 0;
  std::optional<std::size_t> position;
  for (const ConnectedDisplay* d : sorted) {
    if (trimmed(d->name) != t) continue;
    ++namesakes;
    if (!position && d->selector == display.selector) position = namesakes;
  }
  if (namesakes > 1) return fmt::format("{} {}", t, position.value_or(1));
  return std::string(t);
}

std::string extra_label(std::size_t n, std::string_view name, std::size_t count) {
  if (count > 3 || scalar_count(name) > 16) return fmt::format("Display {}", n);
  return std::string(name);
}

std::vector<Choice> choices(std::span<const ConnectedDisplay> displays) {
  const auto sorted = sorted_refs(displays);
  const std::size_t m = displays.size();
  const ConnectedDisplay* main = nullptr;
  const ConnectedDisplay* secondary = nullptr;
  for (const ConnectedDisplay* d : sorted) {
    if (main == nullptr && d->main) main = d;
    if (secondary == nullptr && d->secondary) secondary = d;
  }

  std::vector<Choice> out;
  out.push_back(built_in("main", "Main", "Main display", main));
  out[0].description = main != nullptr && !main->name.empty() ? fmt::format("{} · Default for 1–5", main->name)
                                                               : std::string("Default for 1–5");
  out.push_back(built_in("secondary", "Secondary", "Secondary display", secondary));
  out[1].description = "Default for 6–10 · main when unplugged";
  if (main != nullptr) out[0].connected_index = position_in(displays, main);
  if (secondary != nullptr) out[1].connected_index = position_in(displays, secondary);

  for (const ConnectedDisplay* d : sorted) {
    if (d->main || d->secondary) continue;
    const std::size_t n = out.size() + 1;
    std::string name = extra_name(n, *d, sorted);
    Choice c;
    c.connected_index = position_in(displays, d);
    c.selector = d->selector;
    c.label = extra_label(n, name, m);
    c.title = name;
    c.short_name = name;
    c.description = fmt::format("Display {}", n);
    c.uuid = d->uuid;
    c.name = d->name;
    c.connected = true;
    out.push_back(std::move(c));
  }

  if (secondary != nullptr) {
    std::string name2 = extra_name(2, *secondary, sorted);
    std::string label2 = extra_label(2, name2, m);
    Choice& c = out[1];
    c.description = fmt::format("{} · Default for 6–10", label2 == name2 ? std::string("Secondary") : label2);
    c.label = std::move(label2);
    c.title = name2;
    c.short_name = std::move(name2);
  }
  return out;
}

std::optional<std::size_t> index_of(std::span<const Choice> choices, std::string_view text) {
  for (std::size_t i = 0; i < choices.size(); ++i)
    if (choices[i].selector == text) return i;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const Choice& c = choices[i];
    if (!((c.uuid && *c.uuid == text) || (c.name && *c.name == text))) continue;
    if (!best) {
      best = i;
      continue;
    }
    // No connected index sorts before every index.
    const auto& a = c.connected_index;
    const auto& b = choices[*best].connected_index;
    if (a && !b) continue;
    if ((!a && b) || (a && b && *a < *b)) best = i;
  }
  return best;
}

std::vector<ConnectedDisplay> fixture_pair() {
  return {fixture("main", "37D8832A-2D66-02CA-B9F7-8F30A301B230", "Built-in Retina Display", {0, 0, 1728, 1117},
                  true, false),
          fixture("secondary", "4A1B2C3D-5E6F-7081-92A3-B4C5D6E7F801", "Studio Display", {1728, 0, 2560, 1440},
                  false, true)};
}

std::vector<ConnectedDisplay> fixture_three() {
  auto out = fixture_pair();
  out.push_back(fixture("8F14E45F-EA61-4B2A-9C3D-1B2C3D4E5F60", "8F14E45F-EA61-4B2A-9C3D-1B2C3D4E5F60",
                        "Studio Display", {-2560, 0, 2560, 1440}, false, false));
  return out;
}

std::vector<ConnectedDisplay> fixture_quad() {
  auto out = fixture_three();
  out.push_back(fixture("A1B2C3D4-E5F6-7081-92A3-B4C5D6E7F809", "A1B2C3D4-E5F6-7081-92A3-B4C5D6E7F809",
                        "LG UltraFine 5K", {4288, 0, 2560, 1440}, false, false));
  return out;
}

std::vector<ConnectedDisplay> fixture_long_name() {
  auto out = fixture_three();
  out[0].name = "Studio Display";
  out[1].name = "LG UltraFine 5K";
  out[2].name = "Built-in Retina Display";
  return out;
}

}  // namespace velloran_agent::panes::workspaces::displays
