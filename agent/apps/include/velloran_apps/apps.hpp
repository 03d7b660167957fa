#pragma once
// Other applications as the interface shows them: names and icons by bundle identifier,
// the running ones, and the window managers that compete with this one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::app_bundles {
class Bundles;
struct Bitmap;
}
namespace platform::apps {
class Registry;
}

namespace velloran_apps {

// RGBA, 8 bits per channel, not premultiplied: 64 x 64 from an application's entry, the
// nearest size above that from the icon its window carries.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct App {
  std::string name;
  std::shared_ptr<const Pixels> icon;  // shared, not copied, by every lookup
};

struct Running {
  std::string bundle_id;
  std::string name;
  bool operator==(const Running&) const = default;
};

// Names and icons, cached on first request and never refreshed.
class Catalog {
 public:
  // Over this system's bundles unless a test gives others (which must outlive the catalog).
  Catalog() = default;
  explicit Catalog(platform::app_bundles::Bundles* bundles) : bundles_(bundles) {}
  App get(std::string_view bundle_id);
  // Views read without loading: an identifier not yet requested has no entry.
  const App* find(std::string_view bundle_id) const;

 private:
  platform::app_bundles::Bundles* bundles_ = nullptr;
  std::unordered_map<std::string, App> entries_;
};

// The edge of the icons the catalog draws, in pixels.
inline constexpr std::uint32_t ICON_EDGE = 64;

// The identifier the agent itself runs under, never listed.
inline constexpr std::string_view OWN_BUNDLE_ID = "halvorn.velloran";

// The registry the lists below read; the live agent's desktop sets it (main thread).
void set_registry(platform::apps::Registry* registry);
platform::apps::Registry* registry();

// Regular applications with an identifier and a name, by lower-cased name; a copy right
// after its namesake's identifier is dropped.
std::vector<Running> running(platform::apps::Registry& registry);
std::vector<Running> running();
// The App Store category of the application's bundle; never cached.
std::optional<std::string> category(std::string_view bundle_id, platform::app_bundles::Bundles* bundles = nullptr);
// The known window managers that run now, sorted, each once.
std::vector<std::string> conflicting_window_managers(platform::apps::Registry& registry,
                                                     platform::app_bundles::Bundles* bundles = nullptr);
// Asks every running application of that window manager to quit; true when one agreed.
bool quit_window_manager(std::string_view name, platform::apps::Registry& registry,
                         platform::app_bundles::Bundles* bundles = nullptr);

// The name every view gives the application: its entry's display name, else its fallback name.
std::string name_of(std::string_view bundle_id, platform::app_bundles::Bundles* bundles = nullptr);
// The last dot-separated part with its first character upper-cased (fully: "ß" gives "SS").
std::string fallback_name(std::string_view bundle_id);
// A display name without a trailing ".app" (byte-exact).
std::string display_name(std::string_view name);
// The known window manager a running application is, by bundle identifier or executable name.
std::optional<std::string> window_manager_name(const std::optional<std::string>& bundle_id,
                                               const std::optional<std::string>& executable);
// The known tiling manager an X11 display runs, by the name its manager claims; none for a
// stacking manager or an unknown one.
std::optional<std::string> x11_tiling_manager(std::string_view net_wm_name);
// The fixed running list of the playground.
std::vector<Running> fixture_running();

namespace raster {
// The drawn icon, un-premultiplied into a packed buffer; none when a row is short.
std::optional<Pixels> fitted(const platform::app_bundles::Bitmap& bitmap);
// Premultiplied rows (each `stride` bytes, at least width * 4) packed and un-premultiplied.
std::optional<Pixels> unpremultiplied(std::uint32_t width, std::uint32_t height, std::size_t stride,
                                      const std::uint8_t* data, std::size_t size);
}  // namespace raster

}  // namespace velloran_apps
