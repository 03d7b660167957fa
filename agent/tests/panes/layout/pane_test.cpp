// The Layout pane: the split decision, the rows it shows, its pickers and highlights.
#include <velloran_agent/panes/layout/pane.hpp>

#include <support/el_query.hpp>
#include <support/doc_fixture.hpp>

#include <veda_theme_sablecot/theme.hpp>

#include <gtest/gtest.h>

namespace layout_pane_case {

namespace lp = velloran_agent::panes::layout;
using agent_test::at;
using agent_test::find;
using velloran::spacing::Spacing;
using velloran_agent::Ui;

Ui ui_of(std::string_view text) {
  Ui ui(agent_test::doc_of(text));
  ui.in_playground = true;
  return ui;
}

const veda_kit::Kit& kit() { return veda_theme_sablecot::kit(false); }

std::vector<std::string> gap_row_keys(const agent_test::El& body) {
  std::vector<std::string> out;
  for (const auto& k : agent_test::child_keys(at(body, {"gaps", "card"})))
    if (k.rfind("sep", 0) != 0) out.push_back(k);
  return out;
}

TEST(LayoutPane, FreshConfigurationShowsOneCollapsedGapSlider) {
  Ui ui = ui_of("version = 1\n");
  const auto body = lp::pane(ui, kit(), 1);
  EXPECT_EQ(*body.key_text, "layout-body");
  EXPECT_EQ(agent_test::child_keys(at(body, {"sections"})),
            (std::vector<std::string>{"preview", "new-windows-card", "gaps", "wide"}));
  EXPECT_EQ(gap_row_keys(body), (std::vector<std::string>{"all", "customize"}));
  EXPECT_EQ(agent_test::text_of(at(body, {"all", "readout"})), "0 px");
  EXPECT_EQ(find(at(body, {"all"}), "description"), nullptr);
  EXPECT_EQ(agent_test::label(at(body, {"customize"})), "Customize separately");
  EXPECT_EQ(find(at(body, {"preview"}), "single"), nullptr);
  EXPECT_EQ(agent_test::selected_segment(at(body, {"layout-mode-picker"})), 0u);
  EXPECT_EQ(agent_test::segments(at(body, {"width-picker"})),
            (std::vector<std::string>{"Off", "1440", "1680", "1920"}));
  EXPECT_EQ(find(body, "single-height"), nullptr);
}

TEST(LayoutPane, SplitDecision) {
  struct Case {
    const char* text;
    bool split;
  };
  const Case cases[] = {
      {"version = 1\n[settings.gaps]\nouter = 10\ninner = 10\n", false},
      {"version = 1\n[settings.gaps]\nouter = 10\ninner = 4\n", true},
      {"version = 1\n[settings.gaps]\ntop = 3\n", true},
  };
  for (const Case& c : cases) {
    Ui ui = ui_of(c.text);
    EXPECT_EQ(lp::split(ui.separate_gaps, ui.doc.spacing()), c.split) << c.text;
    EXPECT_FALSE(lp::split(0, ui.doc.spacing()));
    EXPECT_TRUE(lp::split(1, ui.doc.spacing()));
  }
  Ui ui = ui_of(cases[1].text);
  const auto body = lp::pane(ui, kit(), 1);
  EXPECT_EQ(gap_row_keys(body), (std::vector<std::string>{"inner", "customize", "edges", "edge-top", "edge-bottom",
                                                          "edge-left", "edge-right"}));
  EXPECT_EQ(agent_test::text_of(at(body, {"inner", "readout"})), "4 px");
  EXPECT_EQ(agent_test::text_of(at(body, {"edges", "readout"})), "10 px");
  EXPECT_EQ(find(at(body, {"edges"}), "description"), nullptr);
}

TEST(LayoutPane, CollapsingWhileTheGapsDifferEvensThemOnTheFirstStep) {
  Ui ui = ui_of("version = 1\n[settings.gaps]\nouter = 10\ninner = 4\n");
  ASSERT_TRUE(agent_test::press(at(lp::pane(ui, kit(), 1), {"customize"}), ui));
  EXPECT_EQ(ui.separate_gaps, 0);
  const auto body = lp::pane(ui, kit(), 1);
  EXPECT_EQ(gap_row_keys(body), (std::vector<std::string>{"all", "customize"}));
  EXPECT_EQ(agent_test::text_of(at(body, {"all", "description"})), "Dragging evens out every gap");
  EXPECT_EQ(agent_test::text_of(at(body, {"all", "readout"})), "4 px");
  agent_test::step(at(body, {"all-slider"}), ui, 1);
  EXPECT_EQ(ui.doc.spacing(), (Spacing{5, 5, 5, 5, 5, 0, 0}));
  ASSERT_TRUE(agent_test::press(at(lp::pane(ui, kit(), 1), {"customize"}), ui));
  EXPECT_EQ(ui.separate_gaps, 1);
}

TEST(LayoutPane, PendingDragIsShown) {
  Ui ui = ui_of("version = 1\n");
  ui.gap_drag = Spacing{12, 12, 12, 12, 12, 0, 0};
  const auto body = lp::pane(ui, kit(), 1);
  EXPECT_EQ(agent_test::text_of(at(body, {"all", "readout"})), "12 px");
}

TEST(LayoutPane, CapPickers) {
  EXPECT_EQ(lp::cap_options(lp::WIDTH_OPTIONS, 1680).size(), 4u);
  const auto extra = lp::cap_options(lp::HEIGHT_OPTIONS, 777);
  ASSERT_EQ(extra.size(), 5u);
  EXPECT_EQ(extra[4], (std::pair<std::string, std::int32_t>{"777 px", 777}));

  Ui ui = ui_of("version = 1\n[settings]\nsingle_window_max_width = 2000\n");
  auto body = lp::pane(ui, kit(), 1);
  const auto& picker = at(body, {"width-picker"});
  EXPECT_EQ(agent_test::segments(picker), (std::vector<std::string>{"Off", "1440", "1680", "1920", "2000 px"}));
  EXPECT_EQ(agent_test::selected_segment(picker), 4u);
  EXPECT_NE(find(at(body, {"preview"}), "single"), nullptr);
  agent_test::pick(picker, 0, ui);
  EXPECT_EQ(ui.doc.text(), "version = 1\n");
  agent_test::pick(at(lp::pane(ui, kit(), 1), {"width-picker"}), 2, ui);
  EXPECT_EQ(ui.doc.spacing().single_window_max_width, 1680);
}

TEST(LayoutPane, HeightCapNeedsItsLab) {
  Ui off = ui_of("version = 1\n[settings]\nsingle_window_max_height = 900\n");
  auto body = lp::pane(off, kit(), 1);
  EXPECT_EQ(find(body, "single-height"), nullptr);
  EXPECT_EQ(find(at(body, {"preview"}), "single"), nullptr);

  Ui on = ui_of("version = 1\n[settings]\nsingle_window_max_height = 900\n[labs]\nsingle_window_height = true\n");
  body = lp::pane(on, kit(), 1);
  EXPECT_EQ(agent_test::selected_segment(at(body, {"height-picker"})), 1u);
  const auto& single = at(body, {"preview", "single"});
  // 1440 − 900 leaves 270 above the window: 270 × 196 / 3440 below the menu bar.
  EXPECT_FLOAT_EQ(agent_test::style(at(single, {"window-0"})).inset.top.value, 270.0f * 196 / 3440 + 7);

  Ui text_true = ui_of("version = 1\n[settings]\nsingle_window_max_height = 900\n[labs]\nsingle_window_height = \"true\"\n");
  EXPECT_EQ(find(lp::pane(text_true, kit(), 1), "single-height"), nullptr);
}

TEST(LayoutPane, LayoutModePicks) {
  Ui ui = ui_of("version = 1\n");
  agent_test::pick(at(lp::pane(ui, kit(), 1), {"layout-mode-picker"}), 0, ui);
  EXPECT_EQ(ui.doc.text(), "version = 1\n");
  agent_test::pick(at(lp::pane(ui, kit(), 1), {"layout-mode-picker"}), 1, ui);
  EXPECT_EQ(ui.doc.layout(), velloran::config::LayoutMode::Columns);
  EXPECT_NE(ui.doc.text().find("layout = \"columns\""), std::string::npos) << ui.doc.text();
  EXPECT_EQ(agent_test::selected_segment(at(lp::pane(ui, kit(), 1), {"layout-mode-picker"})), 1u);
  agent_test::pick(at(lp::pane(ui, kit(), 1), {"layout-mode-picker"}), 0, ui);
  EXPECT_EQ(ui.doc.text(), "version = 1\n");
}

TEST(LayoutPane, DeepLinkHighlights) {
  const auto& p = kit().palette;
  struct Case {
    const char* anchor;
    bool gaps, width;
  };
  for (const Case& c : {Case{"gaps", true, false}, Case{"max-width", false, true}, Case{"single-width", false, true},
                        Case{"wide", false, false}}) {
    Ui ui = ui_of("version = 1\n");
    ui.link_anchor = c.anchor;
    const auto body = lp::pane(ui, kit(), 1);
    EXPECT_EQ(at(body, {"all"}).visual.background == p.bg_layer_02, c.gaps) << c.anchor;
    EXPECT_EQ(at(body, {"customize"}).visual.background == p.bg_layer_02, c.gaps) << c.anchor;
    EXPECT_EQ(at(body, {"single-width"}).visual.background == p.bg_layer_02, c.width) << c.anchor;
  }
}

}  // namespace layout_pane_case
