// The gap slider: thumb placement, pointer values, drags that write once, steps.
#include <velloran_agent/panes/layout/slider.hpp>

#include <support/el_query.hpp>
#include <support/doc_fixture.hpp>

#include <veda_theme_sablecot/theme.hpp>

#include <gtest/gtest.h>

namespace slider_case {

namespace sl = velloran_agent::panes::layout::slider;
using agent_test::at;
using velloran::spacing::Spacing;
using velloran_agent::Ui;

Ui playground_ui(std::string_view text) {
  Ui ui(agent_test::doc_of(text));
  ui.in_playground = true;
  return ui;
}

veda::el::handlers::Drag drag_at(veda::el::handlers::Phase phase, float x, bool cancelled = false) {
  veda::el::handlers::Drag d;
  d.phase = phase;
  d.local = {x, 10};
  d.size = {sl::WIDTH, 20};
  d.cancelled = cancelled;
  return d;
}

const veda_kit::Kit& kit() { return veda_theme_sablecot::kit(false); }

TEST(GapSlider, PointerValuesAndFractions) {
  const sl::Channel one{sl::INNER.get, sl::INNER.set, 1};
  const sl::Channel zero{sl::INNER.get, sl::INNER.set, 0};
  struct Case {
    float x;
    std::int32_t value;
  };
  // The value follows the thumb's centre: 8 points in from either end.
  for (const Case& c : {Case{-20, 0}, Case{0, 0}, Case{8, 0}, Case{10.3f, 0}, Case{10.5f, 1}, Case{84, 16},
                        Case{160, 32}, Case{400, 32}}) {
    EXPECT_EQ(sl::value_at(c.x, sl::WIDTH, sl::INNER), c.value) << c.x;
  }
  EXPECT_EQ(sl::value_at(5, 4, sl::INNER), 0);  // a slider narrower than its thumb
  EXPECT_EQ(sl::fraction(16, sl::INNER), 0.5f);
  EXPECT_EQ(sl::fraction(40, sl::INNER), 1.0f);
  EXPECT_EQ(sl::fraction(-3, sl::INNER), 0.0f);
  EXPECT_EQ(sl::fraction(1, one), 1.0f);
  EXPECT_EQ(sl::fraction(1, zero), 1.0f);
  EXPECT_EQ(sl::fraction(0, zero), 0.0f);
}

TEST(GapSlider, ChannelsWriteTheirFields) {
  const Spacing base{1, 2, 3, 4, 5, 1440, 900};
  EXPECT_EQ(sl::ALL.set(base, 9), (Spacing{9, 9, 9, 9, 9, 1440, 900}));
  EXPECT_EQ(sl::EDGES.set(base, 9), (Spacing{1, 9, 9, 9, 9, 1440, 900}));
  EXPECT_EQ(sl::EDGES.get(base), 2);
  EXPECT_EQ(sl::RIGHT.set(base, 9), (Spacing{1, 2, 3, 4, 9, 1440, 900}));
  EXPECT_EQ(sl::BOTTOM.get(base), 3);
}

TEST(GapSlider, ValueBeyondTheBoundShowsFullAndStepsToTheBound) {
  Ui ui = playground_ui("version = 1\n[settings.gaps]\ninner = 40\n");
  const auto row = sl::slider(kit(), "inner-slider", "Between windows", ui.doc.spacing().inner, sl::INNER, 0.5f);
  EXPECT_EQ(*row.key_text, "inner-slider-control");
  EXPECT_EQ(agent_test::child_keys(row), (std::vector<std::string>{"inner-slider", "readout"}));
  const auto& control = at(row, {"inner-slider"});
  EXPECT_EQ(agent_test::role(control), "slider");
  EXPECT_EQ(agent_test::label(control), "Between windows");
  EXPECT_EQ(agent_test::child_keys(control), (std::vector<std::string>{"track", "fill", "thumb"}));
  EXPECT_EQ(agent_test::width(at(row, {"fill"})), 160.0f);
  EXPECT_EQ(agent_test::style(at(row, {"thumb"})).inset.left.value, 152.0f);
  EXPECT_EQ(agent_test::text_of(at(row, {"readout"})), "40 px");
  agent_test::step(control, ui, -1);
  EXPECT_EQ(ui.doc.spacing().inner, 32);
  agent_test::step(control, ui, -40);
  EXPECT_EQ(ui.doc.spacing().inner, 0);
}

TEST(GapSlider, DragsChangeOnlyThePendingGapsUntilRelease) {
  using veda::el::handlers::Phase;
  Ui ui = playground_ui("version = 1\n[settings]\nsingle_window_max_width = 1680\n[settings.gaps]\ninner = 4\ntop = 10\n");
  const Spacing before = ui.doc.spacing();
  const auto row = sl::slider(kit(), "all-slider", "Window gaps", 4, sl::ALL, 1);
  const auto& control = at(row, {"all-slider"});

  veda::el::tx::Tx tx;
  auto d = drag_at(Phase::Down, 0);
  agent_test::drag(control, ui, d, tx);
  ASSERT_TRUE(ui.gap_drag.has_value());
  EXPECT_EQ(*ui.gap_drag, (Spacing{0, 0, 0, 0, 0, 1680, 0}));
  EXPECT_EQ(tx.commit_mode, 0);
  d = drag_at(Phase::Move, 84);
  agent_test::drag(control, ui, d, tx);
  EXPECT_EQ(tx.commit_mode, 2);
  EXPECT_EQ(*ui.gap_drag, (Spacing{16, 16, 16, 16, 16, 1680, 0}));
  EXPECT_EQ(ui.doc.spacing(), before);

  // Cancelled: nothing written, the file's value shows again.
  d = drag_at(Phase::Up, 84, true);
  agent_test::drag(control, ui, d, tx);
  EXPECT_FALSE(ui.gap_drag.has_value());
  EXPECT_EQ(ui.doc.spacing(), before);

  d = drag_at(Phase::Down, 84);
  agent_test::drag(control, ui, d, tx);
  d = drag_at(Phase::Up, 160);
  agent_test::drag(control, ui, d, tx);
  EXPECT_FALSE(ui.gap_drag.has_value());
  EXPECT_EQ(ui.doc.spacing(), (Spacing{32, 32, 32, 32, 32, 1680, 0}));
}

class GapSliderFile : public agent_test::ScratchDir {};

TEST_F(GapSliderFile, ReleaseWritesOnceAndOnlyOnChange) {
  using veda::el::handlers::Phase;
  const auto path = dir_ / "config.toml";
  const std::string text = "# mine\nversion = 1\n\n[settings.gaps]\ninner = 8 # keep\n";
  agent_test::write_file(path, text);
  Ui ui(velloran_agent::rules::Doc::load_from(path));
  const auto row = sl::slider(kit(), "inner-slider", "Between windows", 8, sl::INNER, 1);
  const auto& control = at(row, {"inner-slider"});
  veda::el::tx::Tx tx;

  // Released where the file already stands: nothing is written.
  for (auto phase : {Phase::Down, Phase::Move, Phase::Up}) {
    auto d = drag_at(phase, 8 + 152.0f * 8 / 32);
    agent_test::drag(control, ui, d, tx);
  }
  EXPECT_EQ(agent_test::read_file(path), text);
  EXPECT_FALSE(ui.config_error.has_value());

  // A real drag: moves write nothing, the release writes the one key.
  for (auto [phase, x] : {std::pair{Phase::Down, 8.0f}, std::pair{Phase::Move, 50.0f}, std::pair{Phase::Move, 84.0f}}) {
    auto d = drag_at(phase, x);
    agent_test::drag(control, ui, d, tx);
    EXPECT_EQ(agent_test::read_file(path), text);
  }
  auto d = drag_at(Phase::Up, 84);
  agent_test::drag(control, ui, d, tx);
  EXPECT_FALSE(ui.config_error.has_value()) << *ui.config_error;
  EXPECT_EQ(agent_test::read_file(path), "# mine\nversion = 1\n\n[settings.gaps]\ninner = 16 # keep\n");
}

}  // namespace slider_case
