#include "two_byte.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <array>

namespace typeset::detail {

const TwoByteProps* make_two_byte_props() {
  static const auto table = [] {
    std::array<TwoByteProps, TWO_BYTE_END - TWO_BYTE_FIRST> t{};
    for (char32_t cp = TWO_BYTE_FIRST; cp < TWO_BYTE_END; ++cp) {
      const auto c = static_cast<UChar32>(cp);
      TwoByteProps& p = t[cp - TWO_BYTE_FIRST];
      UErrorCode status = U_ZERO_ERROR;
      const UScriptCode script = uscript_getScript(c, &status);
      p.script = static_cast<std::int16_t>(U_SUCCESS(status) ? script : USCRIPT_COMMON);
      p.grapheme = static_cast<std::uint8_t>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
      p.line_break = static_cast<std::uint8_t>(u_getIntPropertyValue(c, UCHAR_LINE_BREAK));
      p.direction = static_cast<std::uint8_t>(u_charDirection(c));
      p.bracket = static_cast<std::uint8_t>(u_getIntPropertyValue(c, UCHAR_BIDI_PAIRED_BRACKET_TYPE));
      p.general = static_cast<std::uint8_t>(u_charType(c));
    }
    return t;
  }();
  return table.data();
}

}  // namespace typeset::detail
