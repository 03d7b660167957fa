#include <veda_kit/tokens/glyphs.hpp>

namespace veda_kit::tokens::glyphs {

const IconSpec CHECK{"kit-check",
                     R"(<path d="M3 7.17905L5.02703 8.85135L9 3.5" stroke="currentColor" stroke-width="1.5" stroke-linecap="square"/>)",
                     12};
const IconSpec CHECK_SMALL{
    "kit-check-small",
    R"(<path d="M3.53564 8.17857L6.39279 11.75L12.4642 4.25" stroke="currentColor" stroke-width="1" stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
const IconSpec CHEVRON_DOWN{
    "kit-chevron-down",
    R"(<path d="M5 6.5L8 9.5L11 6.5" stroke="currentColor" stroke-width="1" stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
const IconSpec CHEVRON_UP{
    "kit-chevron-up",
    R"(<path d="M11 9.5L8 6.5L5 9.5" stroke="currentColor" stroke-width="1" stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
const IconSpec CARET_RIGHT{"kit-caret-right", R"(<path d="M6 4L10 8L6 12V4Z" fill="currentColor"/>)", 16};
const IconSpec TRIANGLE_DOWN{"kit-triangle-down", R"(<path d="M4 6H12L8 10.5L4 6Z" fill="currentColor"/>)", 16};
const IconSpec TRIANGLE_RIGHT{
    "kit-triangle-right",
    R"(<path d="M6.35 5.1C6.35 4.6 6.9 4.3 7.3 4.6L10.6 7.4C10.95 7.7 10.95 8.3 10.6 8.6L7.3 11.4C6.9 11.7 6.35 11.4 6.35 10.9V5.1Z" fill="currentColor"/>)",
    16};
const IconSpec CLOSE{"kit-close",
                     R"(<path d="M4.25 11.75L11.75 4.25" stroke="currentColor"/><path d="M11.75 11.75L4.25 4.25" stroke="currentColor"/>)",
                     16};
const IconSpec COPY{"kit-copy",
                    R"(<path d="M4.5 4.5V2.5H13.5V11.5H11.5M2.5 4.5H11.5V13.5H2.5V4.5Z" stroke="currentColor"/>)", 16};
const IconSpec SEARCH{"kit-search",
                      R"(<circle cx="6.9" cy="6.9" r="4.9" stroke="currentColor"/><path d="M10.4 10.4L14 14" stroke="currentColor" stroke-linecap="round"/>)",
                      16};
const IconSpec LOCK{
    "kit-lock",
    R"(<rect x="3.5" y="7" width="9" height="7" rx="1" stroke="currentColor"/><path d="M5.5 7V4.5a2.5 2.5 0 0 1 5 0V7M8 10v1.5" stroke="currentColor" stroke-linecap="round"/>)",
    16};
const IconSpec EYE{
    "kit-eye",
    R"(<path d="M1 8s2.5-4.5 7-4.5S15 8 15 8s-2.5 4.5-7 4.5S1 8 1 8Z" stroke="currentColor" stroke-linejoin="round"/><circle cx="8" cy="8" r="2" stroke="currentColor"/>)",
    16};
const IconSpec EYE_OFF{
    "kit-eye-off",
    R"(<path d="M1 8s2.5-4.5 7-4.5S15 8 15 8s-2.5 4.5-7 4.5S1 8 1 8Z" stroke="currentColor" stroke-linecap="round" stroke-linejoin="round"/><path d="M2 2L14 14" stroke="currentColor" stroke-linecap="round" stroke-linejoin="round"/>)",
    16};
const IconSpec CIRCLE_X{
    "kit-circle-x",
    R"(<path d="M6 6L10 10M10 6L6 10M14.5 8C14.5 11.5899 11.5899 14.5 8 14.5C4.41015 14.5 1.5 11.5899 1.5 8C1.5 4.41015 4.41015 1.5 8 1.5C11.5899 1.5 14.5 4.41015 14.5 8Z" stroke="currentColor"/>)",
    16};
const IconSpec DASH{"kit-dash", R"(<rect x="5" y="9.5" width="10" height="1" fill="currentColor"/>)", 20};
const IconSpec ARROW_RIGHT{
    "kit-arrow-right",
    R"(<path d="M2.5 8H13.5M9 3.5L13.5 8L9 12.5" stroke="currentColor" stroke-linecap="round" stroke-linejoin="round"/>)",
    16};

}  // namespace veda_kit::tokens::glyphs
