#include <veda/runtime/input/merge.hpp>

#include <veda/el/tx.hpp>
#include <veda/runtime/motion/timer_wake.hpp>

#include <algorithm>
#include <iterator>
#include <utility>

namespace veda::runtime::input::action {
namespace {

template <class T>
void tx_move_all(std::vector<T>& into, std::vector<T>& from) {
  if (into.empty()) {
    into = std::exchange(from, {});
    return;
  }
  into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

// Most transactions ask for nothing of most kinds: the empty test stays at the call.
template <class T>
[[gnu::always_inline]] inline void tx_append(std::vector<T>& into, std::vector<T>& from) {
  if (!from.empty()) tx_move_all(into, from);
}

template <class T>
void tx_take_latest(std::optional<T>& into, std::optional<T>& from) {
  if (from) into = std::move(*from);
  from.reset();
}

}  // namespace

std::uint8_t merge_motion(std::uint8_t a, std::uint8_t b) {
  const auto first = [](std::uint8_t v) { return v >= 1 && v <= 3; };
  const auto second = [](std::uint8_t v) { return v == 3 || v == 4; };
  const bool f = first(a) || first(b);
  const bool g = second(a) || second(b);
  return f ? (g ? 3 : 2) : (g ? 4 : 0);
}

void merge(el::tx::Tx& into, el::tx::Tx& from) {
  // Growth bits of one key are OR-ed, as within one transaction.
  for (auto& [key, bits] : from.live_growth) into.request_live_growth(std::move(key), bits);
  from.live_growth.clear();
  tx_append(into.reveals, from.reveals);
  tx_append(into.keeps, from.keeps);
  tx_append(into.pages, from.pages);
  tx_append(into.scrolls, from.scrolls);
  tx_append(into.ends, from.ends);
  tx_append(into.wakes, from.wakes);
  tx_append(into.clipboard_reads, from.clipboard_reads);
  tx_append(into.pick_reads, from.pick_reads);
  tx_append(into.text_flights, from.text_flights);
  tx_append(into.launch_captures, from.launch_captures);
  tx_append(into.evict_memo_prefixes, from.evict_memo_prefixes);
  tx_append(into.key_events, from.key_events);
  tx_append(into.links, from.links);
  tx_append(into.popup_calls, from.popup_calls);
  tx_append(into.file_dialog_calls, from.file_dialog_calls);
  tx_append(into.playground_requests, from.playground_requests);
  tx_append(into.tail_handoffs, from.tail_handoffs);
  if (from.trace_calls) {
    if (!into.trace_calls) into.trace_calls.emplace();
    tx_append(into.trace_calls->calls, from.trace_calls->calls);
    tx_append(into.trace_calls->events, from.trace_calls->events);
    from.trace_calls.reset();
  }
  // A clear drops an earlier tagged write; an untagged one survives it and lands after it.
  if (from.clipboard_clear && into.copy && into.copy_tag != el::tx::NO_COPY_TAG) {
    into.copy.reset();
    into.copy_tag = el::tx::NO_COPY_TAG;
    into.copy_marker.reset();
  }
  if (from.copy) {
    into.copy = std::move(from.copy);
    into.copy_tag = std::exchange(from.copy_tag, el::tx::NO_COPY_TAG);
    into.copy_marker = std::move(from.copy_marker);
    from.copy.reset();
  }
  tx_take_latest(into.focus_request, from.focus_request);
  if (from.select_request) into.select_marked = std::exchange(from.select_marked, false);
  tx_take_latest(into.select_request, from.select_request);
  tx_take_latest(into.transition_request, from.transition_request);
  tx_take_latest(into.timer_request, from.timer_request);
  into.commit_mode = merge_motion(into.commit_mode, std::exchange(from.commit_mode, std::uint8_t{0}));
  into.press_hold |= std::exchange(from.press_hold, false);
  tx_take_latest(into.font_family, from.font_family);
  tx_take_latest(into.window_title, from.window_title);
  tx_take_latest(into.window_frame, from.window_frame);
  tx_take_latest(into.host_text, from.host_text);
  tx_take_latest(into.viewport, from.viewport);
  tx_take_latest(into.paint_spring, from.paint_spring);
  // Of two request values the larger wins; 0 is none.
  into.window_request = std::max(into.window_request, std::exchange(from.window_request, 0));
  if (from.minimize_request != 0) into.minimize_request = std::exchange(from.minimize_request, 0);
  if (from.appearance != 2) into.appearance = std::exchange(from.appearance, 2);
  if (from.font_smoothing != 255) into.font_smoothing = std::exchange(from.font_smoothing, 255);
  if (from.close_request != 255) into.close_request = std::exchange(from.close_request, 255);
  // Of two app commands the larger wins; 255 is none and never overrides.
  if (from.app_command != 255 && (into.app_command == 255 || from.app_command > into.app_command))
    into.app_command = from.app_command;
  from.app_command = 255;
  if (from.window_action != 0) into.window_action = std::exchange(from.window_action, 0);
  if (from.refresh_level > into.refresh_level) into.refresh_level = from.refresh_level;
  from.refresh_level = 0;
  into.clipboard_clear |= std::exchange(from.clipboard_clear, false);
  into.paste |= std::exchange(from.paste, false);
  into.select_drag |= std::exchange(from.select_drag, false);
  into.drop_focus |= std::exchange(from.drop_focus, false);
  into.blur |= std::exchange(from.blur, false);
  into.rewind |= std::exchange(from.rewind, false);
  into.state_changed |= std::exchange(from.state_changed, false);
  into.frame_request |= std::exchange(from.frame_request, false);
  into.zoom_toggle |= std::exchange(from.zoom_toggle, false);
  into.host_request |= std::exchange(from.host_request, false);
  into.app_changed |= std::exchange(from.app_changed, false);
  into.title_bar_bits |= std::exchange(from.title_bar_bits, std::uint8_t{0});
}

void merge(motion::timer_wake::FrameState& frame, el::tx::Tx& tx) { merge(frame.pending, tx); }

}  // namespace veda::runtime::input::action
