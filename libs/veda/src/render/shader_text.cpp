#include <veda/render/shader_text.hpp>

namespace veda::render::shader_text {

std::optional<std::string> replace_first(std::string_view text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(text.size() - from.size() + to.size());
  out.append(text.substr(0, at)).append(to).append(text.substr(at + from.size()));
  return out;
}

std::string uber(std::string_view clip, std::string_view body) {
  std::string out(VERSION_LINE);
  out.append(clip).append("\n").append(body);
  return out;
}

std::optional<std::string> voduvoze(std::string_view uber_text, std::string_view outline) {
  auto out = replace_first(uber_text, ATLAS_GLYPH, OUTLINE_GLYPH);
  if (!out) return std::nullopt;
  out->append(outline);
  return out;
}

std::optional<std::string> dual(std::string_view voduvoze_text, std::string_view dual_fs) {
  if (voduvoze_text.find(FS_ENTRY) == std::string_view::npos ||
      voduvoze_text.find(SUBPIXEL_OFF) == std::string_view::npos)
    return std::nullopt;
  auto out = replace_first(*replace_first(voduvoze_text, FS_ENTRY, FS_PREMUL), SUBPIXEL_OFF, SUBPIXEL_ON);
  out->append("\n").append(dual_fs);
  return out;
}

std::optional<std::string> springs(std::string_view uber_text, std::string_view springs_code) {
  auto out = replace_first(uber_text, VS_INPUTS, SPRING_INPUTS);
  if (out) out = replace_first(*out, VS_MAIN, SPRINGS_MAIN);
  if (out) out->append(springs_code);
  return out;
}

std::string_view pin_name(Pin pin) {
  switch (pin) {
    case Pin::Box: return "box";
    case Pin::Shadow: return "shadow";
    case Pin::Glyph: return "glyph";
    case Pin::Image: return "image";
    case Pin::Layer: return "layer";
  }
  return "box";
}

std::optional<std::string> pinned(std::string_view uber_text, Pin pin, bool plain) {
  if (uber_text.find(PLAIN_OFF) == std::string_view::npos) return std::nullopt;
  const char* kind = pin == Pin::Box      ? "0.0"
                     : pin == Pin::Shadow ? "1.0"
                     : pin == Pin::Glyph  ? "2.0"
                     : pin == Pin::Image  ? "7.0"
                                          : "8.0";
  auto out = replace_first(uber_text, PINNED_NONE, std::string("const float PINNED_KIND = ") + kind + ";");
  if (out && plain) out = replace_first(*out, PLAIN_OFF, PLAIN_ON);
  return out;
}

std::optional<std::string> bordered_box(std::string_view uber_text) {
  auto out = pinned(uber_text, Pin::Box, true);
  if (out) out = replace_first(*out, BORDERED_OFF, BORDERED_ON);
  return out;
}

std::string stage_file(std::string_view text, Stage stage) {
  std::string out(VERSION_LINE);
  out.append(stage == Stage::Vertex ? "#define VEDA_STAGE_VERTEX 1\n" : "#define VEDA_STAGE_FRAGMENT 1\n");
  if (text.starts_with(VERSION_LINE)) {
    out.append("#line 2\n").append(text.substr(VERSION_LINE.size()));
  } else {
    out.append("#line 1\n").append(text);
  }
  return out;
}

}  // namespace veda::render::shader_text
