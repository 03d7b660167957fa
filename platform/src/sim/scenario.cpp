// The JSON form of a simulated desktop.
#include <base/json.hpp>
#include <platform/sim/desktop.hpp>

#include <chrono>
#include <fstream>
#include <sstream>

namespace platform::sim {

using base::json::field;
using base::json::field_or;
using base::json::Json;

namespace {

base::Duration millis(std::uint64_t ms) { return std::chrono::milliseconds(static_cast<std::int64_t>(ms)); }

std::optional<base::Duration> optional_millis(const Json& j, std::string_view key) {
  auto ms = field_or<std::optional<std::uint64_t>>(j, key, std::nullopt);
  if (!ms) return std::nullopt;
  return millis(*ms);
}

}  // namespace

void read_json(const Json& j, Frame& out) {
  base::json::expect_object(j, "a frame");
  out.x = field<double>(j, "x");
  out.y = field<double>(j, "y");
  out.width = field<double>(j, "width");
  out.height = field<double>(j, "height");
}

}  // namespace platform::sim

namespace platform::screens {
void read_json(const base::json::Json& j, AppKitRect& out) {
  base::json::expect_object(j, "a rectangle");
  out.x = base::json::field<double>(j, "x");
  out.y = base::json::field<double>(j, "y");
  out.width = base::json::field<double>(j, "width");
  out.height = base::json::field<double>(j, "height");
}
}  // namespace platform::screens

namespace platform::ax {
void read_json(const base::json::Json& j, Size& out) {
  base::json::expect_object(j, "a size");
  out.width = base::json::field<double>(j, "width");
  out.height = base::json::field<double>(j, "height");
}
}  // namespace platform::ax

namespace platform::cg {
void read_json(const base::json::Json& j, ProcessStartTime& out) {
  base::json::expect_object(j, "a process start time");
  out.seconds = base::json::field<std::uint64_t>(j, "seconds");
  out.microseconds = base::json::field_or<std::uint64_t>(j, "microseconds", 0);
}
}  // namespace platform::cg

namespace platform::sim {

namespace {

// An attribute override: {"error": code}, null, or a text, boolean or number.
ax::Value read_attribute_value(const Json& j) {
  if (j.is_null()) return ax::Null{};
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_string()) return j.get<std::string>();
  if (j.is_number()) return j.get<double>();
  if (j.is_object()) {
    if (const Json* e = base::json::find(j, "error")) return ax::ErrorValue{base::json::get_i32(*e)};
  }
  base::json::fail("expected null, a boolean, a text, a number or {\"error\": code}, got " + base::json::describe(j));
}

std::map<std::string, ax::Value> read_attributes(const Json& j, std::string_view key) {
  std::map<std::string, ax::Value> out;
  const Json* a = base::json::find(j, key);
  if (a == nullptr) return out;
  base::json::expect_object(*a, "a map of attributes");
  for (auto it = a->begin(); it != a->end(); ++it) {
    try {
      out[it.key()] = read_attribute_value(it.value());
    } catch (const base::json::Error& e) {
      base::json::fail(std::string(key) + "." + it.key() + ": " + e.what());
    }
  }
  return out;
}

BatchMode read_batch(const std::string& s) {
  if (s == "normal") return BatchMode::Normal;
  if (s == "timed_out") return BatchMode::TimedOut;
  if (s == "failure") return BatchMode::Failure;
  if (s == "null_array") return BatchMode::NullArray;
  if (s == "short") return BatchMode::Short;
  if (s == "long") return BatchMode::Long;
  base::json::unknown_variant(s, {"normal", "timed_out", "failure", "null_array", "short", "long"});
}

apps::ActivationPolicy read_policy(const std::string& s) {
  if (s == "regular") return apps::ActivationPolicy::Regular;
  if (s == "accessory") return apps::ActivationPolicy::Accessory;
  if (s == "prohibited") return apps::ActivationPolicy::Prohibited;
  base::json::unknown_variant(s, {"regular", "accessory", "prohibited"});
}

}  // namespace

void read_json(const Json& j, WindowBehaviour& out) {
  base::json::expect_object(j, "a behaviour");
  out.min_size = field_or<std::optional<ax::Size>>(j, "min_size", std::nullopt);
  out.refuse_size = field_or<bool>(j, "refuse_size", false);
  out.refuse_error = field_or<std::int32_t>(j, "refuse_error", 0);
  out.bounce_after = optional_millis(j, "bounce_after_ms");
  out.settle_after = optional_millis(j, "settle_after_ms");
  out.position_settable = field_or<bool>(j, "position_settable", true);
  out.size_settable = field_or<bool>(j, "size_settable", true);
}

void read_json(const Json& j, WindowSpec& out) {
  base::json::expect_object(j, "a window");
  WindowSpec d;
  out.number = field_or<std::optional<std::uint32_t>>(j, "number", std::nullopt);
  out.role = field_or<std::string>(j, "role", d.role);
  out.subrole = field_or<std::string>(j, "subrole", d.subrole);
  out.title = field_or<std::optional<std::string>>(j, "title", std::nullopt);
  out.document = field_or<std::optional<std::string>>(j, "document", std::nullopt);
  out.identifier = field_or<std::optional<std::string>>(j, "identifier", std::nullopt);
  out.frame = field<Frame>(j, "frame");
  out.layer = field_or<std::int64_t>(j, "layer", 0);
  out.alpha = field_or<double>(j, "alpha", 1.0);
  out.minimized = field_or<bool>(j, "minimized", false);
  out.full_screen = field_or<bool>(j, "full_screen", false);
  out.other_desktop = field_or<bool>(j, "other_desktop", false);
  out.modal = field_or<bool>(j, "modal", false);
  out.accessible = field_or<bool>(j, "accessible", true);
  out.close_button = field_or<bool>(j, "close_button", true);
  out.full_screen_button = field_or<std::optional<bool>>(j, "full_screen_button", true);
  out.zoom_button = field_or<std::optional<bool>>(j, "zoom_button", true);
  out.minimize_button = field_or<std::optional<bool>>(j, "minimize_button", true);
  out.cancel_button = field_or<bool>(j, "cancel_button", false);
  out.default_button = field_or<bool>(j, "default_button", false);
  out.tabs = field_or<std::vector<std::string>>(j, "tabs", {});
  out.behaviour = field_or<WindowBehaviour>(j, "behaviour", WindowBehaviour{});
  out.attributes = read_attributes(j, "attributes");
}

void read_json(const Json& j, MenuItemSpec& out) {
  base::json::expect_object(j, "a menu item");
  out.identifier = field_or<std::optional<std::string>>(j, "identifier", std::nullopt);
  out.title = field_or<std::optional<std::string>>(j, "title", std::nullopt);
  out.enabled = field_or<std::optional<bool>>(j, "enabled", true);
  out.splits_tab = field_or<bool>(j, "splits_tab", false);
}

void read_json(const Json& j, MenuSpec& out) {
  base::json::expect_object(j, "a menu");
  out.title = field<std::string>(j, "title");
  out.items = field_or<std::vector<MenuItemSpec>>(j, "items", {});
  out.unreadable = field_or<bool>(j, "unreadable", false);
}

void read_json(const Json& j, AppSpec& out) {
  base::json::expect_object(j, "an application");
  out.pid = field<std::int32_t>(j, "pid");
  out.launch_date = field_or<std::optional<double>>(j, "launch_date", std::nullopt);
  out.process_start = field_or<std::optional<cg::ProcessStartTime>>(j, "process_start", std::nullopt);
  out.bundle_id = field_or<std::optional<std::string>>(j, "bundle_id", std::nullopt);
  out.name = field_or<std::string>(j, "name", "");
  out.policy = read_policy(field_or<std::string>(j, "policy", "regular"));
  out.hidden = field_or<bool>(j, "hidden", false);
  out.hangs = field_or<bool>(j, "hangs", false);
  out.refuses_observers = field_or<bool>(j, "refuses_observers", false);
  out.enhanced_user_interface = field_or<bool>(j, "enhanced_user_interface", false);
  out.batch = read_batch(field_or<std::string>(j, "batch", "normal"));
  out.windows = field_or<std::vector<WindowSpec>>(j, "windows", {});
  out.focused = field_or<std::optional<std::uint32_t>>(j, "focused", std::nullopt);
  out.menus = field_or<std::vector<MenuSpec>>(j, "menus", {});
  out.attributes = read_attributes(j, "attributes");
}

void read_json(const Json& j, DisplaySpec& out) {
  base::json::expect_object(j, "a display");
  out.number = field<std::uint32_t>(j, "number");
  out.has_number = field_or<bool>(j, "has_number", true);
  out.uuid = field_or<std::optional<std::string>>(j, "uuid", std::nullopt);
  out.name = field<std::string>(j, "name");
  out.frame = field<screens::AppKitRect>(j, "frame");
  out.visible_frame = field_or<screens::AppKitRect>(j, "visible_frame", out.frame);
  out.backing_scale = field_or<double>(j, "backing_scale", 2.0);
  out.built_in = field_or<bool>(j, "built_in", false);
}

void read_json(const Json& j, Scenario& out) {
  base::json::expect_object(j, "a scenario");
  out.displays = field<std::vector<DisplaySpec>>(j, "displays");
  out.apps = field_or<std::vector<AppSpec>>(j, "apps", {});
  out.own_pid = field_or<std::int32_t>(j, "own_pid", 1);
  out.trusted = field_or<bool>(j, "trusted", true);
  out.frontmost = field_or<std::optional<std::int32_t>>(j, "frontmost", std::nullopt);
}

std::expected<Scenario, std::string> parse_scenario(std::string_view json_text) {
  return base::json::decode<Scenario>(json_text);
}

std::expected<Scenario, std::string> load_scenario(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read scenario " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  auto scenario = parse_scenario(text.str());
  if (!scenario) return std::unexpected(path.string() + ": " + scenario.error());
  return scenario;
}

}  // namespace platform::sim
