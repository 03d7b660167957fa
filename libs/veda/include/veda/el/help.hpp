#pragma once
// The readable form of help texts: U+001F separates words, U+001E lines.
#include <veda/el/text.hpp>

#include <string_view>

namespace veda::el::help {

// The text itself, borrowed, when it holds no separator; else a copy with U+001F as a
// blank and U+001E as a line feed.
CowText help_words(std::string_view text);

}  // namespace veda::el::help
