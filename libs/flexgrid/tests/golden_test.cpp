// Every fixture's boxes, laid out by the engine, equal the browser's to 1/64 point.
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "css.hpp"

namespace flexgrid::testing {
namespace {

using nlohmann::json;

struct Built {
  OwnedTree tree;
  std::vector<std::pair<NodeId, const json*>> order;  // node and its golden element
};

NodeId build(Built& b, const json& el, float scrollbar) {
  Declarations d = parse_declarations(el["style"].get<std::string>());
  d.style.scrollbar_width = scrollbar;
  NodeId id;
  if (d.measured_run) {
    std::vector<Size<float>> boxes;
    for (const json& c : el["children"]) {
      Style cs = parse_declarations(c["style"].get<std::string>()).style;
      boxes.push_back({cs.width.value, cs.height.value});
    }
    id = b.tree.add_leaf(d.style, box_run_measure(std::move(boxes)));
  } else {
    std::vector<NodeId> kids;
    for (const json& c : el["children"]) kids.push_back(build(b, c, scrollbar));
    id = b.tree.add(d.style, std::move(kids));
  }
  b.order.push_back({id, &el});
  return id;
}

long to64(float v) { return std::lround(static_cast<double>(v) * 64.0); }

// Compares a node and its descendants; returns the number of mismatching boxes.
int compare(const OwnedTree& t, NodeId n, const json& el, Point origin, const std::string& path,
            std::string& report) {
  const Layout& l = t.layout(n);
  Point at{origin.x + l.location.x, origin.y + l.location.y};
  const auto& box = el["box"];
  int bad = 0;
  float want[4] = {box[0].get<float>(), box[1].get<float>(), box[2].get<float>(), box[3].get<float>()};
  float got[4] = {at.x, at.y, l.size.width, l.size.height};
  if (to64(want[0]) != to64(got[0]) || to64(want[1]) != to64(got[1]) ||
      to64(want[2]) != to64(got[2]) || to64(want[3]) != to64(got[3])) {
    ++bad;
    report += path + " [" + el["style"].get<std::string>() + "]: want " + std::to_string(want[0]) + "," +
              std::to_string(want[1]) + " " + std::to_string(want[2]) + "x" + std::to_string(want[3]) +
              " got " + std::to_string(got[0]) + "," + std::to_string(got[1]) + " " +
              std::to_string(got[2]) + "x" + std::to_string(got[3]) + "\n";
  }
  if (t.child_count(n) == 0) return bad;
  for (std::size_t i = 0; i < t.child_count(n); ++i)
    bad += compare(t, t.child(n, i), el["children"][i], at, path + "/" + std::to_string(i), report);
  return bad;
}

std::vector<std::string> golden_names() {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(std::string(TEST_DATA_DIR) + "/golden"))
    if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, MatchesBrowser) {
  std::ifstream f(std::string(TEST_DATA_DIR) + "/golden/" + GetParam() + ".json");
  json g = json::parse(f);
  Built b;
  NodeId root = build(b, g["root"], g["scrollbar"].get<float>());
  float vw = g["viewport"][0].get<float>(), vh = g["viewport"][1].get<float>();
  // The fixture's root sits in the page's body and html: a body of auto height (its margins
  // collapse with the root's) in an html box the size of the viewport, which is the containing
  // block of absolutely positioned boxes.
  NodeId body = b.tree.add(parse_declarations("display: block").style, {root});
  Style html_style = parse_declarations("display: flow-root; position: relative").style;
  html_style.width = Dim::length(vw);
  html_style.height = Dim::length(vh);
  NodeId html = b.tree.add(html_style, {body});
  b.tree.compute(html, {AvailableSpace::definite(vw), AvailableSpace::definite(vh)});
  const Point origin{b.tree.layout(html).location.x + b.tree.layout(body).location.x,
                     b.tree.layout(html).location.y + b.tree.layout(body).location.y};
  std::string report;
  int bad = compare(b.tree, root, g["root"], origin, "root", report);
  EXPECT_EQ(bad, 0) << report;

  // The same boxes again from warm caches, and with no caches at all.
  std::vector<Layout> first;
  for (NodeId i = 0; i < b.tree.size(); ++i) first.push_back(b.tree.layout(i));
  b.tree.compute(html, {AvailableSpace::definite(vw), AvailableSpace::definite(vh)});
  for (NodeId i = 0; i < b.tree.size(); ++i) EXPECT_EQ(b.tree.layout(i), first[i]) << "warm node " << i;
  b.tree.set_caching(false);
  b.tree.compute(html, {AvailableSpace::definite(vw), AvailableSpace::definite(vh)});
  for (NodeId i = 0; i < b.tree.size(); ++i) EXPECT_EQ(b.tree.layout(i), first[i]) << "uncached node " << i;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Golden, ::testing::ValuesIn(golden_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace flexgrid::testing
