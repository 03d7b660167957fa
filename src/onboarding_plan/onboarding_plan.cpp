#include <velloran/onboarding_plan.hpp>

#include <velloran/defaults.hpp>

#include <algorithm>
#include <utility>

namespace velloran::onboarding_plan {
namespace {

constexpr std::string_view BROWSERS[] = {
    "com.apple.Safari",         "com.apple.SafariTechnologyPreview",
    "com.google.Chrome",        "com.google.Chrome.canary",
    "com.brave.Browser",        "org.mozilla.firefox",
    "org.mozilla.firefoxdeveloperedition", "company.thebrowser.Browser",
    "company.thebrowser.dia",   "com.microsoft.edgemac",
    "com.vivaldi.Vivaldi",      "com.operasoftware.Opera",
    "com.kagi.kagimacOS",       "com.duckduckgo.macos.browser",
    "app.zen-browser.zen",      "net.imput.helium",
};
constexpr std::string_view DEVELOPERS[] = {
    "com.apple.Terminal",     "com.googlecode.iterm2",       "com.mitchellh.ghostty",
    "dev.warp.Warp-Stable",   "net.kovidgoyal.kitty",        "org.alacritty",
    "com.github.wez.wezterm", "com.microsoft.VSCode",        "com.microsoft.VSCodeInsiders",
    "com.todesktop.230313mzl4w4u92", "dev.zed.Zed",          "com.apple.dt.Xcode",
    "com.sublimetext.4",      "com.panic.Nova",              "ai.sablecot.desktop",
    "ai.sablecot.desktop.beta", "com.github.GitHubClient",   "com.docker.docker",
};
constexpr std::string_view COMMUNICATION[] = {
    "com.tinyspeck.slackmacgap", "com.hnc.Discord",        "com.apple.MobileSMS",
    "com.apple.mail",            "com.apple.FaceTime",     "ru.keepcoder.Telegram",
    "net.whatsapp.WhatsApp",     "org.whispersystems.signal-desktop", "us.zoom.xos",
    "com.microsoft.teams2",      "com.microsoft.Outlook",  "com.readdle.smartemail-Mac",
    "com.superhuman.electron",   "com.mimestream.Mimestream",
};
constexpr std::string_view DOCUMENTS[] = {
    "com.apple.Notes",        "com.apple.TextEdit",      "com.apple.Preview",
    "com.apple.finder",       "com.apple.iCal",          "com.apple.reminders",
    "com.apple.iWork.Pages",  "com.apple.iWork.Numbers", "com.apple.iWork.Keynote",
    "com.microsoft.Word",     "com.microsoft.Excel",     "com.microsoft.Powerpoint",
    "md.obsidian",            "notion.id",               "com.linear",
    "com.figma.Desktop",      "com.bohemiancoding.sketch3", "net.shinyfrog.bear",
    "com.culturedcode.ThingsMac",
};
constexpr std::string_view MEDIA[] = {
    "com.spotify.client", "com.apple.Music",            "com.apple.TV",      "com.apple.podcasts",
    "com.apple.Photos",   "com.apple.QuickTimePlayerX", "org.videolan.vlc",  "com.colliderli.iina",
};

constexpr std::string_view JETBRAINS = "com.jetbrains.";
constexpr std::string_view CATEGORY_PREFIX = "public.app-category.";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

template <std::size_t N>
bool listed(const std::string_view (&table)[N], std::string_view id) {
  return std::any_of(std::begin(table), std::end(table), [&](std::string_view t) { return ascii_equal(t, id); });
}

std::size_t tile_count(const OpenApp& app) {
  const auto n = static_cast<std::size_t>(
      std::count_if(app.windows.begin(), app.windows.end(), [](const OpenWindow& w) { return w.tileable; }));
  return std::max<std::size_t>(n, 1);
}

bool floats(const OpenApp& app) {
  if (defaults::floats_by_default(app.bundle_id)) return true;
  if (std::none_of(app.windows.begin(), app.windows.end(), [](const OpenWindow& w) { return w.tileable; })) {
    return true;
  }
  if (known_role(app.bundle_id)) return false;
  return std::all_of(app.windows.begin(), app.windows.end(),
                     [](const OpenWindow& w) { return w.width < 480 && w.height < 480; });
}

struct Target {
  Screen screen;
  std::size_t position;
};

Target target_of(Role role, bool two_displays) {
  switch (role) {
    case Role::Browser: return {Screen::Main, 0};
    case Role::Developer: return {Screen::Main, 1};
    case Role::Communication: return two_displays ? Target{Screen::Secondary, 0} : Target{Screen::Main, 2};
    case Role::Documents:
    case Role::Other: return two_displays ? Target{Screen::Secondary, 1} : Target{Screen::Main, 3};
    case Role::Media: return two_displays ? Target{Screen::Secondary, 2} : Target{Screen::Main, 4};
  }
  return {Screen::Main, 0};
}

struct Fill {
  std::vector<std::pair<WorkspaceId, std::vector<std::string>>> workspaces;
  std::size_t per_workspace = 2;
  Screen screen = Screen::Main;
};

Fill fill_of(const Lane& lane, Screen screen) {
  Fill f;
  for (const WorkspaceId ws : lane.workspaces) f.workspaces.emplace_back(ws, std::vector<std::string>{});
  f.per_workspace = lane.width > 1728 ? 3 : 2;
  f.screen = screen;
  return f;
}

// n split into ceil(n / c) near-even parts, the larger first.
std::vector<std::size_t> parts(std::size_t n, std::size_t c) {
  std::vector<std::size_t> out;
  if (n == 0) return out;
  const std::size_t k = (n + c - 1) / c;
  for (std::size_t i = 0; i < k; ++i) out.push_back(n / k + (i < n % k ? 1 : 0));
  return out;
}

struct Pending {
  std::vector<std::string> tiles;
  Screen screen;
};

}  // namespace

std::optional<Role> known_role(std::string_view id) {
  if (listed(BROWSERS, id)) return Role::Browser;
  if (listed(DEVELOPERS, id)) return Role::Developer;
  if (listed(COMMUNICATION, id)) return Role::Communication;
  if (listed(DOCUMENTS, id)) return Role::Documents;
  if (listed(MEDIA, id)) return Role::Media;
  if (id.size() >= JETBRAINS.size() && ascii_equal(id.substr(0, JETBRAINS.size()), JETBRAINS)) {
    return Role::Developer;
  }
  return std::nullopt;
}

Role role(std::string_view id, const std::optional<std::string>& category) {
  if (auto known = known_role(id)) return *known;
  if (!category) return Role::Other;
  std::string_view c = *category;
  if (c.starts_with(CATEGORY_PREFIX)) c.remove_prefix(CATEGORY_PREFIX.size());
  if (c == "developer-tools") return Role::Developer;
  if (c == "business" || c == "social-networking") return Role::Communication;
  for (std::string_view d : {"graphics-design", "news", "finance", "medical", "reference", "education", "lifestyle",
                             "photography", "productivity"}) {
    if (c == d) return Role::Documents;
  }
  for (std::string_view m : {"music", "video", "sports", "entertainment"}) {
    if (c == m) return Role::Media;
  }
  if (c.size() >= 5 && c.ends_with("games")) return Role::Media;
  return Role::Other;
}

Plan plan(const Inventory& inventory) {
  std::vector<Fill> fills;
  fills.push_back(fill_of(inventory.main, Screen::Main));
  const bool two = inventory.secondary && !inventory.secondary->workspaces.empty();
  if (two) fills.push_back(fill_of(*inventory.secondary, Screen::Secondary));

  Plan out;
  for (const OpenApp& app : inventory.apps) {
    if (floats(app)) out.floating.push_back(app.bundle_id);
  }
  if (fills[0].workspaces.empty()) return out;

  std::vector<Pending> pending;
  for (std::uint8_t r = 0; r <= static_cast<std::uint8_t>(Role::Other); ++r) {
    const auto this_role = static_cast<Role>(r);
    std::vector<std::string> tiles;
    for (const OpenApp& app : inventory.apps) {
      if (floats(app) || role(app.bundle_id, app.category) != this_role) continue;
      tiles.insert(tiles.end(), tile_count(app), app.bundle_id);
    }
    if (tiles.empty()) continue;
    const Target t = target_of(this_role, two);
    Fill& fill = fills[t.screen == Screen::Main ? 0 : 1];
    const std::size_t position = std::min(t.position, fill.workspaces.size() - 1);
    const std::size_t c = fill.per_workspace;
    auto& list = fill.workspaces[position].second;
    const std::size_t room = list.size() >= c ? 0 : c - list.size();
    const std::size_t take = std::min(parts(tiles.size(), c).front(), room);
    list.insert(list.end(), tiles.begin(), tiles.begin() + static_cast<std::ptrdiff_t>(take));
    std::size_t at = take;
    for (const std::size_t size : parts(tiles.size() - take, c)) {
      Pending p{{tiles.begin() + static_cast<std::ptrdiff_t>(at), tiles.begin() + static_cast<std::ptrdiff_t>(at + size)},
                fill.screen};
      at += size;
      pending.push_back(std::move(p));
    }
  }

  for (Pending& group : pending) {
    Fill& own = fills[group.screen == Screen::Main ? 0 : 1];
    std::vector<std::string>* into = nullptr;
    for (auto& [ws, list] : own.workspaces) {
      if (list.empty()) {
        into = &list;
        break;
      }
    }
    for (std::size_t f = 0; !into && f < fills.size(); ++f) {
      for (auto& [ws, list] : fills[f].workspaces) {
        if (list.empty()) {
          into = &list;
          break;
        }
      }
    }
    if (!into) {
      for (auto& [ws, list] : own.workspaces) {
        if (!into || list.size() < into->size()) into = &list;
      }
    }
    if (into) into->insert(into->end(), group.tiles.begin(), group.tiles.end());
  }

  const std::size_t minimum = two ? 2 : 4;
  for (const Fill& fill : fills) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < fill.workspaces.size(); ++i) {
      if (!fill.workspaces[i].second.empty()) used = i + 1;
    }
    const std::size_t m = std::min(std::max(minimum, used), fill.workspaces.size());
    for (std::size_t i = 0; i < m; ++i) {
      out.workspaces.push_back(PlannedWorkspace{fill.workspaces[i].second, fill.screen, fill.workspaces[i].first});
    }
  }
  return out;
}

bool Plan::is_trivial() const {
  std::size_t tiles = 0;
  for (const PlannedWorkspace& ws : workspaces) tiles += ws.apps.size();
  return tiles < 2;
}

std::vector<std::string> Plan::tile_rules(const Inventory& inventory) const {
  std::vector<std::string> out;
  for (const OpenApp& app : inventory.apps) {
    if (defaults::floats_by_default(app.bundle_id) &&
        std::find(floating.begin(), floating.end(), app.bundle_id) == floating.end()) {
      out.push_back(app.bundle_id);
    }
  }
  return out;
}

std::vector<std::string> Plan::float_rules(const Inventory& inventory) const {
  std::vector<std::string> out;
  for (const std::string& id : floating) {
    if (defaults::floats_by_default(id)) continue;
    const auto app = std::find_if(inventory.apps.begin(), inventory.apps.end(),
                                  [&](const OpenApp& a) { return a.bundle_id == id; });
    if (app == inventory.apps.end()) continue;
    if (std::any_of(app->windows.begin(), app->windows.end(), [](const OpenWindow& w) { return w.tileable; })) {
      out.push_back(id);
    }
  }
  return out;
}

std::vector<ArrangedApp> Plan::arrangement() const {
  std::vector<ArrangedApp> out;
  const auto find = [&](const std::string& id) {
    return std::find_if(out.begin(), out.end(), [&](const ArrangedApp& a) { return a.bundle_id == id; });
  };
  for (const PlannedWorkspace& ws : workspaces) {
    for (const std::string& id : ws.apps) {
      const ArrangedSlot slot{false, ws.workspace};
      if (auto it = find(id); it != out.end()) {
        it->placements.push_back(slot);
      } else {
        out.push_back(ArrangedApp{id, {slot}});
      }
    }
  }
  for (const std::string& id : floating) {
    if (find(id) == out.end()) out.push_back(ArrangedApp{id, {ArrangedSlot{true, WorkspaceId()}}});
  }
  return out;
}

void Plan::set_floating(std::string_view id, bool to_float, const Inventory& inventory) {
  const auto listed_at = std::find(floating.begin(), floating.end(), id);
  if (to_float) {
    if (listed_at != floating.end()) return;
    for (PlannedWorkspace& ws : workspaces) std::erase(ws.apps, id);
    floating.emplace_back(id);
    return;
  }
  if (listed_at == floating.end()) return;
  const auto app = std::find_if(inventory.apps.begin(), inventory.apps.end(),
                                [&](const OpenApp& a) { return a.bundle_id == id; });
  if (app == inventory.apps.end()) return;
  const bool two = std::any_of(workspaces.begin(), workspaces.end(),
                               [](const PlannedWorkspace& ws) { return ws.screen == Screen::Secondary; });
  const Target t = target_of(role(app->bundle_id, app->category), two);
  std::vector<PlannedWorkspace*> on_screen;
  for (PlannedWorkspace& ws : workspaces) {
    if (ws.screen == t.screen) on_screen.push_back(&ws);
  }
  if (on_screen.empty()) return;
  PlannedWorkspace& target = *on_screen[std::min(t.position, on_screen.size() - 1)];
  target.apps.insert(target.apps.end(), tile_count(*app), app->bundle_id);
  floating.erase(listed_at);
}

bool Plan::move_tile(WorkspaceId from, std::size_t index, WorkspaceId to) {
  if (from == to) return false;
  const auto by_id = [&](WorkspaceId id) {
    return std::find_if(workspaces.begin(), workspaces.end(),
                        [&](const PlannedWorkspace& ws) { return ws.workspace == id; });
  };
  const auto dest = by_id(to);
  const auto source = by_id(from);
  if (dest == workspaces.end() || source == workspaces.end() || index >= source->apps.size()) return false;
  std::string moved = std::move(source->apps[index]);
  source->apps.erase(source->apps.begin() + static_cast<std::ptrdiff_t>(index));
  dest->apps.push_back(std::move(moved));
  return true;
}

std::optional<WorkspaceId> Plan::next_workspace(WorkspaceId current) const {
  for (std::size_t i = 0; i < workspaces.size(); ++i) {
    if (workspaces[i].workspace != current) continue;
    const WorkspaceId next = workspaces[(i + 1) % workspaces.size()].workspace;
    if (next == current) return std::nullopt;
    return next;
  }
  return std::nullopt;
}

std::vector<UnitRect> dwindle(std::size_t count) {
  std::vector<UnitRect> out;
  if (count == 0) return out;
  float x = 0, y = 0, w = 1, h = 1;
  for (std::size_t i = 1; i < count; ++i) {
    if (w * 1.6f >= h) {
      w *= 0.5f;
      out.push_back({x, y, w, h});
      x += w;
    } else {
      h *= 0.5f;
      out.push_back({x, y, w, h});
      y += h;
    }
  }
  out.push_back({x, y, w, h});
  return out;
}

}  // namespace velloran::onboarding_plan
