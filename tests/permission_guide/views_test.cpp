#include <velloran/macos/permission_guide_host.hpp>
#include <velloran/macos/permission_guide_views.hpp>

#include <platform/panels.hpp>
#include <platform/sim/system_settings.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace velloran::permission_guide {
namespace {

using namespace std::chrono_literals;
namespace panels = platform::panels;
using panels::Color;
using panels::Rect;

bool write_png(const std::filesystem::path& path, const panels::Pixels& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = pixels.width;
  image.height = pixels.height;
  image.format = PNG_FORMAT_RGBA;
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, pixels.rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

class GuideViewsTest : public ::testing::Test {
 protected:
  void make(OsVersion version = {14, 0, 0}) {
    GuideServices s;
    s.clock = &clock;
    s.panels = &panels;
    s.settings = &settings;
    s.version = version;
    s.screens = screens;
    s.own_pid = 99;
    s.trusted = [this] { return trusted; };
    s.on_main_thread = [] { return true; };
    s.pointer = [] { return GuidePoint{300, 300}; };
    s.over_own_window = [this](GuidePoint) { return pointer_over_us; };
    if (no_symbols) s.symbol = [](std::string_view, std::string_view, double, panels::FontWeight) {
      return std::optional<panels::Image>();
    };
    guide = std::make_unique<GuideHost>(s);
  }
  void run_for(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 100 + 0.5); ++i) {
      clock.advance(10ms);
      guide->run_due();
    }
  }
  panels::PanelId id() const { return *guide->panel(); }
  panels::PanelState state() const { return *panels.panel(id()); }
  template <class T>
  T& view() const {
    for (const auto& v : state().content_view->subviews())
      if (auto* t = dynamic_cast<T*>(v.get())) return *t;
    ADD_FAILURE() << "no such view";
    std::abort();
  }
  bool has_drag_view() const {
    for (const auto& v : state().content_view->subviews())
      if (dynamic_cast<VelloranDragView*>(v.get())) return true;
    return false;
  }

  base::VirtualClock clock;
  panels::RecordingPanelHost panels;
  platform::sim::SystemSettings settings{clock};
  std::vector<Screen> screens = {{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2}};
  bool trusted = false;
  bool pointer_over_us = false;
  bool no_symbols = false;
  std::unique_ptr<GuideHost> guide;
};

TEST_F(GuideViewsTest, PanelAndItsViewsAreLaidOutForEachVersion) {
  struct Case {
    const char* name;
    OsVersion version;
    double height;
    double radius;
    double label_y;
    double button_y;
    bool tile;
  };
  const Case cases[] = {
      {"tile", {14, 0, 0}, 116, 20, 76, 73, true},
      {"instruction", {27, 3, 0}, 52, 14, 17, 14, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.launch_running(true);
    settings.set_frontmost(true);
    make(c.version);
    guide->show();
    const panels::PanelState p = state();
    const double w = p.frame.width;
    EXPECT_EQ(p.frame.height, c.height);
    EXPECT_EQ(p.style, (panels::PanelStyle{.style_mask = 0x8080,
                                           .buffered = true,
                                           .floating_panel = true,
                                           .level = 3,
                                           .collection_behavior = 0x101,
                                           .opaque = false,
                                           .clear_background = true,
                                           .has_shadow = true,
                                           .hides_on_deactivate = false,
                                           .released_when_closed = false,
                                           .movable_by_window_background = true,
                                           .ignores_mouse_events = false}));
    ASSERT_TRUE(p.content_view);
    EXPECT_NE(dynamic_cast<VelloranGuideContentView*>(p.content_view.get()), nullptr);
    ASSERT_TRUE(p.content_view->layer);
    EXPECT_EQ(p.content_view->layer->background, panels::SemanticColor::ControlBackground);
    EXPECT_EQ(p.content_view->layer->corner_radius, c.radius);
    EXPECT_EQ(p.content_view->layer->border_width, 1);
    EXPECT_EQ(p.content_view->layer->border_color, Color::white(0, 0.1));

    const auto& label = view<VelloranGuideLabel>();
    EXPECT_EQ(label.frame(), (Rect{18, c.label_y, w - 66, 18}));
    EXPECT_EQ(label.text, guide->panel_text());
    EXPECT_EQ(label.font, panels::system_font(13, panels::FontWeight::Medium));
    EXPECT_EQ(label.text_color, panels::SemanticColor::Label);
    EXPECT_TRUE(label.truncates_tail);

    const auto& button = view<VelloranCloseButton>();
    EXPECT_EQ(button.frame(), (Rect{w - 36, c.button_y, 24, 24}));
    EXPECT_FALSE(button.bordered);
    EXPECT_EQ(button.button_type, 7);
    ASSERT_TRUE(button.image);
    EXPECT_EQ(button.image->name, "xmark");
    EXPECT_EQ(button.image->accessibility_description, "Dismiss");
    EXPECT_EQ(button.image_position, panels::Button::ImagePosition::ImageOnly);
    EXPECT_EQ(button.content_tint, panels::SemanticColor::SecondaryLabel);
    EXPECT_EQ(panels.tool_tip_at(id(), {w - 24, c.button_y + 12}), "Dismiss");

    EXPECT_EQ(has_drag_view(), c.tile);
    if (c.tile) {
      const auto& tile = view<VelloranDragView>();
      EXPECT_EQ(tile.frame(), (Rect{18, 17, w - 36, 44}));
      EXPECT_EQ(tile.bundle_url(), "file:///Applications/Velloran.app/");
      EXPECT_EQ(tile.app_name(), "Velloran");
      EXPECT_EQ(tile.app_icon()->size, (panels::Size{32, 32}));
    }
    // Cursors: an open hand over the tile, a pointing hand over the button, else the arrow.
    EXPECT_EQ(panels.cursor_at(id(), {40, 30}), c.tile ? panels::Cursor::OpenHand : panels::Cursor::Arrow);
    EXPECT_EQ(panels.cursor_at(id(), {w - 24, c.button_y + 12}), panels::Cursor::PointingHand);
    EXPECT_EQ(panels.cursor_at(id(), {5, 5}), panels::Cursor::Arrow);
    guide->close();
  }
}

TEST_F(GuideViewsTest, MissingSymbolFallsBackToTitle) {
  no_symbols = true;
  make();
  guide->show();
  const auto& button = view<VelloranCloseButton>();
  EXPECT_FALSE(button.image);
  EXPECT_EQ(button.title, "\u00D7");
  EXPECT_EQ(button.font, panels::system_font(14, panels::FontWeight::Medium));
  EXPECT_EQ(button.tip, "Dismiss");
}

TEST_F(GuideViewsTest, CloseButtonDismissesOnlyWhenReleasedInside) {
  settings.launch_running(true);
  settings.set_frontmost(true);
  make();
  guide->show();
  const auto panel = id();
  const double w = state().frame.width;
  const Rect before = state().frame;
  // The application is not active: the button still takes the first click.
  const panels::Point centre{w - 24, 85};
  panels.mouse_down(panel, centre);
  EXPECT_TRUE(view<VelloranCloseButton>().highlighted());
  panels.mouse_dragged(panel, {w - 60, 85});
  panels.mouse_up(panel, {w - 60, 85});
  EXPECT_TRUE(guide->active());
  EXPECT_EQ(state().frame, before);  // the button does not move the panel

  panels.mouse_down(panel, centre);
  panels.mouse_up(panel, centre);
  EXPECT_FALSE(guide->active());
  EXPECT_TRUE(panels.panel(panel)->closed);
  EXPECT_EQ(panels.panel(panel)->delegate, nullptr);
  EXPECT_FALSE(guide->next_due().has_value());
  run_for(0.5);  // what the close let go of is dropped here
  guide->show();
  EXPECT_TRUE(guide->active());
}

TEST_F(GuideViewsTest, DraggingTheTileOffersTheBundleForCopy) {
  settings.launch_running(true);
  settings.set_frontmost(true);
  make();
  guide->show();
  const auto panel = id();
  const Rect before = state().frame;
  struct Case {
    const char* name;
    panels::Point to;
    bool starts;
  };
  const Case cases[] = {
      {"short", {42, 30}, false},
      {"short diagonal", {42.1, 32.1}, false},
      {"far enough", {43, 30}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t sessions = panels.dragging_sessions().size();
    panels.mouse_down(panel, {40, 30});
    ASSERT_TRUE(view<VelloranDragView>().mouse_down_event());
    panels.mouse_dragged(panel, c.to);
    EXPECT_EQ(panels.dragging_sessions().size(), sessions + (c.starts ? 1 : 0));
    EXPECT_EQ(view<VelloranDragView>().mouse_down_event().has_value(), !c.starts);
    panels.mouse_up(panel, c.to);
  }
  ASSERT_EQ(panels.dragging_sessions().size(), 1u);
  const panels::DraggingSession& s = panels.dragging_sessions()[0];
  ASSERT_EQ(s.items.size(), 1u);
  const auto& tile = view<VelloranDragView>();
  EXPECT_EQ(s.items[0].pasteboard_url, "file:///Applications/Velloran.app/");
  EXPECT_EQ(s.items[0].frame, tile.bounds());
  EXPECT_EQ(*s.items[0].image, tile.snapshot());
  EXPECT_EQ(s.event.location, (panels::Point{40, 30}));
  EXPECT_TRUE(s.animates_to_starting_position_on_cancel_or_fail);
  EXPECT_EQ(s.dragging_formation, 1);
  ASSERT_NE(s.source, nullptr);
  EXPECT_EQ(s.source->source_operation_mask(panels::DraggingContext::OutsideApplication), panels::DRAG_COPY);
  EXPECT_EQ(s.source->source_operation_mask(panels::DraggingContext::WithinApplication), panels::DRAG_COPY);
  // The tile never drags the panel along, and the guide keeps placing it.
  EXPECT_EQ(state().frame, before);
  EXPECT_FALSE(guide->follower().user_moved);
}

TEST_F(GuideViewsTest, DraggingLabelOrBackgroundMovesPanelAsTheUsers) {
  struct Case {
    const char* name;
    panels::Point press;
  };
  const Case cases[] = {{"label", {100, 85}}, {"background", {5, 100}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.launch_running(true);
    settings.set_frontmost(true);
    make();
    guide->show();
    // The guide's own placement is not the user's.
    ASSERT_TRUE(state().visible);
    EXPECT_FALSE(guide->follower().user_moved);
    const Rect placed = state().frame;
    panels.mouse_down(id(), c.press);
    panels.mouse_dragged(id(), {c.press.x - 30, c.press.y + 10});
    panels.mouse_up(id(), {c.press.x - 30, c.press.y + 10});
    EXPECT_TRUE(guide->follower().user_moved);
    EXPECT_EQ(state().frame, (Rect{placed.x - 30, placed.y + 10, placed.width, placed.height}));
    settings.set_window_frame(0, 0, 1000, 700);
    run_for(0.12);
    EXPECT_EQ(state().frame, (Rect{placed.x - 30, placed.y + 10, placed.width, placed.height}));
    // A new show places it again.
    guide->show();
    run_for(0.12);
    EXPECT_FALSE(guide->follower().user_moved);
    EXPECT_EQ(state().frame, (Rect{1000 - 480 - 16, 900 - 700 + 16, 480, 116}));
    guide->close();
    settings.set_window_frame(200, 100, 900, 640);
  }
}

TEST(GuideTile, DrawsPlateIconAndName) {
  auto icon = std::make_shared<panels::Image>(panels::icon_for_file("/Applications/Velloran.app"));
  struct Case {
    bool dark;
    double plate;
    double stroke;
    double text;
  };
  const Case cases[] = {{false, 0.89, 0, 0.12}, {true, 0.18, 1, 0.94}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dark);
    const panels::Image image = tile_image(icon, "Velloran", c.dark, {444, 44});
    const std::vector<panels::DrawOp> expected = {
        panels::FillRoundedRect{{0, 0, 444, 44}, 8, Color::white(c.plate, 1)},
        panels::StrokeRoundedRect{{0, 0, 444, 44}, 8, 1, Color::white(c.stroke, 0.1)},
        panels::DrawImage{icon, {10, 6, 32, 32}, 1, std::nullopt},
        panels::DrawText{"Velloran", {52, 14}, panels::system_font(13, panels::FontWeight::Semibold),
                         Color::white(c.text, 1)},
    };
    EXPECT_EQ(image.ops, expected);
  }
}

TEST_F(GuideViewsTest, PanelCanBeLookedAt) {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("permission-guide-{}", ::getpid());
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    OsVersion version;
    panels::Appearance appearance;
    double plate;  // the tile's grey, when there is a tile
    std::uint8_t background;
  };
  const Case cases[] = {
      {"tile-light", {14, 0, 0}, panels::Appearance::Aqua, 0.89, 255},
      {"tile-dark", {26, 0, 0}, panels::Appearance::DarkAqua, 0.18, 30},
      {"instruction-light", {27, 3, 0}, panels::Appearance::Aqua, -1, 255},
  };
  constexpr double SCALE = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panels.set_appearance(c.appearance);
    make(c.version);
    guide->show();
    const panels::Pixels pixels = panels::rasterize(panels.render(id()), SCALE);
    EXPECT_EQ(pixels.width, static_cast<std::uint32_t>(state().frame.width * SCALE));
    const auto path = dir / fmt::format("{}.png", c.name);
    ASSERT_TRUE(write_png(path, pixels));
    std::printf("permission guide panel: %s\n", path.c_str());
    // Outside the rounded corner nothing is drawn; inside the plate is solid.
    EXPECT_EQ(pixels.at(0.5, 0.5, SCALE)[3], 0);
    EXPECT_EQ(pixels.at(8, state().frame.height / 2, SCALE)[0], c.background);
    if (c.plate >= 0) {
      const std::uint8_t* plate = pixels.at(state().frame.width - 40, 20, SCALE);
      EXPECT_EQ(plate[0], std::lround(c.plate * 255));
      EXPECT_EQ(plate[3], 255);
    }
    // Some of the label's ink shows where the text starts.
    int inked = 0;
    const double label_y = state().frame.height == 116 ? 76 : 17;
    for (double x = 20; x < 80; x += 0.5)
      for (double y = label_y; y < label_y + 18; y += 0.5) {
        const std::uint8_t* p = pixels.at(x, y, SCALE);
        if (std::abs(int(p[0]) - int(c.background)) > 60) ++inked;
      }
    EXPECT_GT(inked, 50);
    guide->close();
  }
}

TEST_F(GuideViewsTest, FlightLayerRisesBlursAndLandsOnTheTile) {
  struct Case {
    const char* name;
    std::vector<Screen> screens;
    double contents_scale;
  };
  const Case cases[] = {
      {"retina", {{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2}}, 2},
      {"odd scale", {{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 3}}, 3},
      {"no scale", {{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 0}}, 1},
      {"no screen", {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screens = c.screens;
    pointer_over_us = true;
    make();
    guide->show();
    ASSERT_TRUE(guide->flight_window());
    const auto flight = *panels.panel(*guide->flight_window());
    EXPECT_EQ(flight.style.level, 4);
    EXPECT_EQ(flight.style.style_mask, 0x80u);
    EXPECT_EQ(flight.style.collection_behavior, 0x101u);
    EXPECT_TRUE(flight.style.ignores_mouse_events);
    EXPECT_FALSE(flight.style.has_shadow);
    EXPECT_EQ(flight.frame, (Rect{300 - 262, 300 - 62, 524, 124}));
    ASSERT_TRUE(flight.content_view->layer);
    EXPECT_TRUE(flight.content_view->layer->uses_core_image_filters);
    const panels::Layer* layer = guide->flight_layer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->frame, (Rect{40, 40, 444, 44}));
    EXPECT_EQ(layer->contents_scale, c.contents_scale);
    EXPECT_EQ(layer->shadow_opacity, 0.25);
    EXPECT_EQ(layer->shadow_radius, 12);
    EXPECT_EQ(layer->shadow_offset, (panels::Point{0, -6}));
    EXPECT_EQ(layer->filters, (std::vector<panels::Filter>{{"CIGaussianBlur", "blur", 4}}));
    EXPECT_EQ(layer->scale, 0.7);
    EXPECT_EQ(layer->opacity, 0);
    EXPECT_EQ(*layer->contents, tile_image(guide->drag_view()->app_icon(), "Velloran", false, {444, 44}));
    EXPECT_TRUE(guide->drag_view()->hidden());
    guide->close();
  }

  // Risen, then landing on the tile once System Settings shows.
  screens = {{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2}};
  make();
  guide->show();
  run_for(0.3);
  const panels::Layer* layer = guide->flight_layer();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->opacity, 1);
  EXPECT_NEAR(layer->scale, 0.8, 1e-12);
  EXPECT_NEAR(layer->filters[0].input_radius, 0, 1e-12);
  const Rect risen = panels.panel(*guide->flight_window())->frame;
  EXPECT_NEAR(risen.x + risen.width / 2, 300, 1e-9);
  EXPECT_NEAR(risen.y + risen.height / 2, 312, 1e-9);
  run_for(0.2);  // the window shows: the landing begins
  ASSERT_TRUE(guide->flight_window());
  const auto flight = *guide->flight_window();
  run_for(0.6);
  // Nearly down: close to the tile's centre on screen, full size.
  const Rect tile = guide->drag_view()->convert_rect_to_screen(guide->drag_view()->bounds());
  const Rect near_end = panels.panel(flight)->frame;
  EXPECT_NEAR(near_end.x + near_end.width / 2, tile.x + tile.width / 2, 2);
  EXPECT_NEAR(near_end.y + near_end.height / 2, tile.y + tile.height / 2, 2);
  run_for(0.1);
  EXPECT_FALSE(guide->flight_window());
  EXPECT_EQ(guide->flight_layer(), nullptr);
  EXPECT_FALSE(guide->drag_view()->hidden());
  EXPECT_EQ(state().alpha, 1);
}

TEST(GuideBundle, FileUrlAndAppExtension) {
  struct Case {
    const char* path;
    const char* url;
    bool app;
  };
  const Case cases[] = {
      {"/Applications/Velloran.app", "file:///Applications/Velloran.app/", true},
      {"/Applications/My Tools/Velloran.APP/", "file:///Applications/My%20Tools/Velloran.APP/", true},
      {"/usr/local/bin/velloran", "file:///usr/local/bin/velloran/", false},
      {"/Users/me/.app", "file:///Users/me/.app/", false},
      {"/Applications/Velloran.apps", "file:///Applications/Velloran.apps/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file_url(c.path, true), c.url);
    EXPECT_EQ(has_app_extension(c.path), c.app);
  }
}

TEST(PanelLayer, KeyPaths) {
  panels::Layer layer;
  layer.filters = {{"CIGaussianBlur", "blur", 0}};
  layer.set_value("opacity", 0.5);
  layer.set_value("transform.scale", 0.7);
  layer.set_value("filters.blur.inputRadius", 4);
  EXPECT_EQ(layer.opacity, 0.5);
  EXPECT_EQ(layer.scale, 0.7);
  EXPECT_EQ(layer.filters[0].input_radius, 4);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(layer.set_value("filters.glow.inputRadius", 1), "no value at that key path");
  EXPECT_DEATH(layer.set_value("filters..inputRadius", 1), "no value at that key path");
}

// A view that counts the presses it gets.
class CountingView final : public panels::View {
 public:
  CountingView(Rect frame, bool first_mouse) : View(frame), first_mouse_(first_mouse) {}
  bool accepts_first_mouse(const panels::MouseEvent&) const override { return first_mouse_; }
  void mouse_down(const panels::MouseEvent&) override { ++downs; }
  int downs = 0;

 private:
  bool first_mouse_;
};

TEST(RecordingPanelHost, RoutesPressesAsAppKitWould) {
  struct Case {
    const char* name;
    bool active;
    bool first_mouse;
    bool ignores_mouse;
    bool hidden;
    int downs;
  };
  const Case cases[] = {
      {"active", true, false, false, false, 1},
      {"inactive, view takes the first click", false, true, false, false, 1},
      {"inactive, first click only activates", false, false, false, false, 0},
      {"panel ignores the mouse", true, true, true, false, 0},
      {"hidden view", true, true, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panels::RecordingPanelHost host;
    host.set_application_active(c.active);
    const auto panel = host.create({0, 0, 100, 100}, {.ignores_mouse_events = c.ignores_mouse});
    auto root = std::make_shared<panels::View>(Rect{});
    auto view = std::make_shared<CountingView>(Rect{10, 10, 20, 20}, c.first_mouse);
    view->set_hidden(c.hidden);
    root->add_subview(view);
    host.set_content_view(panel, root);
    EXPECT_EQ(view->window(), panel);
    EXPECT_EQ(root->frame(), (Rect{0, 0, 100, 100}));
    host.order_front(panel);
    host.mouse_down(panel, {15, 15});
    host.mouse_up(panel, {15, 15});
    EXPECT_EQ(view->downs, c.downs);
  }
}

TEST(PanelText, TruncatesAtTheTail) {
  const panels::Font font = panels::system_font(13, panels::FontWeight::Medium);
  const double per = panels::text_width("x", font);
  struct Case {
    const char* text;
    double width;
    const char* shown;
  };
  const Case cases[] = {
      {"Accessibility", per * 13, "Accessibility"},
      {"Accessibility", per * 12.5, "Accessibili\u2026"},
      {"\u2191  Drag", per * 4, "\u2191  \u2026"},
      {"abc", per * 0.5, "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(panels::truncate_tail(c.text, font, c.width), c.shown);
  }
}

}  // namespace
}  // namespace velloran::permission_guide
