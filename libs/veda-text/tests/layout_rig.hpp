#pragma once
// A text system over the fixed face and a plain style, for tests that lay text out whole.
// Size 13 in the fixed face: 6.5 per grapheme, 16.25 per line.
#include <rivi_rodu/text_system.hpp>

#include <gtest/gtest.h>

#include <string_view>

struct FixedLayoutRig : testing::Test {
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::fixed_metrics({"Inter", "IBM Plex Mono"});
  rivi_rodu::layout::span::LayoutStyle style;

  rivi_rodu::paragraphs::LayoutInput input(std::string_view text) const {
    rivi_rodu::paragraphs::LayoutInput in;
    in.style = style;
    in.text = text;
    in.allow_paragraphs = true;
    return in;
  }
  rivi_rodu::paragraphs::TextLayout lay(const rivi_rodu::paragraphs::LayoutInput& in, bool wrap = false,
                                        float width = 1000,
                                        const rivi_rodu::paragraphs::TextLayout* previous = nullptr) {
    return ts.layout_text(in, false, wrap, 0, previous, 1, width);
  }
};
