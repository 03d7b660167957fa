#include <base/json.hpp>
#include <velloran/geometry.hpp>

namespace velloran::geometry {

using base::json::field;
using base::json::Json;

Json write_json(const Rect& v) {
  Json j = Json::object();
  j["x"] = v.x;
  j["y"] = v.y;
  j["width"] = v.width;
  j["height"] = v.height;
  return j;
}

void read_json(const Json& j, Rect& out) {
  out = Rect{field<std::int32_t>(j, "x"), field<std::int32_t>(j, "y"), field<std::int32_t>(j, "width"),
             field<std::int32_t>(j, "height")};
}

Json write_json(const Axis& v) { return v == Axis::Horizontal ? "horizontal" : "vertical"; }

void read_json(const Json& j, Axis& out) {
  std::string s = base::json::get_string(j);
  if (s == "horizontal") {
    out = Axis::Horizontal;
  } else if (s == "vertical") {
    out = Axis::Vertical;
  } else {
    base::json::unknown_variant(s, {"horizontal", "vertical"});
  }
}

}  // namespace velloran::geometry
