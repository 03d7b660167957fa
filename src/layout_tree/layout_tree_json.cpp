#include <base/json.hpp>
#include <velloran/layout_tree/layout_tree.hpp>

namespace velloran::layout_tree {

using base::json::field;
using base::json::field_or;
using base::json::Json;

Json write_json(const Node& v) {
  Json j = Json::object();
  if (const Leaf* leaf = v.as_leaf()) {
    j["Leaf"] = leaf->slot;
    return j;
  }
  const Split& split = *v.as_split();
  Json body = Json::object();
  body["axis"] = geometry::write_json(split.axis);
  if (split.auto_axis) body["auto_axis"] = true;
  Json children = Json::array();
  for (const Child& child : split.children) children.push_back(write_json(child));
  body["children"] = std::move(children);
  j["Split"] = std::move(body);
  return j;
}

void read_json(const Json& j, Node& out) {
  auto [name, payload] = base::json::external_tag(j);
  if (name == "Leaf" && payload != nullptr) {
    try {
      out = Node::leaf(base::json::get_u64(*payload));
    } catch (const base::json::Error& e) {
      base::json::fail(std::string("Leaf: ") + e.what());
    }
  } else if (name == "Split" && payload != nullptr) {
    base::json::expect_object(*payload, "struct variant Node::Split");
    Split split;
    split.axis = field<Axis>(*payload, "axis");
    split.auto_axis = field_or<bool>(*payload, "auto_axis", false);
    split.children = field<std::vector<Child>>(*payload, "children");
    out = Node{std::move(split)};
  } else if (name == "Leaf" || name == "Split") {
    base::json::fail("invalid type: unit variant, expected " + std::string(name == "Leaf" ? "newtype" : "struct") +
                     " variant");
  } else {
    base::json::unknown_variant(name, {"Leaf", "Split"});
  }
}

Json write_json(const Child& v) {
  Json j = Json::object();
  j["weight"] = v.weight;
  j["node"] = write_json(v.node);
  return j;
}

void read_json(const Json& j, Child& out) {
  out.weight = field<std::uint32_t>(j, "weight");
  out.node = field<Node>(j, "node");
}

Json write_json(const LayoutTree& v) {
  Json j = Json::object();
  j["root"] = write_json(v.root);
  return j;
}

void read_json(const Json& j, LayoutTree& out) { out.root = field<Node>(j, "root"); }

}  // namespace velloran::layout_tree
