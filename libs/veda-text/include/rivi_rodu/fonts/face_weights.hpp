#pragma once
// Process-wide weight declarations: a face whose family and weight match a declaration is
// registered with the declared weight instead (DECLARED).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace typeset {
class FontCollection;
}

namespace rivi_rodu::fonts::face_weights {

struct Declaration {
  std::string family;
  float match = 400;    // the face's own weight, exactly
  float declare = 400;  // the weight to register it with
};

// Appends a declaration; text systems built afterwards honour it.
void declare(Declaration declaration);
// A copy of every declaration.
std::vector<Declaration> declared();

// Registers a font file's faces; returns the family ids it produced, in the collection's
// order. A file of one face matching a declaration (family ignoring ASCII case, weight
// exactly) is registered again with the declared weight.
std::vector<std::uint32_t> register_(typeset::FontCollection& fonts, std::span<const std::uint8_t> file);

}  // namespace rivi_rodu::fonts::face_weights
