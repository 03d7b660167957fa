#include <velloran/app/runtime/debug.hpp>

#include <base/json.hpp>

namespace velloran::app::runtime::debug {

using base::json::Json;
using base::json::write;

Json write_json(const DebugDisplay& v) {
  Json j = Json::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["frame"] = write(v.frame);
  j["workspace"] = write(v.workspace);
  j["axis"] = write(v.axis);
  j["fullscreen_layout"] = v.fullscreen_layout;
  j["layout"] = write(v.layout);
  return j;
}

Json write_json(const DebugFloatingWindow& v) {
  Json j = Json::object();
  j["window"] = write(v.window);
  j["workspace"] = write(v.workspace);
  j["parked_original_frame"] = write(v.parked_original_frame);
  return j;
}

Json write_json(const DebugTargets& v) {
  Json j = Json::object();
  j["left"] = write(v.left);
  j["down"] = write(v.down);
  j["up"] = write(v.up);
  j["right"] = write(v.right);
  return j;
}

Json write_json(const RuntimeDebug& v) {
  Json j = Json::object();
  j["frontmost"] = write(v.frontmost);
  j["focused"] = write(v.focused);
  j["active_workspaces"] = write(v.active_workspaces);
  j["displays"] = write(v.displays);
  j["tiles"] = write(v.tiles);
  j["floating"] = write(v.floating);
  j["parking_exempt"] = write(v.parking_exempt);
  j["targets"] = write(v.targets);
  return j;
}

std::string to_json_text(const RuntimeDebug& v) { return base::json::encode(v); }

}  // namespace velloran::app::runtime::debug
