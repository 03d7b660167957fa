#include <veda/render/shader_text.hpp>
#include <veda/render/shaders.hpp>

#include <gtest/gtest.h>

namespace {

namespace shaders = veda::render::shaders;
namespace text = veda::render::shader_text;

TEST(ShaderTexts, ComposedAsTheProgramHoldsThem) {
  const auto& uber = shaders::uber();
  EXPECT_TRUE(uber.text.starts_with(std::string(text::VERSION_LINE) + std::string(veda::render::CLIP_WGSL) + "\n"));
  EXPECT_EQ(shaders::voduvoze().text, *text::voduvoze(uber.text, shaders::voduvoze().text.substr(
                                                                     shaders::voduvoze().text.find("// Glyphs drawn"))));
  const auto dual = veda::render::variant::dual_wgsl();
  ASSERT_TRUE(dual.has_value());
  EXPECT_EQ(*dual, shaders::subpixel().text);
  EXPECT_NE(dual->find(text::SUBPIXEL_ON), std::string::npos);
  EXPECT_EQ(dual->find(text::SUBPIXEL_OFF), std::string::npos);
  EXPECT_EQ(dual->find("void main() { fs_out = fs_premul(); }"), std::string::npos);
  EXPECT_TRUE(dual->starts_with(text::VERSION_LINE));
  for (const auto* p : {&shaders::uber(), &shaders::voduvoze(), &shaders::subpixel(), &shaders::rounded_corners(),
                        &shaders::straight_alpha()}) {
    SCOPED_TRACE(p->name);
    EXPECT_FALSE(p->vertex.empty());
    EXPECT_FALSE(p->fragment.empty());
    EXPECT_EQ(p->vertex[0], 0x07230203u);
    EXPECT_EQ(shaders::compiled(p->text), p);
  }
}

TEST(ShaderTexts, DualNeedsBothPiecesAndReplacesTheFirstOnly) {
  const std::string voduvoze(shaders::voduvoze().text);
  const std::string entry(text::FS_ENTRY);
  std::string other_signature = voduvoze;
  other_signature.replace(other_signature.find(entry), entry.size(), "vec4 fs_other() {");
  std::string no_switch = voduvoze;
  no_switch.replace(no_switch.find(text::SUBPIXEL_OFF), text::SUBPIXEL_OFF.size(), "");
  EXPECT_FALSE(veda::render::variant::dual_wgsl(other_signature).has_value());
  EXPECT_FALSE(veda::render::variant::dual_wgsl(no_switch).has_value());

  const std::string twice = std::string(text::FS_ENTRY) + "\n" + std::string(text::SUBPIXEL_OFF) + "\n" +
                            std::string(text::FS_ENTRY) + "\n" + std::string(text::SUBPIXEL_OFF);
  const auto once = text::dual(twice, "TAIL");
  ASSERT_TRUE(once.has_value());
  EXPECT_EQ(*once, std::string(text::FS_PREMUL) + "\n" + std::string(text::SUBPIXEL_ON) + "\n" +
                       std::string(text::FS_ENTRY) + "\n" + std::string(text::SUBPIXEL_OFF) + "\nTAIL");
}

TEST(ShaderTexts, PinnedTextsFixTheirKindAndPlainRecords) {
  const std::string_view uber = shaders::uber().text;
  struct Case {
    text::Pin pin;
    const char* kind;
    std::size_t plain_index, any_index;  // of shaders::pinned
  };
  const Case cases[] = {{text::Pin::Box, "0.0", 0, 4},    {text::Pin::Shadow, "1.0", 1, 5},
                        {text::Pin::Glyph, "2.0", 2, 6},  {text::Pin::Image, "7.0", 3, 7},
                        {text::Pin::Layer, "8.0", shaders::LAYER_PIN, shaders::LAYER_PIN + 1}};
  for (const bool plain : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(text::pin_name(c.pin)) + (plain ? " plain" : " any"));
      const auto pinned = text::pinned(uber, c.pin, plain);
      ASSERT_TRUE(pinned.has_value());
      const auto& program = shaders::pinned(plain ? c.plain_index : c.any_index);
      EXPECT_EQ(*pinned, program.text);
      EXPECT_NE(pinned->find(std::string("const float PINNED_KIND = ") + c.kind + ";"), std::string::npos);
      EXPECT_EQ(pinned->find(text::PINNED_NONE), std::string::npos);
      EXPECT_EQ(pinned->find(text::PLAIN_ON) != std::string::npos, plain);
      EXPECT_EQ(shaders::compiled(*pinned), &program);
    }
  }
  const auto bordered = text::bordered_box(uber);
  ASSERT_TRUE(bordered.has_value());
  EXPECT_EQ(*bordered, shaders::pinned(shaders::BOX_BORDERED_PIN).text);
  EXPECT_NE(bordered->find(text::PLAIN_ON), std::string::npos);
  EXPECT_NE(bordered->find(text::BORDERED_ON), std::string::npos);
  EXPECT_NE(bordered->find("const float PINNED_KIND = 0.0;"), std::string::npos);
  EXPECT_EQ(shaders::compiled(*bordered), &shaders::pinned(shaders::BOX_BORDERED_PIN));
  std::string no_switch(uber);
  no_switch.replace(no_switch.find(text::PLAIN_OFF), text::PLAIN_OFF.size(), "");
  EXPECT_FALSE(text::pinned(no_switch, text::Pin::Box, true).has_value());
  std::string no_border_switch(uber);
  no_border_switch.replace(no_border_switch.find(text::BORDERED_OFF), text::BORDERED_OFF.size(), "");
  EXPECT_FALSE(text::bordered_box(no_border_switch).has_value());
}

TEST(ShaderTexts, OnlyTextsTheBuildCompiledHaveSpirv) {
  std::string edited(shaders::uber().text);
  edited += "\n";
  EXPECT_EQ(shaders::compiled(edited), nullptr);
  const auto d = shaders::module_for_text(edited, "uber");
  EXPECT_TRUE(d.units.empty());
  const auto good = shaders::module_for_text(shaders::uber().text, "uber");
  ASSERT_EQ(good.units.size(), 2u);
  EXPECT_EQ(good.units[0].entry, "vs");
  EXPECT_EQ(good.units[1].entry, "fs");
}

TEST(ShaderTexts, StageFilesKeepLineNumbers) {
  const auto v = text::stage_file("#version 450\nfloat x;\n", text::Stage::Vertex);
  EXPECT_EQ(v, "#version 450\n#define VEDA_STAGE_VERTEX 1\n#line 2\nfloat x;\n");
  const auto f = text::stage_file("float x;\n", text::Stage::Fragment);
  EXPECT_EQ(f, "#version 450\n#define VEDA_STAGE_FRAGMENT 1\n#line 1\nfloat x;\n");
}

}  // namespace
