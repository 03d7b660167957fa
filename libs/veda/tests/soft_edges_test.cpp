#include <veda/runtime/paint/soft_edges.hpp>

#include <gtest/gtest.h>

namespace {

using veda::runtime::paint::soft_edges::inherit_fade;

TEST(SoftEdges, ContainerTakesAnEdgeOnlyBeyondTheInheritedReach) {
  using Four = std::array<float, 4>;
  struct Case {
    const char* name;
    Four fades, edges, container_edges, container_fades;
    Four want_fades, want_edges;
  };
  const Case cases[] = {
      {"inner top 20 px below an outer 16 px fade takes over", {0, 16, 0, 0}, {0, 100, 500, 500},
       {0, 120, 500, 500}, {0, 12, 0, 0}, {0, 12, 0, 0}, {0, 120, 500, 500}},
      {"inner 8 px fade 4 px inside an outer 16 px stays outer", {16, 0, 0, 0}, {100, 0, 500, 500},
       {104, 0, 500, 500}, {8, 0, 0, 0}, {16, 0, 0, 0}, {100, 0, 500, 500}},
      {"stops-tagged 131080 and linear -8 count as 8", {0, 0, 8, 8}, {0, 0, 500, 500},
       {0, 0, 497, 497}, {0, 0, 131080, -8}, {0, 0, 131080, -8}, {0, 0, 497, 497}},
      {"a longer container fade replaces", {0, 0, 131080, 0}, {0, 0, 500, 500}, {0, 0, 499, 500},
       {0, 0, 10, 0}, {0, 0, 10, 0}, {0, 0, 499, 500}},
      {"no container fade leaves the edge", {4, 4, 4, 4}, {1, 2, 3, 4}, {9, 9, 9, 9}, {0, 0, 0, 0},
       {4, 4, 4, 4}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Four fades = c.fades;
    Four edges = c.edges;
    inherit_fade(fades, edges, c.container_edges, c.container_fades);
    EXPECT_EQ(fades, c.want_fades);
    EXPECT_EQ(edges, c.want_edges);
  }
}

}  // namespace
