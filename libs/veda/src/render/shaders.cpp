#include <veda/render/shaders.hpp>

#include <veda/render/shader_text.hpp>

#include "veda_shader_programs_shaders.hpp"

namespace veda::render {

namespace {
#include "texts.inc"
}  // namespace

const std::string_view CLIP_WGSL = CLIP_TEXT;

}  // namespace veda::render

namespace veda::render::shaders {

namespace {

std::span<const std::uint32_t> shader_words_of(std::string_view file) {
  const auto* s = veda_shader_programs_shaders::find(file);
  return s ? s->words : std::span<const std::uint32_t>{};
}

Program make_shader_program(std::string_view name, std::string_view text, std::string_view stem) {
  const std::string vert = std::string(stem) + ".vert";
  const std::string frag = std::string(stem) + ".frag";
  return {name, text, shader_words_of(vert), shader_words_of(frag)};
}

std::string_view shader_glsl_of(std::string_view file) {
  const auto* s = veda_shader_programs_shaders::find(file);
  return s ? s->glsl : std::string_view{};
}

}  // namespace

const Program& uber() {
  static const Program p = make_shader_program("uber", UBER_TEXT, "uber");
  return p;
}

const Program& voduvoze() {
  static const Program p = make_shader_program("voduvoze", VODUVOZE_TEXT, "voduvoze");
  return p;
}

const Program& subpixel() {
  static const Program p = make_shader_program("subpixel", SUBPIXEL_TEXT, "subpixel");
  return p;
}

const Program& springs() {
  static const Program p{"springs", SPRINGS_TEXT, shader_words_of("uber_springs.vert"),
                         shader_words_of("uber_springs.frag")};
  return p;
}

gpu::ShaderModuleDescriptor springs_module(std::string label) {
  gpu::ShaderModuleDescriptor d;
  d.label = std::move(label);
  d.units.push_back({gpu::ShaderStage::Vertex, std::string(SPRINGS_ENTRY), springs().vertex, springs().text});
  d.units.push_back({gpu::ShaderStage::Vertex, std::string(VERTEX_ENTRY), uber().vertex, uber().text});
  d.units.push_back({gpu::ShaderStage::Fragment, std::string(FRAGMENT_ENTRY), springs().fragment, springs().text});
  return d;
}

const Program& pinned(std::size_t pin) {
  static const Program programs[] = {
      make_shader_program("pinned box", PINNED_BOX_TEXT, "pinned_box"),
      make_shader_program("pinned shadow", PINNED_SHADOW_TEXT, "pinned_shadow"),
      make_shader_program("pinned glyph", PINNED_GLYPH_TEXT, "pinned_glyph"),
      make_shader_program("pinned image", PINNED_IMAGE_TEXT, "pinned_image"),
      make_shader_program("pinned box, any", PINNED_BOX_FULL_TEXT, "pinned_box_full"),
      make_shader_program("pinned shadow, any", PINNED_SHADOW_FULL_TEXT, "pinned_shadow_full"),
      make_shader_program("pinned glyph, any", PINNED_GLYPH_FULL_TEXT, "pinned_glyph_full"),
      make_shader_program("pinned image, any", PINNED_IMAGE_FULL_TEXT, "pinned_image_full"),
      make_shader_program("pinned layer", PINNED_LAYER_TEXT, "pinned_layer"),
      make_shader_program("pinned layer, any", PINNED_LAYER_FULL_TEXT, "pinned_layer_full"),
      make_shader_program("pinned box, bordered", PINNED_BOX_BORDERED_TEXT, "pinned_box_bordered"),
  };
  return programs[pin < std::size(programs) ? pin : 0];
}

// The window passes are one file per stage; the program's text is the two joined.
const Program& rounded_corners() {
  static const std::string text = std::string(shader_glsl_of("corners.vert")) + std::string(shader_glsl_of("corners.frag"));
  static const Program p = make_shader_program("rounded corners", text, "corners");
  return p;
}

const Program& straight_alpha() {
  static const std::string text =
      std::string(shader_glsl_of("straight_alpha.vert")) + std::string(shader_glsl_of("straight_alpha.frag"));
  static const Program p = make_shader_program("straight alpha", text, "straight_alpha");
  return p;
}

const Program& layer_gaussian() {
  static const std::string text =
      std::string(shader_glsl_of("layer_gaussian.vert")) + std::string(shader_glsl_of("layer_gaussian.frag"));
  static const Program p = make_shader_program("layer gaussian", text, "layer_gaussian");
  return p;
}

namespace {

gpu::ShaderUnit unit_of(gpu::ShaderStage stage, std::string_view file, std::string entry) {
  return {stage, std::move(entry), shader_words_of(file), shader_glsl_of(file)};
}

}  // namespace

gpu::ShaderModuleDescriptor backdrop_blur_module() {
  gpu::ShaderModuleDescriptor d;
  d.label = "backdrop blur";
  d.units.push_back(unit_of(gpu::ShaderStage::Vertex, "backdrop_blur.vert", "vs"));
  d.units.push_back(unit_of(gpu::ShaderStage::Fragment, "backdrop_down.frag", "fs_down"));
  d.units.push_back(unit_of(gpu::ShaderStage::Fragment, "backdrop_up.frag", "fs_up"));
  return d;
}

gpu::ShaderModuleDescriptor backdrop_composite_module() {
  gpu::ShaderModuleDescriptor d;
  d.label = "backdrop blur composite";
  d.units.push_back(unit_of(gpu::ShaderStage::Vertex, "backdrop_composite.vert", "vs"));
  d.units.push_back(unit_of(gpu::ShaderStage::Fragment, "backdrop_composite.frag", "fs"));
  return d;
}

const Program* compiled(std::string_view text) {
  for (const Program* p : {&uber(), &voduvoze(), &subpixel(), &rounded_corners(), &straight_alpha()})
    if (p->text == text) return p;
  for (std::size_t i = 0; i < PINNED_COUNT; ++i)
    if (pinned(i).text == text) return &pinned(i);
  return nullptr;
}

gpu::ShaderModuleDescriptor module(const Program& program, std::string label) {
  gpu::ShaderModuleDescriptor d;
  d.label = std::move(label);
  d.units.push_back({gpu::ShaderStage::Vertex, std::string(VERTEX_ENTRY), program.vertex, program.text});
  d.units.push_back({gpu::ShaderStage::Fragment, std::string(FRAGMENT_ENTRY), program.fragment, program.text});
  return d;
}

gpu::ShaderModuleDescriptor module_for_text(std::string_view text, std::string label) {
  if (const Program* p = compiled(text)) return module(*p, std::move(label));
  gpu::ShaderModuleDescriptor d;
  d.label = std::move(label);
  return d;
}

}  // namespace veda::render::shaders

namespace veda::render::variant {

std::optional<std::string> dual_wgsl(std::string_view voduvoze_text) {
  return shader_text::dual(voduvoze_text, DUAL_FS_TEXT);
}

std::optional<std::string> dual_wgsl() { return dual_wgsl(shaders::voduvoze().text); }

}  // namespace veda::render::variant
