#include <veda/runtime/core.hpp>
#include <veda/runtime/elements.hpp>

#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/scene.hpp>
#include <rivi_rodu/layout/span.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using veda::runtime::RuntimeCore;
using veda::runtime::elements::ElementInfo;

rivi_rodu::layout::span::Link link_over(std::string id, std::uint32_t start, std::uint32_t end,
                                         std::optional<std::string> label = std::nullopt) {
  rivi_rodu::layout::span::Link link;
  link.id = std::move(id);
  link.label = std::move(label);
  link.role = "link";
  link.range = {start, end};
  return link;
}

// A root with a paragraph holding two links and a secure field holding a link and a mark.
struct ElementTree : ::testing::Test {
  RuntimeCore core{true, nullptr, 400, 300, 2};

  veda::runtime::Node& add(std::string path, std::optional<std::size_t> parent) {
    auto& node = core.tree.nodes.emplace_back();
    node.path = std::move(path);
    node.parent = parent;
    node.id = core.tree.nodes.size();
    node.rect = {0, 0, 100, 20};
    dovu_diradi::scene::InsertSpec spec;
    spec.frame = {0, 0, 100, 20};
    core.scene.insert_delayed(node.id, spec, false, 0);
    core.scene.present();
    return node;
  }
  void SetUp() override {
    add("root", std::nullopt);
    auto& para = add("root/para", 0);
    para.role = "text";
    para.text = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
    auto& text = para.text.make_mut();
    text.text = "see one and two";
    text.cold.deref_mut().links = {link_over("first", 4, 7), link_over("second", 12, 15, "Second")};

    auto& field = add("root/pw", 0);
    field.role = "text_field";
    field.text = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
    auto& secret = field.text.make_mut();
    secret.text = "hunter2";
    secret.secure = true;
    secret.cold.deref_mut().links = {link_over("reveal", 0, 6)};
    field.input = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
    field.input->active = true;
    field.input->secure = true;
    field.input->selection_end = 3;

    auto marks = std::make_shared<std::vector<veda::runtime::commit::TextMark>>();
    marks->push_back({"word", "root/para", {0, 3}});
    marks->push_back({"hint", "root/pw", {0, 6}});
    core.commit.outputs.marks = marks;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const ElementInfo& e : core.elements()) out.push_back(e.path);
    return out;
  }
};

TEST_F(ElementTree, LinksFollowTheirTextAndTakeItsFocus) {
  const auto list = core.elements();
  ASSERT_EQ(paths(), (std::vector<std::string>{"root", "root/para", "root/pw", "root/para#link-0", "root/para#link-1",
                                               "root/pw#link-0", "root/para#mark-0"}));
  const ElementInfo& para = list[1];
  EXPECT_FALSE(para.focusable);
  EXPECT_EQ(para.text, "see one and two");
  EXPECT_EQ(list[3].key, "first");
  EXPECT_EQ(list[3].text, "one");
  EXPECT_EQ(list[3].label, "one");  // falls back to its text
  EXPECT_EQ(list[3].parent, 1u);
  EXPECT_EQ(list[4].label, "Second");
  EXPECT_EQ(list[6].role, "mark");
  EXPECT_EQ(list[6].key, "word");
  EXPECT_EQ(list[6].text, "see");
}

TEST_F(ElementTree, SecureTextIsNeverListed) {
  for (const ElementInfo& e : core.elements()) {
    if (!e.path.starts_with("root/pw")) continue;
    SCOPED_TRACE(e.path);
    EXPECT_FALSE(e.text);
    EXPECT_FALSE(e.selected_text);
    EXPECT_FALSE(e.input_selection);
    EXPECT_FALSE(e.label);  // the link has no label of its own
    EXPECT_NE(e.role, "mark");
  }
  // The same field, not secure, shows its selection.
  core.tree.nodes[2].input->secure = false;
  core.tree.nodes[2].text.make_mut().secure = false;
  const auto list = core.elements();
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list[2].input_selection, (std::pair<std::uint64_t, std::uint64_t>{0, 3}));
  EXPECT_EQ(list[2].text, "hunter2");
}

TEST_F(ElementTree, NodesOutsideTheSceneAreLeftOut) {
  core.scene.unmount(core.tree.nodes[2].id);
  const auto p = paths();
  EXPECT_EQ(std::count_if(p.begin(), p.end(), [](const std::string& s) { return s.starts_with("root/pw"); }), 0);
}

TEST_F(ElementTree, NamesFindLiveNodes) {
  add("root/list/row", 0);
  struct Case {
    std::string_view name;
    std::optional<std::size_t> found;
  };
  const Case cases[] = {
      {"", std::nullopt},           {"root/para", 1},       {"para", std::nullopt},
      {"list/row", 3},              {"root/list/row", 3},   {"missing/row", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core.live_named(std::nullopt, c.name), c.found);
  }
  // A scope asks for an ancestor with a segment of that key; a root needs none.
  EXPECT_EQ(core.live_named("root", "list/row"), 3u);
  EXPECT_EQ(core.live_named("other", "list/row"), std::nullopt);
  EXPECT_EQ(core.live_named("other", "root"), 0u);
  core.scene.remove(core.tree.nodes[3].id);  // leaving: never found by name
  EXPECT_EQ(core.live_named(std::nullopt, "list/row"), std::nullopt);
  core.scene.unmount(core.tree.nodes[0].id);  // an ancestor left the scene
  EXPECT_EQ(core.live_named(std::nullopt, "root/para"), std::nullopt);
}

TEST_F(ElementTree, TextFlightsListTheirSourceAndCarryTheirNodes) {
  core.tree.nodes[1].key = "para";
  veda::flight::TextFlight flight;
  flight.name = "para";
  flight.source = {0, 0, 100, 20};
  flight.source_clip = {0, 0, 50, 20};
  flight.current = {200, 100, 200, 40};  // twice the size
  flight.opacity = 0.5f;
  core.motion.text_flights.push_back(flight);
  const auto list = core.elements();
  ASSERT_GE(list.size(), 4u);
  EXPECT_EQ(list[1].box, (veda::runtime::elements::Box{200, 100, 200, 40}));
  EXPECT_TRUE(list[1].animating);
  EXPECT_EQ(list[3].path, "flight-source/para");
  EXPECT_EQ(list[3].key, "para");
  EXPECT_EQ(list[3].visible, (veda::runtime::elements::Box{0, 0, 50, 20}));
  EXPECT_TRUE(list[3].inert && list[3].animating && list[3].revealing);
  EXPECT_FALSE(list[3].focusable);
}

TEST_F(ElementTree, LoopsAnimateTheirSubtree) {
  dovu_diradi::looping::LoopSpec spin;
  spin.kind.v = dovu_diradi::looping::Spin{};
  spin.period = 1;
  core.motion.loops.emplace(core.tree.nodes[0].id, dovu_diradi::looping::LoopTrack::make(spin, 0));
  core.tree.nodes[0].cold.deref_mut().rare.looping = zevo_zovi::Boxed<dovu_diradi::looping::LoopSpec>::make(spin);
  core.scene.set(core.tree.nodes[2].id, 73, 3, 0.25f);
  const auto list = core.elements();
  ASSERT_GE(list.size(), 3u);
  EXPECT_TRUE(list[0].loop_present);
  EXPECT_EQ(list[0].motion_bits, 3u);  // a spin
  EXPECT_TRUE(list[1].animating);     // moved by its parent's loop
  EXPECT_FALSE(list[1].loop_present);
  EXPECT_FLOAT_EQ(list[2].ring, 0.25f);
}

TEST_F(ElementTree, FindAimsAtDrawnBoxes) {
  core.paint.drawn.assign(core.tree.nodes.size(), {});
  core.paint.drawn[1] = {10, 20, 100, 40};
  struct Case {
    std::string_view name;
    std::optional<std::array<float, 2>> at;
  };
  const Case cases[] = {
      {"root/para", std::array<float, 2>{60, 40}},
      {"first", std::array<float, 2>{60, 40}},  // a link, placed within its text
      {"root/pw", std::nullopt},                // painting has no box for it
      {"nothing", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core.find(c.name), c.at);
  }
}

}  // namespace
