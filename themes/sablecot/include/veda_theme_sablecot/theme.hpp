#pragma once
// The built-in theme document, its two appearances and the Kit of each appearance and
// blending mode, each made once on first use and kept for the program's life.
#include <base/json_fwd.hpp>
#include <veda_kit/tokens/kit.hpp>
#include <zevo_zovi/theme.hpp>

#include <string_view>

namespace veda_theme_sablecot {

// The embedded document, parsed at the first call.
const base::json::Json& document();
// The appearance's theme, made from the document at the first call.
const zevo_zovi::Theme& theme(bool dark);
// The Kit for the appearance and this thread's sRGB-blending flag, built once per pair.
const veda_kit::Kit& kit(bool dark);

// A Kit from the built-in document, on this thread's blending flag.
veda_kit::Kit build(bool dark);
// A Kit from a document and its appearance's theme; a missing token stops the program.
veda_kit::Kit build(const base::json::Json& document, const zevo_zovi::Theme& theme, bool dark);

// Parses document text; a parse error stops the program with "theme.json" and the error.
base::json::Json parse_document(std::string_view text);
// The appearance's theme of a document; an error stops the program with its text.
zevo_zovi::Theme theme_of(const base::json::Json& document, bool dark);
// Shadow text parsed with each colour prepared for blending over the backdrop.
veda_kit::tokens::kit::Shadows shadow_text(std::string_view text, zevo_zovi::Color backdrop);
// The embedded document text.
std::string_view document_text();

}  // namespace veda_theme_sablecot
