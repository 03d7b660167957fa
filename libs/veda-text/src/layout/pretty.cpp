#include <rivi_rodu/layout/inline_fit.hpp>
#include <rivi_rodu/layout/pretty.hpp>

namespace rivi_rodu::layout {

namespace pretty {

namespace {
std::optional<std::vector<TabStop>>& pretty_test_stops() {
  thread_local std::optional<std::vector<TabStop>> stops;
  return stops;
}
}  // namespace

std::vector<line_break::Cap> caps(const typeset::Layout&, std::span<const line_break::Cap>) { return {}; }

std::vector<TabStop> mono_tab_stops(std::string_view, std::span<const span::Span>, bool) {
  return pretty_test_stops().value_or(std::vector<TabStop>{});
}

void set_tab_stops_for_test(std::optional<std::vector<TabStop>> stops) { pretty_test_stops() = std::move(stops); }

}  // namespace pretty

namespace inline_fit {

std::vector<LineHeightRange> mono_fits(const typeset::Layout&, std::string_view, std::span<const span::Span>,
                                       const span::LayoutStyle&, float, std::pair<float, float>) {
  return {};
}

}  // namespace inline_fit

}  // namespace rivi_rodu::layout
