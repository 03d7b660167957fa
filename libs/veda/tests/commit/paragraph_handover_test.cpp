// The hand-over of text layouts after a measure: an edited text lets the text system drop the
// paragraph caches of its old key.
#include <veda/el/text_spec.hpp>
#include <veda/runtime/commit/text_layout.hpp>
#include <veda/runtime/types.hpp>

#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/text_system.hpp>
#include <veda_layout/store.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using veda::el::text_spec::TextSpec;
using veda::runtime::types::Node;

zevo_zovi::Rc<TextSpec> ph_spec(std::string text, bool paragraphs, float size = 10) {
  auto t = zevo_zovi::Rc<TextSpec>::make();
  TextSpec& s = t.make_mut();
  s.text = std::move(text);
  s.paragraphs = paragraphs;
  s.style.size = size;
  s.key_shape(1);
  return t;
}

// Old and new trees of a root (id 10) and one text (id 11), both reached by the store.
struct Handover {
  std::vector<Node> old_nodes = std::vector<Node>(2);
  std::vector<Node> new_nodes = std::vector<Node>(2);
  veda_layout::LayoutStore store;
  rivi_rodu::TextSystem text = rivi_rodu::TextSystem::fixed_metrics();

  Handover(zevo_zovi::Rc<TextSpec> before, zevo_zovi::Rc<TextSpec> after) {
    store.begin_pass();
    for (std::uint32_t i = 0; i < 2; ++i) {
      old_nodes[i].id = new_nodes[i].id = 10 + i;
      store.sync_node(10 + i, i, {}, std::nullopt, false, store.build_stack.size(), false);
    }
    old_nodes[1].text = std::move(before);
    new_nodes[1].text = std::move(after);
  }
  void release(std::vector<std::pair<std::size_t, std::size_t>> kept = {}) {
    veda::runtime::commit::text_layout::release_kept_layouts(old_nodes, new_nodes, store, text, std::move(kept));
  }
};

TEST(ParagraphHandover, AnEditedTextSupersedesItsOldKey) {
  struct Case {
    const char* name;
    std::string before, after;
    bool paragraphs;
    float new_size;
    bool superseded;
  };
  const Case cases[] = {
      {"words added at the end", "one two three four five", "one two three four five six", true, 10, true},
      {"half of the longer text kept", "abcdefgh", "abcdXXXX", true, 10, true},
      {"less than half kept", "abcdefgh", "abcXXXXX", true, 10, false},
      {"a text with nothing in common", "alpha beta", "gamma delta", true, 10, false},
      {"the same text in a new style", "one two three", "one two three", true, 12, false},
      {"the same text and key", "one two three", "one two three", true, 10, false},
      {"never laid out by paragraphs", "one two three four five", "one two three four five six", false, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handover h(ph_spec(c.before, c.paragraphs), ph_spec(c.after, c.paragraphs, c.new_size));
    const std::uint64_t old_key = h.old_nodes[1].text->shape_key->second;
    h.release();
    EXPECT_EQ(h.text.superseded.contains(old_key), c.superseded);
    EXPECT_LE(h.text.superseded.size(), 1u);
  }
}

TEST(ParagraphHandover, TheFlowsOwnKeyIsSupersededAndCarriedNodesAreLeftAlone) {
  // A laid-out flow records the key its caches went under (a right-to-left flow marks it).
  {
    Handover h(ph_spec("one two three four five", true), ph_spec("one two three four five six", true));
    auto flow = std::make_shared<rivi_rodu::paragraphs::ParagraphLayout>();
    flow->shape_key = 77;
    h.old_nodes[1].text_layout = zevo_zovi::Boxed<rivi_rodu::paragraphs::TextLayout>::make(
        rivi_rodu::paragraphs::TextLayout{rivi_rodu::paragraphs::TextLayout::Paragraphs{std::move(flow)}});
    h.release();
    EXPECT_EQ(h.text.superseded, (std::unordered_set<std::uint64_t>{77}));
  }
  // Memo reuse carried the node: its text did not change.
  {
    Handover h(ph_spec("one two three four five", true), ph_spec("one two three four five six", true));
    h.release({{1, 1}});
    EXPECT_TRUE(h.text.superseded.empty());
  }
  // Concealed text has no key to hand over.
  {
    auto secret = zevo_zovi::Rc<TextSpec>::make();
    secret.make_mut().text = "one two three four five";
    secret.make_mut().paragraphs = true;
    secret.make_mut().secure = true;
    secret.make_mut().key_shape(1);
    Handover h(std::move(secret), ph_spec("one two three four five six", true));
    h.release();
    EXPECT_TRUE(h.text.superseded.empty());
  }
}

}  // namespace
