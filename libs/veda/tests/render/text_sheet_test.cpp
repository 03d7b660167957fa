// A sheet of texts in real faces (Inter, DejaVu Sans through a private fontconfig setup),
// built through the fixture, painted by the paint build and drawn by the renderer on the
// Vulkan device with its uploads and atlas fill pass, compared with checked-in images.
#include "lavapipe.hpp"
#include "readback.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <base/testing/golden.hpp>

#include <dovu_diradi/scene.hpp>
#include <dudo_veru/model/rich_style.hpp>
#include <dudo_veru/text_edit.hpp>
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/vulkan.hpp>
#include <platform/font_finder.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>
#include <rivi_rodu/text_system.hpp>
#include <veda/el/el.hpp>
#include <veda/el/grid.hpp>
#include <veda/el/growth.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_input.hpp>
#include <veda/el/sticky.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/input/cursor.hpp>
#include <veda/render/alpha_surface.hpp>
#include <veda/render/instance.hpp>
#include <veda/render/renderer.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_staging/buffer.hpp>
#include <rizo_zozod/image_atlas.hpp>
#include <rizo_zozod/pixels.hpp>
#include <zevo_zovi/shape.hpp>

namespace {

using render_test::Lavapipe;
using render_test::lavapipe;

using veda::el::El;
using veda::render::instance::Instance;
using veda::render::instance::Kind;
using zevo_zovi::Color;

constexpr float TEXT_SCALE = 2;
constexpr std::uint32_t TEXT_W = 240, TEXT_H = 210;  // points
constexpr std::uint32_t TEXT_PX_W = TEXT_W * 2, TEXT_PX_H = TEXT_H * 2;

struct TextSheetApp {
  std::function<El()> make;
};
El text_sheet_view(TextSheetApp& s, veda::runtime::cx::CxCore&) { return s.make(); }

struct TextSheetKit : veda::testkit::Harness<TextSheetApp> {
  explicit TextSheetKit(std::function<El()> make)
      : Harness<TextSheetApp>(TextSheetApp{std::move(make)}, hooks(), TEXT_W, TEXT_H, TEXT_SCALE) {}
  static veda::runtime::driver::RuntimeHooks<TextSheetApp> hooks() {
    veda::runtime::driver::RuntimeHooks<TextSheetApp> h;
    h.view = text_sheet_view;
    return h;
  }
  void build_now() {
    auto driver = app_driver();
    core.build(*driver);
  }
};

const Color INK{0.08f, 0.09f, 0.12f, 1};

El at(El e, float x, float y, float w, float h) {
  e = std::move(e).absolute(x, y);
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  return e;
}

El line(std::string s, float x, float y, float w, veda::el::TextAlign align) {
  return at(veda::el::text(std::move(s)).color(INK).align(align), x, y, w, 16);
}

El input_field(std::string key, std::string text, std::size_t caret) {
  El f = at(El(), 8, 0, 110, 20);
  f.visual.background = {1, 1, 1, 1};
  auto spec = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
  spec->single_line = true;
  spec->edit = zevo_zovi::Boxed<dudo_veru::TextEdit>::make(std::string_view(text));
  spec->edit->set_caret(caret);
  spec->caret_color = {0.1f, 0.35f, 0.95f, 1};
  f.cold.deref_mut().input = std::move(spec);
  auto shown = veda::el::text_spec::fresh();
  shown.make_mut().text = text;
  shown.make_mut().color = INK;
  f.text = std::move(shown);
  f.style.set_padding_all(flexgrid::Dim::length(3));
  f.role = 5;
  return std::move(f).focusable(true).key(std::move(key));
}

El text_sheet() {
  El root;
  root.visual.background = {0.95f, 0.95f, 0.93f, 1};
  // Start, centre and end alignment in boxes of one width.
  root.push_child(line("Start aligned", 8, 6, 110, veda::el::TextAlign::Start));
  root.push_child(line("Centred", 8, 24, 110, veda::el::TextAlign::Center));
  root.push_child(line("End aligned", 8, 42, 110, veda::el::TextAlign::End));
  // A right-to-left line with start alignment ends at the box's right edge.
  root.push_child(line("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", 8, 60, 110,
                       veda::el::TextAlign::Start));
  // A wrapped paragraph.
  root.push_child(at(veda::el::text("A wrapped paragraph stays inside its box.")
                         .color(INK)
                         .wrap(),
                     126, 6, 106, 64));
  // A single-line field scrolled to its caret at the end, focused below.
  El field_row = at(El(), 0, 80, 120, 20);
  field_row.push_child(input_field("field", "A field longer than its box", 27));
  root.push_child(std::move(field_row));
  // An underlined word over a rounded highlight.
  El marked = veda::el::text("under highlight").color(INK);
  {
    auto& spec = marked.text.make_mut();
    rivi_rodu::layout::span::Span u;
    u.range = {0, 5};
    u.underline = std::array<float, 4>{0.85f, 0.2f, 0.1f, 1};
    spec.spans.push_back(u);
    rivi_rodu::layout::span::TextHighlight h;
    h.range = {6, 15};
    h.fill = {1, 0.85f, 0.2f, 0.6f};
    h.radius = 3;
    h.pad_x = 1;
    spec.cold.deref_mut().highlights.push_back(h);
  }
  root.push_child(at(std::move(marked), 126, 80, 106, 18));
  // A list, a quote and a code block, one paragraph each.
  El blocks = veda::el::text("First\nSecond\nThird\nQuoted words\nlet code = 1;").color(INK);
  {
    auto& spec = blocks.text.make_mut();
    spec.paragraphs = true;
    spec.cold.deref_mut().blocks = {{2, 0}, {2, 0}, {2, 0}, {3, 0}, {4, 0}};
  }
  root.push_child(at(std::move(blocks), 8, 108, 224, 96));
  return root;
}

test_golden::Image draw_text_sheet(Lavapipe& g, gpu::TextureFormat format, rivi_rodu::atlas::Atlas& atlas,
                                   const std::vector<Instance>& list, std::array<float, 4> clear,
                                   rizo_zozod::pixels::ImageAtlas* images = nullptr) {
  auto renderer = veda::render::Renderer::new_classic(g.device, format);
  if (images) renderer->upload_images(images->pages);
  gpu::TextureDescriptor td;
  td.label = "text sheet target";
  td.width = TEXT_PX_W;
  td.height = TEXT_PX_H;
  td.format = format;
  td.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC;
  auto target = g.device->create_texture(td);
  renderer->prepare_with_precision(*g.device, *g.queue, atlas, list, TEXT_PX_W, TEXT_PX_H, renderer->srgb_blend());
  auto encoder = g.device->create_command_encoder({"text sheet"});
  veda::render::AlphaSurface alpha(*g.device, format, TEXT_PX_W, TEXT_PX_H);
  renderer->draw_load(encoder, alpha.view(), gpu::LoadOp::Clear, {clear[0], clear[1], clear[2], clear[3]},
                      std::nullopt);
  alpha.draw(*encoder, target->create_view({}));
  return render_test::submit_and_read(*g.device, *g.queue, *renderer, std::move(encoder), target,
                                      TEXT_PX_W, TEXT_PX_H, "text sheet readback");
}

std::size_t text_count(const std::vector<Instance>& list, Kind k) {
  return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [&](const Instance& i) { return i.kind() == k; }));
}

TEST(TextSheet, PaintedTextsMatchTheirImages) {
  render_test::RealFaces faces;
  Lavapipe& g = lavapipe();
  const struct {
    gpu::TextureFormat format;
    const char* file;
  } targets[] = {{gpu::TextureFormat::Bgra8Unorm, "texts_bgra8unorm.png"},
                 {gpu::TextureFormat::Bgra8UnormSrgb, "texts_bgra8unorm_srgb.png"}};
  for (const auto& t : targets) {
    SCOPED_TRACE(t.file);
    // A fresh runtime for each target: its atlas pages reach a new renderer whole.
    TextSheetKit kit(text_sheet);
    kit.core.text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
    kit.step();
    kit.step();
    auto& core = kit.core;
    auto& f = core.keyboard.focus;
    f.focus.focused = true;
    f.focus.path = kit.node("field")->path;
    core.paint.encode = t.format == gpu::TextureFormat::Bgra8UnormSrgb ? 0 : 1;
    kit.build_now();
    EXPECT_GT(text_count(core.instances, Kind::Glyph), 100u);
    EXPECT_TRUE(core.paint.content.ime.present);
    if (!g.device) break;
    const auto drawn = draw_text_sheet(g, t.format, core.text->atlas, core.instances, core.clear_color());
    ASSERT_EQ(drawn.pixels.size(), std::size_t{TEXT_PX_W} * TEXT_PX_H * 4);
    render_test::expect_golden(drawn, t.file);
  }
  if (!g.device) GTEST_SKIP() << "no Vulkan device: " << g.why;
}


// A rich field over an editor with a bold word, a pill and a link: the field's text system
// gets the editor's runs, chip and link through the input synchronisation alone.
El rich_field_sheet() {
  El root;
  root.visual.background = {0.95f, 0.95f, 0.93f, 1};
  const auto edit = dudo_veru::TextEdit::from_html(
      "<p>To <span data-pill=\"Ada\">Ada</span> and <b>all</b> of <a href=\"https://docs.example\">docs</a></p>");
  zevo_zovi::tok::TextStyle style;
  style.size = 12;
  El field = veda::el::input::text_input(edit, style).color(INK).rich_style(dudo_veru::model::RichStyle{});
  field.visual.background = {1, 1, 1, 1};
  field.text.make_mut().cold.deref_mut().pill_color = Color{0.2f, 0.4f, 0.9f, 1};
  field.style.set_padding_all(flexgrid::Dim::length(3));
  root.push_child(at(std::move(field).key("rich"), 8, 8, 200, 22));
  return root;
}

TEST(TextSheet, ARichFieldShowsItsPillBoldWordAndLink) {
  render_test::RealFaces faces;
  Lavapipe& g = lavapipe();
  const struct {
    gpu::TextureFormat format;
    const char* file;
  } targets[] = {{gpu::TextureFormat::Bgra8Unorm, "rich_field_bgra8unorm.png"}};
  for (const auto& t : targets) {
    SCOPED_TRACE(t.file);
    TextSheetKit kit(rich_field_sheet);
    kit.core.text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
    kit.step();
    kit.step();
    auto& core = kit.core;
    const auto* rich = kit.node("rich");
    ASSERT_NE(rich, nullptr);
    ASSERT_TRUE(rich->text && rich->text->cold.present());
    EXPECT_EQ(rich->text->cold->pills.size(), 1u);
    EXPECT_EQ(rich->text->cold->links.size(), 1u);
    core.paint.encode = 1;
    kit.build_now();
    if (!g.device) break;
    const auto drawn = draw_text_sheet(g, t.format, core.text->atlas, core.instances, core.clear_color());
    ASSERT_EQ(drawn.pixels.size(), std::size_t{TEXT_PX_W} * TEXT_PX_H * 4);
    render_test::expect_golden(drawn, t.file);
  }
  if (!g.device) GTEST_SKIP() << "no Vulkan device: " << g.why;
}

// A field holding one line of 1.5 MiB with its caret at the end, where x passes 2^24 px and
// a float holds a place only to a few pixels: its last words and the caret show at its
// right end, and only the glyphs it shows are drawn.
std::string long_line() {
  std::string text;
  static const char* const WORDS[] = {"window ", "tile ", "workspace ", "focus ", "layout ", "column "};
  for (std::size_t i = 0; text.size() < (3u << 19); ++i) text += WORDS[i % 6];
  return text + "end";
}

TEST(TextSheet, AFieldShowsTheEndOfAVeryLongLineWithItsCaret) {
  render_test::RealFaces faces;
  Lavapipe& g = lavapipe();
  const std::string text = long_line();
  TextSheetKit kit([&] {
    El root;
    root.visual.background = {0.95f, 0.95f, 0.93f, 1};
    El row = at(El(), 0, 8, 240, 20);
    row.push_child(at(input_field("field", text, text.size()), 8, 0, 200, 20));
    root.push_child(std::move(row));
    return root;
  });
  kit.core.text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
  kit.step();
  kit.step();
  auto& core = kit.core;
  core.keyboard.focus.focus.focused = true;
  core.keyboard.focus.focus.path = kit.node("field")->path;
  core.paint.encode = 1;
  kit.build_now();
  ASSERT_TRUE(core.paint.content.ime.present);
  // The caret at the right end of the field's content box, in points.
  const float right = 8 + 200 - 3;
  const float caret = core.paint.content.ime.rect[0];
  EXPECT_GT(caret, right - 12);
  EXPECT_LE(caret, right);
  std::size_t glyphs = 0;
  float last = 0;
  for (const Instance& i : core.instances) {
    if (i.kind() != Kind::Glyph) continue;
    ++glyphs;
    last = std::max(last, (i.rect[0] + i.rect[2]) / TEXT_SCALE);
  }
  EXPECT_GT(glyphs, 10u);
  EXPECT_LT(glyphs, 200u) << "only the glyphs the field shows";
  // The last glyph, the "d" of "end", ends at the caret.
  EXPECT_GT(last, caret - 4);
  EXPECT_LT(last, caret + 2);
  if (!g.device) GTEST_SKIP() << "no Vulkan device: " << g.why;
  const auto drawn = draw_text_sheet(g, gpu::TextureFormat::Bgra8Unorm, core.text->atlas, core.instances,
                                     core.clear_color());
  render_test::expect_golden(drawn, "long_line_end_bgra8unorm.png");
}

// Three labelled rows of a growth stack, in order or with the first moved to the end.
El reorder_sheet(bool moved) {
  El stack;
  veda_layout::style::modify_cold(stack.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  stack.style.set_width(flexgrid::Dim::length(160));
  stack.style.set_flex_shrink(0);
  stack.style.set_gap(0, 4);
  const Color fills[] = {{0.85f, 0.35f, 0.3f, 1}, {0.3f, 0.65f, 0.4f, 1}, {0.3f, 0.45f, 0.85f, 1}};
  const char* names[] = {"first", "second", "third"};
  for (const int i : moved ? std::array{1, 2, 0} : std::array{0, 1, 2}) {
    El row = veda::el::text(names[i]).color({1, 1, 1, 1});
    row.visual.background = fills[i];
    row.style.set_height(flexgrid::Dim::length(24));
    row.style.set_flex_shrink(0);
    row.style.set_padding_all(flexgrid::Dim::length(4));
    stack.push_child(std::move(row).key(names[i]));
  }
  stack.cold.deref_mut().growth_stack = zevo_zovi::Rc<std::string>::make("rows");
  El root;
  root.visual.background = {0.95f, 0.95f, 0.93f, 1};
  root.push_child(at(std::move(stack).growth(veda::el::GrowthSpec{}).key("stack"), 8, 8, 160, 84));
  return root;
}

// The first row moved to the end, drawn at two frames of its glide: every row is laid out at
// its new place and shown on its way there from the old one.
TEST(TextSheet, ReorderedRowsGlideToTheirNewPlaces) {
  render_test::RealFaces faces;
  Lavapipe& g = lavapipe();
  const struct {
    int frames;  // of 50 ms after the move
    const char* file;
  } shots[] = {{1, "reorder_frame1_bgra8unorm.png"}, {2, "reorder_frame2_bgra8unorm.png"}};
  float last = -1;
  for (const auto& shot : shots) {
    SCOPED_TRACE(shot.file);
    // A fresh runtime for each frame: its atlas pages reach a new renderer whole.
    const auto moved = std::make_shared<bool>(false);
    TextSheetKit kit([moved] { return reorder_sheet(*moved); });
    kit.core.text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
    kit.step();
    kit.step_until_idle(600);
    const float before = kit.node("first")->rect[1];
    *moved = true;
    kit.core.commit.rebuild = true;
    kit.step(0);
    for (int f = 0; f < shot.frames; ++f) kit.step(0.05);
    const auto* first = kit.node("first");
    const auto offset = kit.core.scene.get_vec2(first->id, dovu_diradi::scene::prop::OFFSET);
    const float top = first->rect[1] + (offset ? offset->y : 0.0f);
    EXPECT_GT(top, std::max(before, last));  // on its way down from where it was
    EXPECT_LT(top, first->rect[1]);          // not there yet
    last = top;
    kit.core.paint.encode = 1;
    kit.build_now();
    if (!g.device) break;
    const auto drawn = draw_text_sheet(g, gpu::TextureFormat::Bgra8Unorm, kit.core.text->atlas, kit.core.instances,
                                       kit.core.clear_color());
    render_test::expect_golden(drawn, shot.file);
  }
  if (!g.device) GTEST_SKIP() << "no Vulkan device: " << g.why;
}

// Two sections in a 120 pt scroll area, each a 24 pt top-sticky header over six 20 pt rows.
constexpr float STICKY_HEADER = 24, STICKY_ROW = 20;
El sticky_sheet_faded(bool fade_below) {
  El area;
  area.set_scroll(0);
  veda_layout::style::modify_cold(area.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  area.visual.background = {1, 1, 1, 1};
  for (const char* name : {"A", "B"}) {
    El section;
    veda_layout::style::modify_cold(section.style,
                                    [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    section.style.set_width(flexgrid::Dim::length(160));
    section.style.set_flex_shrink(0);
    El header = veda::el::text(std::string("Section ") + name).color({1, 1, 1, 1});
    header.visual.background = {0.2f, 0.3f, 0.55f, 1};
    header.style.set_height(flexgrid::Dim::length(STICKY_HEADER));
    header.style.set_flex_shrink(0);
    header.style.set_padding_all(flexgrid::Dim::length(4));
    // What scrolls under the stuck header is cut at its bottom, so the header stays in sight.
    veda::el::sticky::Sticky spec{0, 0, false};
    spec.fade_below = fade_below;
    section.push_child(std::move(header).sticky(spec).key(std::string("header") + name));
    for (int i = 1; i <= 6; ++i) {
      El row = veda::el::text(std::string("Row ") + name + std::to_string(i)).color(INK);
      row.visual.background = i % 2 ? Color{0.93f, 0.9f, 0.82f, 1} : Color{0.85f, 0.9f, 0.85f, 1};
      row.style.set_height(flexgrid::Dim::length(STICKY_ROW));
      row.style.set_flex_shrink(0);
      row.style.set_padding_all(flexgrid::Dim::length(3));
      section.push_child(std::move(row).key(std::string("row") + name + std::to_string(i)));
    }
    area.push_child(std::move(section).key(std::string("section") + name));
  }
  El root;
  root.visual.background = {0.95f, 0.95f, 0.93f, 1};
  root.push_child(at(std::move(area).scroll_edge_fade(6).key("area"), 8, 8, 160, 120));
  return root;
}

El sticky_sheet() { return sticky_sheet_faded(true); }

// Lays the sheet out in Inter and scrolls its area down three rows, until it rests.
veda::runtime::scroll::ScrollState& scroll_three_rows(TextSheetKit& kit) {
  kit.core.text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
  kit.step();
  kit.step();
  auto& state = kit.core.scroll.states[kit.node("area")->id];
  state.offset_y = 3 * STICKY_ROW;
  state.land(false);
  kit.step();
  kit.step_until_idle(600);
  return state;
}

// Scrolled down three rows, the first section's header stays at the area's top with the
// fourth row right under it; the rows it covers are cut at its bottom.
TEST(TextSheet, AStickyHeaderStaysAtTheTopAfterThreeRows) {
  render_test::RealFaces faces;
  Lavapipe& g = lavapipe();
  TextSheetKit kit(sticky_sheet);
  auto& state = scroll_three_rows(kit);
  auto& core = kit.core;
  const auto index = [&](const char* key) { return static_cast<std::size_t>(kit.node(key) - core.tree.nodes.data()); };
  EXPECT_EQ(state.offset_y, 3 * STICKY_ROW);
  EXPECT_EQ(core.paint.tables.stuck[index("headerA")], 3 * STICKY_ROW);
  EXPECT_NEAR(core.paint.drawn[index("headerA")].y, 8, 0.01f);
  EXPECT_NEAR(core.paint.drawn[index("rowA4")].y, 8 + STICKY_HEADER, 0.01f);
  EXPECT_NEAR(core.paint.drawn[index("headerB")].y, 8 + STICKY_HEADER + 6 * STICKY_ROW - 3 * STICKY_ROW, 0.01f);
  core.paint.encode = 1;
  kit.build_now();
  if (!g.device) GTEST_SKIP() << "no Vulkan device: " << g.why;
  const auto drawn = draw_text_sheet(g, gpu::TextureFormat::Bgra8Unorm, core.text->atlas, core.instances,
                                     core.clear_color());
  render_test::expect_golden(drawn, "sticky_header_bgra8unorm.png");
}

// Without a fade below it, the stuck header still paints over the rows that scroll under it.
TEST(TextSheet, AStuckHeaderWithoutAFadeStaysOverTheRowsUnderIt) {
  render_test::RealFaces faces;
  Lavapipe& g = lavapipe();
  TextSheetKit kit([] { return sticky_sheet_faded(false); });
  (void)scroll_three_rows(kit);
  auto& core = kit.core;
  const auto index = [&](const char* key) { return static_cast<std::size_t>(kit.node(key) - core.tree.nodes.data()); };
  EXPECT_EQ(core.paint.tables.stuck[index("headerA")], 3 * STICKY_ROW);
  // The third row lies under the stuck header; the header comes after it in paint order.
  const auto& order = core.paint.order;
  const auto at = [&](const char* key) { return std::find(order.begin(), order.end(), index(key)) - order.begin(); };
  ASSERT_EQ(order.size(), core.tree.nodes.size());
  EXPECT_GT(at("headerA"), at("rowA3"));
  EXPECT_LT(at("headerA"), at("headerB"));
  core.paint.encode = 1;
  kit.build_now();
  if (!g.device) GTEST_SKIP() << "no Vulkan device: " << g.why;
  const auto drawn = draw_text_sheet(g, gpu::TextureFormat::Bgra8Unorm, core.text->atlas, core.instances,
                                     core.clear_color());
  // At (150, 26) points: the header's blue, not the third row's light sand.
  const std::size_t px = (26 * 2 * static_cast<std::size_t>(drawn.width) + 150 * 2) * drawn.channels;
  const int sum = drawn.pixels[px] + drawn.pixels[px + 1] + drawn.pixels[px + 2];
  EXPECT_LT(sum, 600);
  render_test::expect_golden(drawn, "sticky_header_unfaded_bgra8unorm.png");
}

// A field composing "xyz" after "ab ", its second clause the one being converted.
El composing_field(std::string key) {
  El f = input_field(std::move(key), "ab xyz", 3);
  auto& edit = *f.cold.deref_mut().input->edit;
  dudo_veru::ime::Composition c;
  c.text = dudo_veru::Wiped(std::string_view("xyz"));
  c.clauses = {{{0, 1}, false}, {{1, 3}, true}};
  edit.composition = std::move(c);
  return f;
}

El content_sheet() {
  El root;
  root.visual.background = {0.95f, 0.95f, 0.93f, 1};
  El composing_row = at(El(), 0, 6, 120, 20);
  composing_row.push_child(composing_field("composing"));
  root.push_child(std::move(composing_row));
  El spelling_row = at(El(), 0, 32, 120, 20);
  spelling_row.push_child(input_field("spelling", "teh cat sat", 0));
  root.push_child(std::move(spelling_row));
  // A pill with no colour of its own.
  El pill = veda::el::text("a pill chip here").color(INK);
  {
    rivi_rodu::layout::span::PillChip chip;
    chip.range = {2, 11};
    pill.text.make_mut().cold.deref_mut().pills.push_back(chip);
  }
  root.push_child(at(std::move(pill), 8, 58, 112, 18));
  // A grid with bands under some columns of each row.
  auto spec = std::make_shared<veda::el::text_spec::TextSpec>();
  spec->color = INK;
  spec->style.size = 11;
  veda::el::grid::Grid g;
  g.columns = 13;
  g.cell_width = 8;
  g.row_height = 16;
  const char* texts[] = {"key   action", "cmd-1 first", "cmd-2 second"};
  for (int r = 0; r < 3; ++r) {
    veda::el::grid::GridRow row;
    row.text = texts[r];
    row.spec = spec;
    row.bands.push_back({{0.2f, 0.45f, 0.9f, 0.25f}, 0, 5});
    if (r == 0) row.bands.push_back({{0.9f, 0.6f, 0.1f, 0.35f}, 6, 13});
    g.rows.push_back(std::move(row));
  }
  El grid = at(El(), 126, 6, 104, 48);
  grid.visual.cold.deref_mut().grid = std::make_shared<const veda::el::grid::Grid>(std::move(g));
  root.push_child(std::move(grid));
  // An image, a filled and stroked shape.
  const auto px = rizo_zozod::pixels::Pixels::make();
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      rgba.push_back(static_cast<std::uint8_t>(x * 32));
      rgba.push_back(static_cast<std::uint8_t>(y * 32));
      rgba.push_back(160);
      rgba.push_back(255);
    }
  px.set(8, 8, std::move(rgba));
  root.push_child(at(El().pixels(px), 8, 84, 32, 32));
  auto shape = zevo_zovi::shape::Shape{}
                   .fill({{0, 24}, {12, 0}, {24, 24}}, {0.1f, 0.6f, 0.3f, 1})
                   .line({0, 28}, {24, 28}, true, {0.8f, 0.2f, 0.2f, 1}, 2);
  root.push_child(at(El().shape(std::move(shape)), 50, 84, 24, 30));
  return root;
}

TEST(TextSheet, EditingOverlaysPillsGridsAndPicturesMatchTheirImages) {
  render_test::RealFaces faces;
  Lavapipe& g = lavapipe();
  const struct {
    gpu::TextureFormat format;
    const char* file;
  } targets[] = {{gpu::TextureFormat::Bgra8Unorm, "content_bgra8unorm.png"},
                 {gpu::TextureFormat::Bgra8UnormSrgb, "content_bgra8unorm_srgb.png"}};
  for (const auto& t : targets) {
    SCOPED_TRACE(t.file);
    TextSheetKit kit(content_sheet);
    kit.core.text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
    kit.step();
    kit.step();
    auto& core = kit.core;
    auto& f = core.keyboard.focus;
    f.focus.focused = true;
    f.focus.path = kit.node("composing")->path;
    core.paint.content.misspelled[kit.node("spelling")->path] = {{0, 3}};
    core.paint.encode = t.format == gpu::TextureFormat::Bgra8UnormSrgb ? 0 : 1;
    kit.build_now();
    EXPECT_GT(text_count(core.instances, Kind::Glyph), 40u);
    EXPECT_EQ(text_count(core.instances, Kind::Image), 1u);
    if (!g.device) break;
    const auto drawn = draw_text_sheet(g, t.format, core.text->atlas, core.instances, core.clear_color(), core.images.get());
    ASSERT_EQ(drawn.pixels.size(), std::size_t{TEXT_PX_W} * TEXT_PX_H * 4);
    render_test::expect_golden(drawn, t.file);
  }
  if (!g.device) GTEST_SKIP() << "no Vulkan device: " << g.why;
}

// A justified paragraph beside a plain wrapped one, a line of colour emoji, and a grid whose
// second row holds an emoji.
El justified_sheet() {
  El root;
  root.visual.background = {0.95f, 0.95f, 0.93f, 1};
  const std::string words = "Justified lines spread their words over the whole width, all but the last line.";
  root.push_child(at(veda::el::text(words).color(INK).justify(), 8, 6, 108, 90));
  root.push_child(at(veda::el::text(words).color(INK).wrap(), 126, 6, 108, 90));
  root.push_child(line("Emoji \xF0\x9F\x98\x80 \xF0\x9F\x8E\x89 \xE2\x9C\x85 done", 8, 104, 224,
                       veda::el::TextAlign::Start));
  auto spec = std::make_shared<veda::el::text_spec::TextSpec>();
  spec->color = INK;
  spec->style.size = 11;
  veda::el::grid::Grid g;
  g.columns = 12;
  g.cell_width = 8;
  g.row_height = 16;
  for (const char* text : {"plain row", "emoji \xF0\x9F\x98\x80 row"}) {
    veda::el::grid::GridRow row;
    row.text = text;
    row.spec = spec;
    g.rows.push_back(std::move(row));
  }
  El grid = at(El(), 8, 128, 104, 32).key("grid");
  grid.visual.cold.deref_mut().grid = std::make_shared<const veda::el::grid::Grid>(std::move(g));
  root.push_child(std::move(grid));
  return root;
}

TEST(TextSheet, AJustifiedParagraphAndColourEmojiMatchTheirImages) {
  render_test::RealFaces faces({FONT_INTER_REGULAR, FONT_DEJAVU_SANS, FONT_NOTO_EMOJI});
  Lavapipe& g = lavapipe();
  const struct {
    gpu::TextureFormat format;
    const char* file;
  } targets[] = {{gpu::TextureFormat::Bgra8Unorm, "justified_bgra8unorm.png"},
                 {gpu::TextureFormat::Bgra8UnormSrgb, "justified_bgra8unorm_srgb.png"}};
  for (const auto& t : targets) {
    SCOPED_TRACE(t.file);
    TextSheetKit kit(justified_sheet);
    kit.core.text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
    kit.step();
    kit.step();
    auto& core = kit.core;
    core.paint.encode = t.format == gpu::TextureFormat::Bgra8UnormSrgb ? 0 : 1;
    kit.build_now();
    // Three emoji in the line and one in the grid, each an image.
    EXPECT_EQ(text_count(core.instances, Kind::Image), 4u);
    // A row drawn with an emoji image is never kept for replay; the plain row is.
    const auto* grid = kit.node("grid");
    ASSERT_TRUE(grid && grid->visual.cold.present() && grid->visual.cold->grid);
    const auto& rows = grid->visual.cold->grid->rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].drawn.borrow().value);
    EXPECT_FALSE(rows[1].drawn.borrow().value);
    if (!g.device) break;
    const auto drawn = draw_text_sheet(g, t.format, core.text->atlas, core.instances, core.clear_color(), core.images.get());
    ASSERT_EQ(drawn.pixels.size(), std::size_t{TEXT_PX_W} * TEXT_PX_H * 4);
    render_test::expect_golden(drawn, t.file);
  }
  if (!g.device) GTEST_SKIP() << "no Vulkan device: " << g.why;
}

// Three lines with one link each: at rest, under the pointer (recoloured, filled and
// underlined) and focused with the ring showing (its ring in the link's text colour).
El link_line(std::string key, float y) {
  El e = veda::el::text("Read the guide first").color(INK);
  rivi_rodu::layout::span::Link link;
  link.id = "guide";
  link.range = {9, 14};
  rivi_rodu::layout::span::LinkPaint hover;
  hover.color = std::array<float, 4>{0.05f, 0.3f, 0.85f, 1};
  hover.fill = std::array<float, 4>{0.2f, 0.45f, 0.95f, 0.18f};
  hover.underline = std::array<float, 4>{0.05f, 0.3f, 0.85f, 1};
  link.hover = hover;
  auto& spec = e.text.make_mut();
  rivi_rodu::layout::span::Span tint;
  tint.range = {9, 14};
  tint.color = std::array<float, 4>{0.1f, 0.35f, 0.75f, 1};
  spec.spans.push_back(tint);
  spec.cold.deref_mut().links.push_back(link);
  return at(std::move(e), 8, y, 160, 18).key(std::move(key));
}

El link_sheet() {
  El root;
  root.visual.background = {0.95f, 0.95f, 0.93f, 1};
  root.push_child(link_line("rest", 8));
  root.push_child(link_line("hovered", 34));
  root.push_child(link_line("focused", 60));
  return root;
}

TEST(TextSheet, LinksShowTheirHoverAndFocusLooksAsTheirImages) {
  render_test::RealFaces faces;
  Lavapipe& g = lavapipe();
  const struct {
    gpu::TextureFormat format;
    const char* file;
  } targets[] = {{gpu::TextureFormat::Bgra8Unorm, "links_bgra8unorm.png"},
                 {gpu::TextureFormat::Bgra8UnormSrgb, "links_bgra8unorm_srgb.png"}};
  for (const auto& t : targets) {
    SCOPED_TRACE(t.file);
    TextSheetKit kit(link_sheet);
    kit.core.text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
    kit.step();
    kit.step();
    auto& core = kit.core;
    const auto* hovered = kit.node("hovered");
    const auto hi = static_cast<std::size_t>(hovered - core.tree.nodes.data());
    const auto boxes = core.link_boxes(hi, hovered->rect);
    ASSERT_EQ(boxes.size(), 1u);
    core.pointer.pointer = std::array<float, 2>{(boxes[0].second[0] + boxes[0].second[2]) / 2,
                                                (boxes[0].second[1] + boxes[0].second[3]) / 2};
    core.pointer.hovered = hovered->path;
    // The window asks for the pointing hand over the hovered link.
    EXPECT_EQ(core.cursor(), veda::input::cursor::Cursor{veda::input::cursor::Named::Pointer});
    auto& f = core.keyboard.focus;
    f.focus.focused = true;
    f.focus.path = kit.node("focused")->path;
    f.keyboard_visible = true;
    core.text_input.focused_link = 0;
    core.paint.encode = t.format == gpu::TextureFormat::Bgra8UnormSrgb ? 0 : 1;
    kit.build_now();
    EXPECT_GT(text_count(core.instances, Kind::Glyph), 40u);
    if (!g.device) break;
    const auto drawn = draw_text_sheet(g, t.format, core.text->atlas, core.instances, core.clear_color());
    ASSERT_EQ(drawn.pixels.size(), std::size_t{TEXT_PX_W} * TEXT_PX_H * 4);
    render_test::expect_golden(drawn, t.file);
  }
  if (!g.device) GTEST_SKIP() << "no Vulkan device: " << g.why;
}

}  // namespace
