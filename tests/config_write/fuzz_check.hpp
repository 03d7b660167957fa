#pragma once
// Any text either is refused with a position inside it, or is a document that prints back
// byte for byte, as the write-back relies on.
#include <tomledit/document.hpp>

#include "support/fuzz_check.hpp"

#include <algorithm>
#include <string_view>

namespace document_fuzz {

inline test_support::FuzzResult check(std::string_view text) {
  using test_support::fuzz_broken;
  auto doc = tomledit::Document::parse(text);
  if (!doc) {
    const auto& e = doc.error();
    auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (e.reason.empty()) return fuzz_broken("refused without a reason");
    if (e.line < 1 || e.line > lines || e.column < 1) return fuzz_broken("refused at a position outside the text");
    return false;
  }
  if (doc->to_string() != text) return fuzz_broken("the document does not print back as it was read");
  return true;
}

}  // namespace document_fuzz
