#include <velloran/macos/ax.hpp>
#include <velloran/macos/classify.hpp>
#include <velloran/macos/window_attributes.hpp>

#include "sim_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velloran::macos {
namespace {

using namespace velloran::macos::testing;
namespace pax = platform::ax;
namespace wa = window_attributes;
using ax::AXError;
using geometry::Rect;

class AxTest : public ::testing::Test {
 protected:
  AxTest() : desktop(clock) {
    sim::AppSpec app = app_spec(40, 1700000000.0);
    app.windows.push_back(window_spec(11, {100, 200, 640, 480}, "doc"));
    desktop.launch(app);
    key = *desktop.window_key(11);
    element = desktop.window_element(key);
  }

  base::VirtualClock clock;
  sim::Desktop desktop;
  sim::WindowKey key = 0;
  pax::Element element;
};

TEST_F(AxTest, BatchOutcomeDecidesHowSlotsAreRead) {
  struct Case {
    const char* name;
    sim::BatchMode mode;
    int kind;  // 0 Batch, 1 Failed, 2 Unbatched
  };
  const Case cases[] = {
      {"fifteen values", sim::BatchMode::Normal, 0}, {"fourteen values", sim::BatchMode::Short, 2},
      {"sixteen values", sim::BatchMode::Long, 2},   {"timed out", sim::BatchMode::TimedOut, 1},
      {"other error", sim::BatchMode::Failure, 2},   {"null array", sim::BatchMode::NullArray, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.set_batch_mode(40, c.mode);
    auto attrs = wa::WindowAttributes::read(desktop, element);
    EXPECT_EQ(static_cast<int>(attrs.values().index()), c.kind);
    std::uint64_t before = desktop.ax_call_count();
    auto role = attrs.get<std::string>(wa::ROLE);
    auto minimized = attrs.optional_bool(wa::MINIMIZED);
    std::uint64_t asked = desktop.ax_call_count() - before;
    if (c.kind == 1) {
      EXPECT_EQ(role.error(), ax::CANNOT_COMPLETE);
      EXPECT_EQ(minimized.error(), ax::CANNOT_COMPLETE);
      EXPECT_EQ(attrs.frame(), std::nullopt);
      EXPECT_EQ(asked, 0u);
    } else {
      EXPECT_EQ(role, "AXWindow");
      EXPECT_EQ(minimized, false);
      EXPECT_EQ(attrs.frame(), (Rect{100, 200, 640, 480}));
      // Unbatched slots go back to the application one by one.
      EXPECT_EQ(asked, c.kind == 2 ? 2u : 0u);
    }
  }
}

TEST_F(AxTest, ErrorSlotsAndOddValues) {
  struct Case {
    const char* attribute;
    std::size_t slot;
    pax::Value value;
    std::expected<bool, AXError> as_bool;  // optional_bool
    AXError get_error;                     // get<bool>
  };
  const Case cases[] = {
      {"AXFullScreen", wa::FULL_SCREEN, pax::ErrorValue{-25205}, false, AXError{-25205}},
      {"AXMinimized", wa::MINIMIZED, pax::ErrorValue{-25212}, false, AXError{-25212}},
      {"AXMinimized", wa::MINIMIZED, pax::ErrorValue{-25204}, std::unexpected(AXError{-25204}), AXError{-25204}},
      {"AXModal", wa::MODAL, pax::ErrorValue{0}, std::unexpected(ax::FAILURE), ax::FAILURE},
      {"AXModal", wa::MODAL, pax::Null{}, false, ax::NO_VALUE},
      {"AXModal", wa::MODAL, pax::Value("yes"), std::unexpected(ax::ILLEGAL_ARGUMENT), ax::ILLEGAL_ARGUMENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    desktop.set_window_attribute(key, c.attribute, c.value);
    auto attrs = wa::WindowAttributes::read(desktop, element);
    ASSERT_EQ(attrs.values().index(), 0u);
    EXPECT_EQ(attrs.optional_bool(c.slot), c.as_bool);
    EXPECT_EQ(attrs.get<bool>(c.slot).error(), c.get_error);
    desktop.clear_window_attribute(key, c.attribute);
  }
}

TEST_F(AxTest, AnErrorValueIsNeverTakenForAPosition) {
  desktop.set_window_attribute(key, "AXPosition", pax::ErrorValue{-25205});
  auto attrs = wa::WindowAttributes::read(desktop, element);
  EXPECT_EQ(attrs.get<ax::AxValue>(wa::POSITION).error(), ax::ATTRIBUTE_UNSUPPORTED);
  EXPECT_EQ(attrs.frame(), std::nullopt);
  EXPECT_EQ(ax::window_frame(desktop, element), std::nullopt);
}

TEST_F(AxTest, FramesRoundHalfAwayFromZeroAndClamp) {
  struct Case {
    sim::Frame frame;
    std::optional<Rect> expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{100.5, -100.5, 10.4, 20.6}, Rect{101, -101, 10, 21}},
      {{-0.5, 0.49, 1.5, 2.5}, Rect{-1, 0, 2, 3}},
      {{3e9, -3e9, 1, 1}, Rect{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), 1, 1}},
      {{nan, 0, 1, 1}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame.x);
    desktop.set_window_frame(key, c.frame);
    EXPECT_EQ(ax::window_frame(desktop, element), c.expected);
    EXPECT_EQ(wa::WindowAttributes::read(desktop, element).frame(), c.expected);
  }
}

TEST_F(AxTest, WritesAndUnboxableValues) {
  EXPECT_TRUE(ax::set_position(desktop, element, 10, 20).has_value());
  EXPECT_TRUE(ax::set_size(desktop, element, 300, 200).has_value());
  EXPECT_EQ(ax::window_frame(desktop, element), (Rect{10, 20, 300, 200}));
  desktop.set_value_boxing_fails(true);
  std::uint64_t before = desktop.ax_call_count();
  EXPECT_EQ(ax::set_position(desktop, element, 50, 60).error(), ax::FAILURE);
  EXPECT_EQ(ax::set_size(desktop, element, 50, 60).error(), ax::FAILURE);
  EXPECT_EQ(desktop.ax_call_count(), before);
  desktop.set_value_boxing_fails(false);
  EXPECT_EQ(ax::window_frame(desktop, element), (Rect{10, 20, 300, 200}));
  EXPECT_EQ(ax::is_settable(desktop, element, "AXSize"), true);
  desktop.close_window(key);
  EXPECT_EQ(ax::set_position(desktop, element, 1, 1).error(), AXError{platform::ax::INVALID_ELEMENT});
}

TEST_F(AxTest, TypedReads) {
  EXPECT_EQ(ax::attribute<std::string>(desktop, element, "AXTitle"), "doc");
  EXPECT_EQ(ax::attribute<bool>(desktop, element, "AXTitle").error(), ax::ILLEGAL_ARGUMENT);
  EXPECT_EQ(ax::attribute<std::string>(desktop, element, "AXDocument").error(), ax::NO_VALUE);
  desktop.set_window_attribute(key, "AXDocument", pax::Null{});
  EXPECT_EQ(ax::attribute<std::string>(desktop, element, "AXDocument").error(), ax::NO_VALUE);
  EXPECT_EQ(fmt::format("{}", ax::CANNOT_COMPLETE), "AXError(-25204)");
  pax::Array mixed{pax::Value(element), pax::Null{}, pax::Value("text"), pax::Value(pax::Element{}),
                   pax::Value(element)};
  EXPECT_EQ(ax::cf_array_items<pax::Element>(mixed).size(), 2u);
  EXPECT_EQ(ax::cf_array_items<std::string>(mixed), std::vector<std::string>{"text"});
}

TEST_F(AxTest, WindowNumbers) {
  model::AppInstanceId app{40, 1700000000000};
  EXPECT_EQ(ax::physical_window_id(desktop, app, element), (model::PhysicalWindowId{app, 11}));
  sim::WindowSpec sheet;
  sheet.frame = {0, 0, 10, 10};
  auto numberless = desktop.window_element(desktop.open_window(40, sheet));
  EXPECT_EQ(ax::physical_window_id(desktop, app, numberless), std::nullopt);
  desktop.set_get_window_available(false);
  EXPECT_EQ(ax::physical_window_id(desktop, app, element), std::nullopt);
}

TEST_F(AxTest, NonStandardElements) {
  struct Case {
    const char* name;
    std::optional<pax::Value> role;
    std::optional<pax::Value> subrole;
    bool non_standard;
  };
  const Case cases[] = {
      {"standard window", std::nullopt, std::nullopt, false},
      {"another role", pax::Value("AXSheet"), std::nullopt, true},
      {"unreadable role", pax::ErrorValue{-25204}, std::nullopt, false},
      {"dialog subrole", std::nullopt, pax::Value("AXDialog"), true},
      {"unreadable subrole", std::nullopt, pax::ErrorValue{-25205}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.clear_window_attribute(key, "AXRole");
    desktop.clear_window_attribute(key, "AXSubrole");
    if (c.role) desktop.set_window_attribute(key, "AXRole", *c.role);
    if (c.subrole) desktop.set_window_attribute(key, "AXSubrole", *c.subrole);
    EXPECT_EQ(ax::is_non_standard_window_element(desktop, element), c.non_standard);
  }
}

TEST_F(AxTest, TitleButtons) {
  struct Case {
    const char* name;
    std::optional<bool> zoom;
    TitleButton expected;
  };
  const Case cases[] = {
      {"enabled", true, TitleButton::Enabled},
      {"disabled", false, TitleButton::Present},
      {"absent", std::nullopt, TitleButton::Absent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::WindowSpec spec = window_spec(50, {0, 0, 10, 10});
    spec.zoom_button = c.zoom;
    auto k = desktop.open_window(40, spec);
    auto attrs = wa::WindowAttributes::read(desktop, desktop.window_element(k));
    EXPECT_EQ(title_button(attrs, wa::ZOOM_BUTTON), c.expected);
    desktop.close_window(k);
  }
}

TEST_F(AxTest, SimulatedDialogsClassifyThroughTheBatch) {
  struct Case {
    const char* name;
    sim::WindowSpec spec;
    bool accessory;
    bool dialog;
  };
  auto spec = [](auto change) {
    sim::WindowSpec w = window_spec(60, {0, 0, 300, 200});
    change(w);
    return w;
  };
  const Case cases[] = {
      {"document window", spec([](sim::WindowSpec&) {}), false, false},
      {"alert", spec([](sim::WindowSpec& w) {
         w.subrole = "AXDialog";
         w.full_screen_button.reset();
         w.zoom_button = false;
       }),
       false, true},
      {"save panel", spec([](sim::WindowSpec& w) { w.identifier = "NSSavePanel"; }), false, true},
      {"accessory palette", spec([](sim::WindowSpec& w) { w.full_screen_button = false; }), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto k = desktop.open_window(40, c.spec);
    auto attrs = wa::WindowAttributes::read(desktop, desktop.window_element(k));
    auto identifier = attrs.get<std::string>(wa::IDENTIFIER);
    classify::Buttons buttons{attrs.get<pax::Element>(wa::CLOSE_BUTTON).has_value(),
                              title_button(attrs, wa::FULL_SCREEN_BUTTON), title_button(attrs, wa::ZOOM_BUTTON)};
    classify::Markers markers{identifier && classify::is_file_panel_identifier(*identifier),
                              attrs.get<pax::Element>(wa::CANCEL_BUTTON).has_value(),
                              attrs.get<pax::Element>(wa::DEFAULT_BUTTON).has_value()};
    EXPECT_EQ(classify::is_dialog(c.accessory, attrs.optional_bool(wa::MODAL).value_or(false), buttons, markers),
              c.dialog);
    desktop.close_window(k);
  }
}

TEST(Classify, FilePanelIdentifiers) {
  struct Case {
    const char* identifier;
    bool panel;
  };
  const Case cases[] = {
      {"NSSavePanel", true}, {"nsopenpanel", true}, {"Save-Panel", true}, {"open-panel", true},
      {" NSSavePanel", false}, {"NSSavePanel ", false}, {"savepanel", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    EXPECT_EQ(classify::is_file_panel_identifier(c.identifier), c.panel);
  }
}

TEST(Classify, DialogMatrix) {
  using B = TitleButton;
  struct Case {
    const char* name;
    bool accessory;
    bool modal;
    classify::Buttons buttons;
    classify::Markers markers;
    bool dialog;
  };
  const Case cases[] = {
      {"file panel", false, false, {true, B::Enabled, B::Enabled}, {true, false, false}, true},
      {"cancel button", false, false, {true, B::Enabled, B::Enabled}, {false, true, false}, true},
      {"modal", false, true, {true, B::Enabled, B::Enabled}, {false, false, false}, true},
      {"plain window", false, false, {true, B::Enabled, B::Enabled}, {false, false, false}, false},
      {"no full-screen, zoom present", false, false, {true, B::Absent, B::Present}, {false, false, false}, true},
      {"no full-screen, zoom enabled", false, false, {true, B::Absent, B::Enabled}, {false, false, false}, false},
      {"full-screen present, zoom present", false, false, {true, B::Present, B::Present}, {false, false, false}, false},
      {"accessory, full-screen enabled", true, false, {true, B::Enabled, B::Absent}, {false, false, false}, false},
      {"accessory, full-screen present", true, false, {true, B::Present, B::Enabled}, {false, false, false}, true},
      {"no close, default, no buttons", false, false, {false, B::Absent, B::Absent}, {false, false, true}, true},
      {"no close, default, zoom", false, false, {false, B::Absent, B::Present}, {false, false, true}, false},
      {"no close, nothing", false, false, {false, B::Absent, B::Absent}, {false, false, false}, false},
      {"accessory, no close", true, false, {false, B::Absent, B::Absent}, {false, false, false}, true},
      {"accessory, no close, full-screen enabled", true, false, {false, B::Enabled, B::Absent}, {false, false, false},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify::is_dialog(c.accessory, c.modal, c.buttons, c.markers), c.dialog);
  }
}

}  // namespace
}  // namespace velloran::macos
