// Acts of assistive tools: focus, value steps, text edits and scrolling, run at a frame step.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/tx.hpp>
#include <dudo_veru/text_edit.hpp>

#include <fmt/format.h>

namespace veda::runtime {

bool RuntimeCore::run_a11y(driver::AppDriver& driver, const input::action::A11y& a, el::Tx& tx) {
  const auto& act = a.act;
  const bool log = frame.trace_channels.has_value();
  switch (act.kind) {
    case 0:
      if (log) event_log::push(event_log, "a11y focus " + a.path);
      set_focus_entry(driver, a.path, true, false, false);
      if (act.link) text_input.focused_link = act.link;
      return true;
    case 1: {
      const auto i = node_index(a.path);
      if (!i || !tree.nodes[*i].focus || !tree.nodes[*i].focus->step) return false;
      const auto handler = tree.nodes[*i].focus->step;
      if (log) event_log::push(event_log, fmt::format("a11y step {} {}", act.count, a.path));
      (*handler)(driver.states(), act.count, tx);
      return true;
    }
    case 2:
    case 3:
    case 4: {
      const bool dragging_here = text_input.click.pressed == a.path;
      if (!dragging_here) set_focus_entry(driver, a.path, true, false, false);
      if (log) event_log::push(event_log, "a11y edit " + a.path);
      return with_focused_state_dyn(driver, run_once([act](States, dudo_veru::TextEdit& edit, el::Tx&) {
                                      if (act.kind == 4) {
                                        edit.set_selection(edit.model_index(act.range[0]), edit.model_index(act.range[1]));
                                        return EditResult::did(true);
                                      }
                                      if (act.kind == 3) edit.set_selection(0, edit.text.size());
                                      edit.paste(act.text);
                                      return EditResult::did(true);
                                    }),
                                    tx);
    }
    case 5:
      tx.scroll_into_view(a.path);
      return true;
    case 6: {
      for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        if (tree.nodes[i].path != a.path) continue;
        const auto st = scroll.states.find(tree.nodes[i].id);
        if (st == scroll.states.end()) continue;
        const auto& s = st->second;
        if (act.page && act.steps[0] == 0) {
          tx.scroll_page(a.path, act.steps[1]);
          return true;
        }
        const double step_x = act.page ? 0.9 * s.viewport[0] : 40.0;
        const double step_y = act.page ? 0.9 * s.viewport[1] : 40.0;
        const double dx = act.steps[0] * step_x;
        const double x = s.offset_x + (s.x_reversed != 0 ? -dx : dx);
        const double y = s.offset_y + act.steps[1] * step_y;
        tx.scroll_to_instant(a.path, static_cast<float>(x), static_cast<float>(y));
        return true;
      }
      return false;
    }
    default:
      tx.scroll_to_instant(a.path, act.offset[0], act.offset[1]);
      return true;
  }
}

}  // namespace veda::runtime
