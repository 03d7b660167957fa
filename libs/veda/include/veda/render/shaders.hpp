#pragma once
// The shaders of the renderer as the program holds them: each GLSL text beside the SPIR-V the
// build compiled from exactly that text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <gpu/records.hpp>

namespace veda::render {

// The clip maths the instance shader and the compositors share (GLSL).
extern const std::string_view CLIP_WGSL;

}  // namespace veda::render

namespace veda::render::shaders {

inline constexpr std::string_view VERTEX_ENTRY = "vs";
inline constexpr std::string_view FRAGMENT_ENTRY = "fs";

// One text and its two compiled entries, "vs" and "fs".
struct Program {
  std::string_view name;  // "uber", "voduvoze", "subpixel", "rounded corners", "straight alpha",
                          // "layer gaussian"
  std::string_view text;
  std::span<const std::uint32_t> vertex;
  std::span<const std::uint32_t> fragment;
};

// The classic instance shader: the clip maths, a newline, the body.
const Program& uber();
// The classic text with glyphs drawn from outlines and subpixel masks.
const Program& voduvoze();
// The outline text with the two-output fragment entry (dual-source blending).
const Program& subpixel();
// The classic text whose vertex entry, "vs_springs", moves records by their GPU springs.
inline constexpr std::string_view SPRINGS_ENTRY = "vs_springs";
const Program& springs();
// A module of the springs text: its entry "vs_springs", the classic "vs" (layer composites
// draw with that), and "fs".
gpu::ShaderModuleDescriptor springs_module(std::string label);
// The classic text pinned to one kind: `shader_text::Pin` (box, shadow, glyph, image) for plain
// records, and that plus 4 for any record of the kind; then the layer composite, plain and any;
// then the plain box text that draws borders too.
inline constexpr std::size_t PINNED_COUNT = 11;
inline constexpr std::size_t LAYER_PIN = 8;
inline constexpr std::size_t BOX_BORDERED_PIN = 10;
const Program& pinned(std::size_t pin);
// The window passes.
const Program& rounded_corners();
const Program& straight_alpha();
// A layer's blur passes, with MODE and ADDITIVE as specialization constants.
const Program& layer_gaussian();
// The backdrop blur's pyramid passes ("vs", "fs_down", "fs_up") and its composite ("vs", "fs").
gpu::ShaderModuleDescriptor backdrop_blur_module();
gpu::ShaderModuleDescriptor backdrop_composite_module();

// The program compiled from exactly `text`, or null when the build never saw it.
const Program* compiled(std::string_view text);

// A module of the program's two entries, labelled `label`.
gpu::ShaderModuleDescriptor module(const Program& program, std::string label);
// A module of whatever the build compiled from `text`: a text it never saw gives a module
// without units, which the device refuses under its error scopes.
gpu::ShaderModuleDescriptor module_for_text(std::string_view text, std::string label);

}  // namespace veda::render::shaders

namespace veda::render::variant {

// The subpixel text derived from an outline text; none when the text lacks the fragment entry's
// opening or the subpixel switch.
std::optional<std::string> dual_wgsl(std::string_view voduvoze_text);
// The same from the program's own outline text.
std::optional<std::string> dual_wgsl();

}  // namespace veda::render::variant
