#include <veda/runtime/input/merge.hpp>

#include <veda/runtime/motion/timer_wake.hpp>

#include <iterator>
#include <utility>

namespace veda::runtime::input::action {
namespace {

template <class T>
void merge_append(std::vector<T>& into, std::vector<T>& from) {
  if (into.empty()) {
    into = std::exchange(from, {});
    return;
  }
  into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

template <class T>
void merge_replace(std::optional<T>& into, std::optional<T>& from) {
  if (from) into = std::move(*from);
  from.reset();
}

}  // namespace

void merge(motion::timer_wake::FrameState& frame, el::tx::Tx& tx) {
  el::tx::Tx& p = frame.pending;
  // Growth bits of one key are OR-ed, as `request_live_growth` does within a transaction.
  for (auto& [key, bits] : tx.live_growth) p.request_live_growth(std::move(key), bits);
  tx.live_growth.clear();
  merge_append(p.reveals, tx.reveals);
  merge_append(p.pages, tx.pages);
  merge_append(p.scrolls, tx.scrolls);
  merge_append(frame.wake_delays, tx.wakes);
  merge_append(p.clipboard_reads, tx.clipboard_reads);
  merge_append(p.pick_reads, tx.pick_reads);
  merge_append(p.text_flights, tx.text_flights);
  merge_append(p.launch_captures, tx.launch_captures);
  merge_append(p.evict_memo_prefixes, tx.evict_memo_prefixes);
  merge_append(p.key_events, tx.key_events);
  merge_append(p.links, tx.links);
  merge_append(p.popup_calls, tx.popup_calls);
  merge_append(p.file_dialog_calls, tx.file_dialog_calls);
  merge_append(p.playground_requests, tx.playground_requests);
  merge_append(p.tail_handoffs, tx.tail_handoffs);
  if (tx.copy) {
    p.copy = std::move(tx.copy);
    p.copy_marker = tx.copy_marker;
  }
  tx.copy.reset();
  merge_replace(p.select_request, tx.select_request);
  merge_replace(p.focus_request, tx.focus_request);
  if (tx.trace_calls) {
    if (!p.trace_calls) p.trace_calls.emplace();
    merge_append(p.trace_calls->calls, tx.trace_calls->calls);
    merge_append(p.trace_calls->events, tx.trace_calls->events);
  }
  tx.trace_calls.reset();
  p.select_drag = p.select_drag || std::exchange(tx.select_drag, false);
  p.clipboard_clear = p.clipboard_clear || std::exchange(tx.clipboard_clear, false);
  p.paste = p.paste || std::exchange(tx.paste, false);
  p.blur = p.blur || std::exchange(tx.blur, false);
  p.drop_focus = p.drop_focus || std::exchange(tx.drop_focus, false);
  p.frame_request = p.frame_request || std::exchange(tx.frame_request, false);
}

}  // namespace veda::runtime::input::action
