#pragma once
// How the instance shader's texts are put together from their pieces: by the compose tool at
// build time and by the variants at run time, with the same functions.
#include <optional>
#include <string>
#include <string_view>

namespace veda::render::shader_text {

inline constexpr std::string_view VERSION_LINE = "#version 450\n";
// The fragment entry's opening in the instance shader, and what it becomes when the entry turns
// into a plain function under the two-output entry of subpixel text.
inline constexpr std::string_view FS_ENTRY =
    "layout(location = 0) out vec4 fs_out;\nvec4 fs_premul();\nvoid main() { fs_out = fs_premul(); }\n"
    "vec4 fs_premul() {";
inline constexpr std::string_view FS_PREMUL = "vec4 fs_premul() {";
inline constexpr std::string_view SUBPIXEL_OFF = "const bool OUTLINE_SUBPIXEL = false;";
inline constexpr std::string_view SUBPIXEL_ON = "const bool OUTLINE_SUBPIXEL = true;";
// The glyph branch of the classic text and of the outline-glyph text.
inline constexpr std::string_view ATLAS_GLYPH =
    "float glyph_coverage(vec2 screen) { return atlas_coverage(screen); }";
inline constexpr std::string_view OUTLINE_GLYPH =
    "float voduvoze_coverage(vec2 screen);\n"
    "float glyph_coverage(vec2 screen) { return voduvoze_coverage(screen); }";
// The kind switch of the classic text, and the switch that leaves its records plain (no border,
// no continuous corner, a clip without offsets, stops or rounding).
inline constexpr std::string_view PINNED_NONE = "const float PINNED_KIND = -1.0;";
inline constexpr std::string_view PLAIN_OFF = "const bool PINNED_PLAIN = false;";
inline constexpr std::string_view PLAIN_ON = "const bool PINNED_PLAIN = true;";
// The switch that lets the plain box text draw a border as well.
inline constexpr std::string_view BORDERED_OFF = "const bool PINNED_BORDERED = false;";
inline constexpr std::string_view BORDERED_ON = "const bool PINNED_BORDERED = true;";

// The classic text's vertex inputs and entry, and what they become under GPU springs: the
// inputs are read into variables the springs entry may move before the classic one runs.
inline constexpr std::string_view VS_INPUTS =
    "layout(location = 0) in vec4 rect;\n"
    "layout(location = 1) in vec4 radii;\n"
    "layout(location = 2) in vec4 fill;\n"
    "layout(location = 3) in vec4 border;\n"
    "layout(location = 4) in vec4 params;\n"
    "layout(location = 5) in vec4 uv;\n"
    "layout(location = 6) in vec4 clip;\n"
    "layout(location = 7) in uvec4 fade;\n";
inline constexpr std::string_view SPRING_INPUTS =
    "layout(location = 0) in vec4 in_rect;\n"
    "layout(location = 1) in vec4 in_radii;\n"
    "layout(location = 2) in vec4 in_fill;\n"
    "layout(location = 3) in vec4 in_border;\n"
    "layout(location = 4) in vec4 in_params;\n"
    "layout(location = 5) in vec4 in_uv;\n"
    "layout(location = 6) in vec4 in_clip;\n"
    "layout(location = 7) in uvec4 in_fade;\n"
    "vec4 rect, radii, fill, border, params, uv, clip;\n"
    "uvec4 fade;\n";
inline constexpr std::string_view VS_MAIN = "void main() { base_vs(); }";
inline constexpr std::string_view SPRINGS_MAIN = "void spring_vs();\nvoid main() { spring_vs(); }";

enum class Stage { Vertex, Fragment };

// The instance kinds a text can be pinned to: the compiler keeps only that kind's code. `Layer`
// is the composite of a layer's texture, which runs of records never draw with.
enum class Pin { Box, Shadow, Glyph, Image, Layer };
inline constexpr Pin PINS[] = {Pin::Box, Pin::Shadow, Pin::Glyph, Pin::Image};
// "box", "shadow", "glyph", "image", "layer".
std::string_view pin_name(Pin pin);

// `text` with the first occurrence of `from` replaced, or none when it has none.
std::optional<std::string> replace_first(std::string_view text, std::string_view from, std::string_view to);
// The version line, the clip maths, a newline, then the body.
std::string uber(std::string_view clip, std::string_view body);
// The classic text with the outline glyph branch, followed by the outline code.
std::optional<std::string> voduvoze(std::string_view uber_text, std::string_view outline);
// The subpixel text: the entry made a plain function, subpixel outlines on, then a newline and
// the two-output entry; none when either piece to replace is missing.
std::optional<std::string> dual(std::string_view voduvoze_text, std::string_view dual_fs);
// The classic text whose vertex entry moves each record by its GPU spring first, followed by
// the springs code; none when the text lacks the vertex inputs or entry.
std::optional<std::string> springs(std::string_view uber_text, std::string_view springs_code);
// The classic text pinned to one kind, for plain records only or for any; none when it lacks a
// switch.
std::optional<std::string> pinned(std::string_view uber_text, Pin pin, bool plain);
// The plain box text that also draws borders: a bordered box with circular corners and a plain
// clip costs a software rasterizer a fraction of the text for any box.
std::optional<std::string> bordered_box(std::string_view uber_text);
// What the compiler is given for one stage of a text: the text with the stage's name defined
// after its version line (line numbers kept).
std::string stage_file(std::string_view text, Stage stage);

}  // namespace veda::render::shader_text
