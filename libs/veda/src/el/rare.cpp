#include <veda/el/rare.hpp>

#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/transition.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/growth.hpp>
#include <veda/el/input.hpp>
#include <veda/el/sticky.hpp>
#include <veda/el/virtual_rows.hpp>
#include <veda/el/memo/built.hpp>
#include <zevo_zovi/live.hpp>

namespace veda::el::rare {

ElCold::ElCold() = default;
ElCold::ElCold(const ElCold&) = default;
ElCold& ElCold::operator=(const ElCold&) = default;
ElCold::~ElCold() = default;

bool ElCold::operator==(const ElCold& o) const {
  if (!live.empty() || !o.live.empty() || input || o.input) return false;
  return ptr_eq(focus, o.focus) && anchor == o.anchor && help == o.help && label == o.label &&
         scroll_edges == o.scroll_edges && a11y == o.a11y && role_name == o.role_name && looping == o.looping &&
         opacity_motion == o.opacity_motion && transition == o.transition && wheel_target == o.wheel_target &&
         (ptr_eq(matched, o.matched) || (matched && o.matched && *matched == *o.matched)) &&
         matched_spring == o.matched_spring &&
         sticky == o.sticky && growth == o.growth && grow_kind == o.grow_kind && join == o.join &&
         stream == o.stream && virtual_spec == o.virtual_spec && ptr_eq(rows, o.rows) && ptr_eq(expanded_memo, o.expanded_memo) &&
         motion == o.motion && lead == o.lead && scroll_mode == o.scroll_mode && scroll_flags == o.scroll_flags &&
         scroll_anchoring == o.scroll_anchoring &&
         estimate == o.estimate && spare_u64 == o.spare_u64 && spare_u32 == o.spare_u32 &&
         spare_triple == o.spare_triple && disc == o.disc && spare_static == o.spare_static &&
         span_record == o.span_record && ptr_eq(growth_stack, o.growth_stack) && second_scale == o.second_scale &&
         room == o.room && spare_flag == o.spare_flag && side == o.side && tip_placement == o.tip_placement &&
         default_help == o.default_help && help_reset == o.help_reset &&
         still_stop == o.still_stop && virtual_marker == o.virtual_marker &&
         selection == o.selection;
}

}  // namespace veda::el::rare
