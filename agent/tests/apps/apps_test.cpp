// Application names from identifiers, the window-manager table and icon pixels.
#include <velloran_agent/apps.hpp>

#include <support/doc_fixture.hpp>

#include <platform/app_bundles.hpp>
#include <platform/apps.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <unistd.h>

namespace {

namespace apps = velloran_agent::apps;

TEST(Apps, FallbackNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"com.apple.Safari", "Safari"}, {"com.example.", ""},   {"finder", "Finder"},
      {"org.ßtrasse", "SStrasse"},    {"org.émile", "Émile"}, {"", ""},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(apps::fallback_name(id), want) << id;
  EXPECT_EQ(apps::display_name("Safari.app"), "Safari");
  EXPECT_EQ(apps::display_name("Odd.APP"), "Odd.APP");
  apps::Catalog catalog;
  EXPECT_EQ(catalog.find("com.apple.Notes"), nullptr);
  EXPECT_EQ(catalog.get("com.apple.Notes").name, "Notes");
  ASSERT_NE(catalog.find("com.apple.Notes"), nullptr);
}

TEST(Apps, WindowManagerTable) {
  EXPECT_EQ(apps::window_manager_name("COM.KNOLLSOFT.RECTANGLE", std::nullopt), "Rectangle");
  EXPECT_EQ(apps::window_manager_name(std::nullopt, "YABAI"), "yabai");
  EXPECT_EQ(apps::window_manager_name("com.knollsoft.Rectangle2", std::nullopt), std::nullopt);
  EXPECT_EQ(apps::window_manager_name("com.apple.Safari", "yabai2"), std::nullopt);
  EXPECT_EQ(apps::window_manager_name("bobko.aerospace", std::nullopt), "AeroSpace");
}

TEST(Apps, IconPixelsAreUnpremultipliedFromPaddedRows) {
  // Two pixels per row, rows padded to 12 bytes.
  std::vector<std::uint8_t> data = {200, 100, 50, 128, 10, 20, 30, 255, 9, 9, 9, 9,
                                    5,   5,   5,  0,   1,  2,  3,  1,   7, 7, 7};
  auto px = apps::raster::unpremultiplied(2, 2, 12, data.data(), data.size());
  ASSERT_TRUE(px.has_value());
  EXPECT_EQ(px->rgba, (std::vector<std::uint8_t>{255, 199, 100, 128, 10, 20, 30, 255, 5, 5, 5, 0, 255, 255, 255, 1}));
  EXPECT_FALSE(apps::raster::unpremultiplied(2, 2, 7, data.data(), data.size()).has_value());
  EXPECT_FALSE(apps::raster::unpremultiplied(2, 3, 12, data.data(), data.size()).has_value());
}

// Bundles by table: one application with a name and a padded, premultiplied icon.
struct TableBundles final : platform::app_bundles::Bundles {
  int icon_draws = 0;
  std::map<std::string, std::string> exes;  // by pid
  std::optional<std::string> locate(std::string_view id) override {
    if (id == "org.example.Editor" || id == "org.example.Bare") return "/apps/" + std::string(id);
    return std::nullopt;
  }
  std::optional<std::string> display_name(const std::string& path) override {
    if (path.ends_with("Editor")) return "Editor.app";
    return std::nullopt;
  }
  std::optional<std::string> info_value(const std::string& path, std::string_view key) override {
    if (path.ends_with("Editor") && key == "LSApplicationCategoryType") return "public.app-category.developer-tools";
    if (key == "LSApplicationCategoryType") return "";
    return std::nullopt;
  }
  std::optional<platform::app_bundles::Bitmap> icon(const std::string& path, std::uint32_t edge) override {
    if (!path.ends_with("Editor")) return std::nullopt;
    ++icon_draws;
    platform::app_bundles::Bitmap b{edge, edge, edge * 4 + 16, {}};
    b.data.assign(b.row_bytes * edge, 0);
    const std::uint8_t first[] = {200, 100, 50, 128};
    std::copy(std::begin(first), std::end(first), b.data.begin());
    return b;
  }
  std::optional<std::string> executable_path(std::int32_t pid) override {
    auto it = exes.find(std::to_string(pid));
    return it == exes.end() ? std::nullopt : std::optional(it->second);
  }
};

struct ListRegistry final : platform::apps::Registry {
  std::vector<platform::apps::RunningApplication> apps;
  std::vector<std::int32_t> terminated;
  std::vector<platform::apps::RunningApplication> running_applications() override { return apps; }
  std::optional<platform::apps::RunningApplication> running_application_with_pid(std::int32_t) override { return {}; }
  std::optional<platform::apps::RunningApplication> frontmost_application() override { return {}; }
  bool activate(std::int32_t) override { return false; }
  bool terminate(std::int32_t pid) override {
    terminated.push_back(pid);
    return pid != 13;
  }
  std::int32_t own_pid() override { return 99; }
  platform::apps::ObserverToken add_observer(platform::apps::NotificationCallback) override { return 0; }
  void remove_observer(platform::apps::ObserverToken) override {}
  std::map<std::int32_t, platform::apps::WindowIcon> icons;
  std::optional<platform::apps::WindowIcon> window_icon(std::int32_t pid, std::uint32_t) override {
    const auto it = icons.find(pid);
    if (it == icons.end()) return std::nullopt;
    return it->second;
  }
};

platform::apps::RunningApplication app(std::int32_t pid, std::optional<std::string> id, std::string name,
                                       platform::apps::ActivationPolicy policy = platform::apps::ActivationPolicy::Regular) {
  platform::apps::RunningApplication a;
  a.pid = pid;
  a.bundle_id = std::move(id);
  a.localized_name = std::move(name);
  a.activation_policy = policy;
  return a;
}

TEST(Apps, TheCatalogNamesAndDrawsOnceAndFallsBackForTheUnknown) {
  TableBundles bundles;
  apps::Catalog catalog(&bundles);
  const apps::App editor = catalog.get("org.example.Editor");
  EXPECT_EQ(editor.name, "Editor");
  ASSERT_TRUE(editor.icon);
  EXPECT_EQ(editor.icon->width, apps::ICON_EDGE);
  EXPECT_EQ(editor.icon->rgba.size(), std::size_t{apps::ICON_EDGE} * apps::ICON_EDGE * 4);
  EXPECT_EQ(std::vector<std::uint8_t>(editor.icon->rgba.begin(), editor.icon->rgba.begin() + 4),
            (std::vector<std::uint8_t>{255, 199, 100, 128}));
  EXPECT_EQ(catalog.get("org.example.Editor").icon, editor.icon);  // shared, drawn once
  EXPECT_EQ(bundles.icon_draws, 1);
  EXPECT_EQ(catalog.get("org.example.Bare").name, "Bare");  // located, but no name
  EXPECT_FALSE(catalog.get("org.example.Bare").icon);
  EXPECT_EQ(catalog.get("com.nowhere.gone").name, "Gone");
  // Every view's name (and so its monogram's letter) is the catalog's: the entry's, not the
  // identifier's last part.
  for (const char* id : {"org.example.Editor", "org.example.Bare", "com.nowhere.gone"})
    EXPECT_EQ(apps::name_of(id, &bundles), catalog.get(id).name) << id;
  EXPECT_EQ(apps::category("org.example.Editor", &bundles), "public.app-category.developer-tools");
  EXPECT_EQ(apps::category("org.example.Bare", &bundles), std::nullopt);
  EXPECT_EQ(apps::category("com.nowhere.gone", &bundles), std::nullopt);
}

// A running application's window icon comes before its entry's; the entry's stands in
// where its windows carry none, the monogram where neither has one.
TEST(Apps, TheCatalogTakesARunningWindowsIconBeforeTheEntrys) {
  TableBundles bundles;
  ListRegistry registry;
  registry.apps = {app(1, "org.example.Editor", "Editor"), app(2, "org.example.Bare", "Bare"),
                   app(3, "org.example.Plain", "Plain")};
  registry.icons[1] = {2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  registry.icons[2] = {1, 1, {9, 9, 9, 255}};
  apps::set_registry(&registry);
  apps::Catalog catalog(&bundles);
  const apps::App editor = catalog.get("org.example.Editor");
  ASSERT_TRUE(editor.icon);
  EXPECT_EQ(editor.icon->width, 2u);
  EXPECT_EQ(editor.icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(bundles.icon_draws, 0);
  EXPECT_EQ(editor.name, "Editor");
  ASSERT_TRUE(catalog.get("org.example.Bare").icon);  // no entry icon, but a window one
  EXPECT_FALSE(catalog.get("org.example.Plain").icon);
  apps::set_registry(nullptr);
  // Not running: the entry's icon.
  apps::Catalog later(&bundles);
  ASSERT_TRUE(later.get("org.example.Editor").icon);
  EXPECT_EQ(later.get("org.example.Editor").icon->width, apps::ICON_EDGE);
}

TEST(Apps, RunningApplicationsByNameWithAdjacentCopiesDropped) {
  ListRegistry registry;
  registry.apps = {app(1, "org.b", "beta"),      app(2, "org.a", "Alpha"),   app(3, "org.b", "Beta"),
                   app(4, "org.c", "alpha two"), app(5, "org.b", "Beta"),    app(6, std::nullopt, "Nameless"),
                   app(7, "org.d", ""),          app(8, "halvorn.velloran", "Velloran"),
                   app(9, "org.e", "Helper", platform::apps::ActivationPolicy::Accessory),
                   // This process under another identifier (its X11 class): still not listed.
                   app(99, "velloran", "velloran")};
  std::vector<apps::Running> want = {{"org.a", "Alpha"}, {"org.c", "alpha two"}, {"org.b", "beta"}};
  EXPECT_EQ(apps::running(registry), want);
  registry.apps.push_back(app(10, "org.f", "Bet"));
  registry.apps.push_back(app(11, "org.b", "Bez"));
  registry.apps.push_back(app(12, "org.g", "Bex"));
  // Only an application sorting between two copies keeps both.
  want = {{"org.a", "Alpha"}, {"org.c", "alpha two"}, {"org.f", "Bet"},
          {"org.b", "beta"},  {"org.g", "Bex"},       {"org.b", "Bez"}};
  EXPECT_EQ(apps::running(registry), want);
}

TEST(Apps, OtherWindowManagersAreFoundAndAskedToQuit) {
  TableBundles bundles;
  bundles.exes = {{"12", "/opt/homebrew/bin/YABAI"}, {"13", "/usr/local/bin/yabai"}};
  ListRegistry registry;
  registry.apps = {app(11, "com.knollsoft.Rectangle", "Rectangle"), app(12, std::nullopt, "yabai"),
                   app(13, std::nullopt, "yabai"), app(14, "com.apple.Safari", "Safari"),
                   app(15, "com.amethyst.Amethyst", "Amethyst", platform::apps::ActivationPolicy::Accessory)};
  EXPECT_EQ(apps::conflicting_window_managers(registry, &bundles),
            (std::vector<std::string>{"Amethyst", "Rectangle", "yabai"}));
  EXPECT_TRUE(apps::quit_window_manager("yabai", registry, &bundles));
  EXPECT_EQ(registry.terminated, (std::vector<std::int32_t>{12, 13}));
  EXPECT_FALSE(apps::quit_window_manager("Magnet", registry, &bundles));
}

TEST(Apps, AnX11ManagerConflictsOnlyWhenItTiles) {
  struct Case {
    const char* claim;
    std::optional<std::string> conflict;
  };
  const Case cases[] = {
      {"i3", "i3"},      {"I3", "i3"},   {"LG3D", "xmonad"}, {"qtile", "Qtile"},
      {"Openbox", {}},   {"xfwm4", {}},  {"", {}},           {"i3-but-not", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.claim);
    EXPECT_EQ(apps::x11_tiling_manager(c.claim), c.conflict);
  }
}

class DesktopEntries : public agent_test::ScratchDir {};

TEST_F(DesktopEntries, AnEntryNamedByTheIdentifierIsTheBundle) {
  std::filesystem::create_directories(dir_ / "applications");
  agent_test::write_file(dir_ / "applications/org.example.Notes.desktop",
                         "[Desktop Entry]\nName[de]=Notizen\nName = Notes\nX-Kind=notes\n[Desktop Action new]\nName=New\n");
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  auto& bundles = platform::app_bundles::shared();
  const auto path = bundles.locate("org.example.Notes");
  ASSERT_TRUE(path);
  EXPECT_EQ(bundles.display_name(*path), "Notes");
  EXPECT_EQ(bundles.info_value(*path, "X-Kind"), "notes");
  EXPECT_FALSE(bundles.icon(*path, 64));
  EXPECT_FALSE(bundles.locate("org.example.Missing"));
  EXPECT_FALSE(bundles.locate("../applications/org.example.Notes"));
  EXPECT_EQ(apps::Catalog().get("org.example.Notes").name, "Notes");
  if (saved) setenv("XDG_DATA_HOME", saved->c_str(), 1); else unsetenv("XDG_DATA_HOME");
  const auto self = bundles.executable_path(static_cast<std::int32_t>(::getpid()));
  ASSERT_TRUE(self);
  EXPECT_NE(self->find("velloran_agent_tests"), std::string::npos);
}

}  // namespace
