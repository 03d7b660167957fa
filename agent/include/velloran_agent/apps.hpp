#pragma once
// Other applications as the interface shows them: names and icons by bundle identifier,
// the running ones, and the window managers that compete with this one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velloran_agent::apps {

// 64 x 64 RGBA, 8 bits per channel, not premultiplied.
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
  App get(std::string_view bundle_id);
  // Views read without loading: an identifier not yet requested has no entry.
  const App* find(std::string_view bundle_id) const;

 private:
  std::unordered_map<std::string, App> entries_;
};

// The last dot-separated part with its first character upper-cased (fully: "ß" gives "SS").
std::string fallback_name(std::string_view bundle_id);
// A display name without a trailing ".app" (byte-exact).
std::string display_name(std::string_view name);
// The known window manager a running application is, by bundle identifier or executable name.
std::optional<std::string> window_manager_name(const std::optional<std::string>& bundle_id,
                                               const std::optional<std::string>& executable);
// The fixed running list of the playground.
std::vector<Running> fixture_running();

namespace raster {
// Premultiplied rows (each `stride` bytes, at least width * 4) packed and un-premultiplied.
std::optional<Pixels> unpremultiplied(std::uint32_t width, std::uint32_t height, std::size_t stride,
                                      const std::uint8_t* data, std::size_t size);
}  // namespace raster

}  // namespace velloran_agent::apps
