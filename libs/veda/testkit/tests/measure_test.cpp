#include <veda/testkit/kit.hpp>
#include <veda/testkit/test_app.hpp>

#include <veda/el/tx.hpp>
#include <veda/runtime/commit/measurement.hpp>

#include <gtest/gtest.h>

namespace {

using veda::runtime::Node;
using veda::testkit::Harness;
using veda::testkit::TestApp;

const Node* ms_keyed(const std::vector<Node>& nodes, std::string_view key) {
  for (const Node& n : nodes)
    if (n.key && *n.key == key) return &n;
  return nullptr;
}

std::array<float, 4> ms_box(const Node& n) { return {n.rect[0], n.rect[1], n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]}; }

TEST(MeasurePass, BuildsTheViewInsideTheWindowFrame) {
  struct Case {
    const char* name;
    std::uint8_t chrome;
    bool sized_to_content;
    bool framed;
    float height;  // of the root
  };
  const Case cases[] = {
      {"framed window", 0, false, true, 300},
      {"window sized to its content", 0, true, true, 120.5f},
      {"chrome mode 2 draws no frame", 2, false, false, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness<TestApp> kit{TestApp{}, TestApp::hooks()};
    auto& rt = kit.runtime();
    rt.core.host.title_bar.chrome = c.chrome;
    rt.core.host.sized_to_content = rt.core.host.content_sizing = c.sized_to_content;
    veda::runtime::driver::AppRefMut<TestApp> driver(rt.app, rt.hooks, &rt.poll, &rt.key);
    veda::el::Tx tx;
    const auto measured = rt.core.measure_commit(driver, tx);
    const auto& nodes = measured.nodes;
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(nodes[0].key == std::optional<std::string>(std::string(veda::runtime::commit::FRAME_KEY)), c.framed);
    EXPECT_EQ(ms_box(nodes[0]), (std::array<float, 4>{0, 0, 400, c.height}));
    const Node* caption = ms_keyed(nodes, veda::runtime::commit::CAPTION_KEY);
    EXPECT_EQ(caption != nullptr, c.framed);
    if (caption != nullptr) {
      EXPECT_EQ(ms_box(*caption)[3], 46);
    }
    const Node* button = ms_keyed(nodes, "button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(ms_box(*button), (std::array<float, 4>{8, 8, 120, 32}));
    // Every node got an id and a slot of the solved store.
    for (const Node& n : nodes) {
      EXPECT_NE(n.id, 0u);
      EXPECT_EQ(measured.layout.slot_of(n.id), n.layout);
    }
  }
}

}  // namespace
