#include <velloran_apps/apps.hpp>

#include <platform/app_bundles.hpp>
#include <platform/apps.hpp>

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <utility>

namespace velloran_apps {
namespace {

bool ascii_equal(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// The published identifiers; the older Swish one is left out, as it is not published.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> WINDOW_MANAGERS = {{
    {"com.amethyst.Amethyst", "Amethyst"},
    {"com.knollsoft.Rectangle", "Rectangle"},
    {"com.knollsoft.Hookshot", "Rectangle Pro"},
    {"com.crowdcafe.windowmagnet", "Magnet"},
    {"com.hegenberg.BetterSnapTool", "BetterSnapTool"},
    {"com.highlyopinionated.swish", "Swish"},
    {"com.MrKai77.Loop", "Loop"},
    {"bobko.aerospace", "AeroSpace"},
}};

// Tiling managers of X11 displays by the name their _NET_SUPPORTING_WM_CHECK window gives
// (compared without case), with the name the tour shows. Stacking managers are not listed:
// they leave the placing to us.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> X11_TILING_MANAGERS = {{
    {"i3", "i3"},
    {"bspwm", "bspwm"},
    {"awesome", "awesome"},
    {"dwm", "dwm"},
    {"LG3D", "xmonad"},  // its default claim
    {"xmonad", "xmonad"},
    {"herbstluftwm", "herbstluftwm"},
    {"qtile", "Qtile"},
    {"spectrwm", "spectrwm"},
    {"LeftWM", "LeftWM"},
    {"ratpoison", "ratpoison"},
    {"stumpwm", "StumpWM"},
    {"wmii", "wmii"},
    {"notion", "Notion"},
}};

platform::app_bundles::Bundles& bundles_or_shared(platform::app_bundles::Bundles* bundles) {
  return bundles ? *bundles : platform::app_bundles::shared();
}

std::string lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower();
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::optional<std::string> last_component(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  const auto slash = path->rfind('/');
  return slash == std::string::npos ? *path : path->substr(slash + 1);
}

thread_local platform::apps::Registry* REGISTRY = nullptr;

}  // namespace

App Catalog::get(std::string_view bundle_id) {
  auto it = entries_.find(std::string(bundle_id));
  if (it != entries_.end()) return it->second;
  auto& bundles = bundles_or_shared(bundles_);
  App app;
  // The icon a running application's window carries comes before its entry's.
  if (REGISTRY)
    for (const auto& running : REGISTRY->running_applications())
      if (running.bundle_id == bundle_id) {
        if (auto icon = REGISTRY->window_icon(running.pid, ICON_EDGE))
          app.icon = std::make_shared<const Pixels>(Pixels{icon->width, icon->height, std::move(icon->rgba)});
        break;
      }
  app.name = name_of(bundle_id, &bundles);
  if (auto path = bundles.locate(bundle_id)) {
    if (!app.icon)
      if (auto bitmap = bundles.icon(*path, ICON_EDGE)) {
        if (auto pixels = raster::fitted(*bitmap)) app.icon = std::make_shared<const Pixels>(std::move(*pixels));
      }
  }
  return entries_.emplace(std::string(bundle_id), std::move(app)).first->second;
}

std::string name_of(std::string_view bundle_id, platform::app_bundles::Bundles* bundles) {
  auto& b = bundles_or_shared(bundles);
  std::string name;
  if (auto path = b.locate(bundle_id)) name = display_name(b.display_name(*path).value_or(std::string()));
  return name.empty() ? fallback_name(bundle_id) : name;
}

void set_registry(platform::apps::Registry* registry) { REGISTRY = registry; }
platform::apps::Registry* registry() { return REGISTRY; }

std::vector<Running> running(platform::apps::Registry& registry) {
  std::vector<std::pair<std::string, Running>> keyed;
  // This process by its pid too: on X11 its windows carry a class, not our identifier.
  const std::int32_t own = registry.own_pid();
  for (const auto& app : registry.running_applications()) {
    if (app.activation_policy != platform::apps::ActivationPolicy::Regular || !app.bundle_id || app.bundle_id->empty() ||
        app.localized_name.empty() || *app.bundle_id == OWN_BUNDLE_ID || app.pid == own)
      continue;
    keyed.emplace_back(lower(app.localized_name), Running{*app.bundle_id, app.localized_name});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Running> out;
  for (auto& [key, app] : keyed) {
    if (!out.empty() && out.back().bundle_id == app.bundle_id) continue;
    out.push_back(std::move(app));
  }
  return out;
}

std::vector<Running> running() {
  if (!REGISTRY) return {};
  return running(*REGISTRY);
}

std::optional<std::string> category(std::string_view bundle_id, platform::app_bundles::Bundles* bundles) {
  auto& b = bundles_or_shared(bundles);
  auto path = b.locate(bundle_id);
  if (!path) return std::nullopt;
  auto value = b.info_value(*path, "LSApplicationCategoryType");
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::vector<std::string> conflicting_window_managers(platform::apps::Registry& registry,
                                                     platform::app_bundles::Bundles* bundles) {
  auto& b = bundles_or_shared(bundles);
  std::vector<std::string> names;
  for (const auto& app : registry.running_applications()) {
    if (auto name = window_manager_name(app.bundle_id, last_component(b.executable_path(app.pid)))) {
      names.push_back(std::move(*name));
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool quit_window_manager(std::string_view name, platform::apps::Registry& registry,
                         platform::app_bundles::Bundles* bundles) {
  auto& b = bundles_or_shared(bundles);
  bool agreed = false;
  for (const auto& app : registry.running_applications()) {
    if (window_manager_name(app.bundle_id, last_component(b.executable_path(app.pid))) == name) {
      agreed = registry.terminate(app.pid) || agreed;
    }
  }
  return agreed;
}


const App* Catalog::find(std::string_view bundle_id) const {
  auto it = entries_.find(std::string(bundle_id));
  return it == entries_.end() ? nullptr : &it->second;
}

std::string fallback_name(std::string_view bundle_id) {
  const auto dot = bundle_id.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? bundle_id : bundle_id.substr(dot + 1);
  if (last.empty()) return {};
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(last.data(), static_cast<std::int32_t>(last.size())));
  const std::int32_t first = text.moveIndex32(0, 1);
  icu::UnicodeString head(text, 0, first);
  head.toUpper();
  std::string out;
  head.toUTF8String(out);
  icu::UnicodeString(text, first).toUTF8String(out);
  return out;
}

std::string display_name(std::string_view name) {
  if (name.ends_with(".app")) name.remove_suffix(4);
  return std::string(name);
}

std::optional<std::string> window_manager_name(const std::optional<std::string>& bundle_id,
                                               const std::optional<std::string>& executable) {
  if (bundle_id) {
    for (const auto& [id, name] : WINDOW_MANAGERS) {
      if (ascii_equal(*bundle_id, id)) return std::string(name);
    }
  }
  if (executable && ascii_equal(*executable, "yabai")) return "yabai";
  return std::nullopt;
}

std::optional<std::string> x11_tiling_manager(std::string_view net_wm_name) {
  for (const auto& [claim, name] : X11_TILING_MANAGERS) {
    if (ascii_equal(net_wm_name, claim)) return std::string(name);
  }
  return std::nullopt;
}

std::vector<Running> fixture_running() {
  return {{"com.anthropic.claudefordesktop", "Claude"},
          {"com.apple.Notes", "Notes"},
          {"com.apple.Safari", "Safari"},
          {"com.tinyspeck.slackmacgap", "Slack"},
          {"com.apple.Stickies", "Stickies"}};
}

namespace raster {

std::optional<Pixels> fitted(const platform::app_bundles::Bitmap& bitmap) {
  return unpremultiplied(bitmap.width, bitmap.height, bitmap.row_bytes, bitmap.data.data(), bitmap.data.size());
}

std::optional<Pixels> unpremultiplied(std::uint32_t width, std::uint32_t height, std::size_t stride,
                                      const std::uint8_t* data, std::size_t size) {
  const std::size_t row = std::size_t{width} * 4;
  if (!data || stride < row || (height > 0 && size < stride * (height - 1) + row)) return std::nullopt;
  Pixels out{width, height, {}};
  out.rgba.reserve(row * height);
  for (std::uint32_t y = 0; y < height; ++y) out.rgba.insert(out.rgba.end(), data + y * stride, data + y * stride + row);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    const unsigned a = out.rgba[i + 3];
    if (a == 0 || a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      out.rgba[i + c] = static_cast<std::uint8_t>(std::min(255u, (out.rgba[i + c] * 255u + a / 2) / a));
    }
  }
  return out;
}

}  // namespace raster

}  // namespace velloran_apps
