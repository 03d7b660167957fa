#include <base/json.hpp>
#include <velloran/model.hpp>

namespace velloran::model {

using base::json::field;
using base::json::Json;

Json write_json(const AppInstanceId& v) {
  Json j = Json::object();
  j["pid"] = v.pid;
  j["launched_at"] = v.launched_at;
  return j;
}

void read_json(const Json& j, AppInstanceId& out) {
  out.pid = field<std::int32_t>(j, "pid");
  out.launched_at = field<std::uint64_t>(j, "launched_at");
}

Json write_json(const PhysicalWindowId& v) {
  Json j = Json::object();
  j["app"] = write_json(v.app);
  j["window_id"] = v.window_id;
  return j;
}

void read_json(const Json& j, PhysicalWindowId& out) {
  out.app = field<AppInstanceId>(j, "app");
  out.window_id = field<std::uint32_t>(j, "window_id");
}

Json write_json(const BindingState& v) {
  Json j = Json::object();
  if (const auto* b = std::get_if<Bound>(&v)) {
    j["state"] = "bound";
    j["app"] = write_json(b->window.app);
    j["window_id"] = b->window.window_id;
    return j;
  }
  const auto& u = std::get<Unresolved>(v);
  j["state"] = "unresolved";
  j["previous"] = write_json(u.previous);
  j["candidates"] = base::json::write(u.candidates);
  j["since"] = u.since;
  return j;
}

void read_json(const Json& j, BindingState& out) {
  std::string state = base::json::tag(j, "state");
  if (state == "bound") {
    PhysicalWindowId w;
    read_json(j, w);
    out = Bound{w};
  } else if (state == "unresolved") {
    out = Unresolved{field<PhysicalWindowId>(j, "previous"), field<std::vector<PhysicalWindowId>>(j, "candidates"),
                     field<std::uint64_t>(j, "since")};
  } else {
    base::json::unknown_variant(state, {"bound", "unresolved"});
  }
}

}  // namespace velloran::model
