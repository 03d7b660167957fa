#include <typeset/segment.hpp>

#include "utf8.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>

namespace typeset {

namespace {

// Break iterators are costly to make: one of each kind per thread, reset per text.
icu::BreakIterator* seg_iterator(bool lines) {
  thread_local std::unique_ptr<icu::BreakIterator> graphemes;
  thread_local std::unique_ptr<icu::BreakIterator> line_iter;
  auto& slot = lines ? line_iter : graphemes;
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(lines ? icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status)
                     : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) slot.reset();
  }
  return slot.get();
}

// Runs `each(offset, rule_status)` for every boundary after 0.
template <class F>
bool seg_walk(std::string_view text, bool lines, F each) {
  icu::BreakIterator* it = seg_iterator(lines);
  if (it == nullptr || text.empty()) return it != nullptr;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return false;
  it->setText(ut, status);
  if (U_SUCCESS(status)) {
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) each(static_cast<std::uint32_t>(b), it->getRuleStatus());
  }
  // The iterator keeps a shallow copy of the UText; it must not outlive this text.
  utext_close(ut);
  return U_SUCCESS(status);
}

}  // namespace

std::vector<std::uint32_t> grapheme_starts(std::string_view text) {
  std::vector<std::uint32_t> out;
  if (text.empty()) return out;
  out.push_back(0);
  const bool ok = seg_walk(text, false, [&](std::uint32_t b, int32_t) {
    if (b < text.size()) out.push_back(b);
  });
  if (!ok) {
    // Without segmentation data every code point stands alone.
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += utf8::decode(text, i).len) out.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

std::vector<BreakOpportunity> line_breaks(std::string_view text) {
  std::vector<BreakOpportunity> out;
  const bool ok = seg_walk(text, true, [&](std::uint32_t b, int32_t status) {
    out.push_back({b, status >= UBRK_LINE_HARD && status < UBRK_LINE_HARD_LIMIT});
  });
  if (!ok) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') out.push_back({static_cast<std::uint32_t>(i + 1), true});
      else if (text[i] == ' ') out.push_back({static_cast<std::uint32_t>(i + 1), false});
    }
    if (!text.empty() && (out.empty() || out.back().offset != text.size())) out.push_back({static_cast<std::uint32_t>(text.size()), false});
  }
  return out;
}

std::optional<Direction> first_strong(std::string_view paragraph) {
  int depth = 0;
  for (std::size_t i = 0; i < paragraph.size();) {
    const utf8::Decoded d = utf8::decode(paragraph, i);
    i += d.len;
    switch (u_charDirection(static_cast<UChar32>(d.cp))) {
      case U_LEFT_TO_RIGHT:
        if (depth == 0) return Direction::LeftToRight;
        break;
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
        if (depth == 0) return Direction::RightToLeft;
        break;
      case U_LEFT_TO_RIGHT_ISOLATE:
      case U_RIGHT_TO_LEFT_ISOLATE:
      case U_FIRST_STRONG_ISOLATE:
        ++depth;
        break;
      case U_POP_DIRECTIONAL_ISOLATE:
        if (depth > 0) --depth;
        break;
      case U_BLOCK_SEPARATOR:
        return std::nullopt;
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace typeset
