#include <veda_theme_sablecot/icons.hpp>

namespace veda_theme_sablecot::icons {

namespace {
constexpr std::string_view XMARK_BODY =
    R"(<path d="M4.5 11.5L8 8M8 8L11.5 4.5M8 8L4.5 4.5M8 8L11.5 11.5" stroke-linecap="round" stroke="currentColor"/>)";
}

const IconSpec CHECK_SMALL{
    "check-small",
    R"(<path d="M4.5 7.5L7 11.5L11.5 4.5" stroke-linecap="round" stroke-linejoin="round" stroke="currentColor"/>)", 16};
const IconSpec XMARK_SMALL{"xmark-small", XMARK_BODY, 16};
const IconSpec MAGNIFYING_GLASS{
    "magnifying-glass",
    R"(<circle cx="7" cy="7" r="4.5" stroke="currentColor"/><path d="M10.5 10.5L13.5 13.5" stroke-linecap="round" stroke="currentColor"/>)",
    16};
const IconSpec FILL_TRIANGLE_DOWN{
    "fill-triangle-down",
    R"(<path d="M5.9 6H10.1C10.7 6 11 6.7 10.6 7.1L8.5 10.5C8.25 10.85 7.75 10.85 7.5 10.5L5.4 7.1C5 6.7 5.3 6 5.9 6Z" fill="currentColor"/>)",
    16};
const IconSpec COPY{
    "copy",
    R"(<path d="M9.5 3.5V1.5H1.5V10.5H4.5" stroke-linecap="round" stroke-linejoin="round" stroke="currentColor"/><path d="M6.5 14.5V5.5H14.5V14.5H6.5Z" stroke-linecap="round" stroke-linejoin="round" stroke="currentColor"/>)",
    16};
const IconSpec PLUS{
    "plus",
    R"(<path d="M8 2.5V8M8 8V13.5M8 8H2.5M8 8H13.5" stroke-linecap="round" stroke-linejoin="round" stroke="currentColor"/>)",
    16};
const IconSpec CLOSE{"close", XMARK_BODY, 16};
const IconSpec CIRCLE_X{
    "circle-x",
    R"(<path fill-rule="evenodd" d="M10 1.67A8.33 8.33 0 1 0 10 18.33A8.33 8.33 0 1 0 10 1.67ZM7.3 6.2L10 8.9L12.7 6.2L13.8 7.3L11.1 10L13.8 12.7L12.7 13.8L10 11.1L7.3 13.8L6.2 12.7L8.9 10L6.2 7.3Z" fill="currentColor"/>)",
    20};
const IconSpec KEYBOARD{
    "keyboard",
    R"(<path d="M5.5 13.5H10.5V8.5H13.5L8 2.5L2.5 8.5H5.5V13.5Z" stroke-linejoin="round" stroke="currentColor"/>)", 16};

}  // namespace veda_theme_sablecot::icons
