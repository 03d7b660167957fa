#pragma once
// The commit of a new tree and what surrounds it: the content-zoom rule, the commit-budget
// report with its once-a-second gate, and off-frame text preparation for a view that is about
// to be shown.
#include <veda/el/el.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/why.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/el/states.hpp>

#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veda::runtime::commit {

// The content zoom a view may ask for: within [0.1, 10]; a value that is not finite is 1.
float clamp_content_zoom(float zoom);

namespace budget {

// Phase timers of the commit budget.
inline constexpr std::size_t VIEW = 0, LAYOUT = 1, APPLY = 2, TEXT = 3, PHASES = 6;
using Phases = std::array<double, PHASES>;

// The budget in milliseconds from VEDA_COMMIT_BUDGET_MS, read once per process; none when the
// variable is unset or does not hold a positive number.
std::optional<double> configured();
// Replaces the value read from the environment (tools and tests).
void set_configured(std::optional<double> ms);
// A budget value as the variable writes it.
std::optional<double> parse(std::string_view text);

// This thread's budget record.
struct Times {
  std::uint32_t depth = 0;  // commits in progress; only the outermost reports
  Phases phases{};
  std::optional<double> last_report;  // seconds on the steady clock
  std::uint64_t suppressed = 0;       // over-budget commits since the last line
};
Times& times();
// Adds milliseconds to a phase timer of this thread.
void add(std::size_t phase, double ms);

// The over-budget line, without its line break.
std::string report(const Phases& phases, why::CommitWhy why, std::uint64_t suppressed, double elapsed_ms,
                   double budget_ms);
// The line to write for an outermost commit that took `elapsed_ms` at `now` seconds, when it is
// over budget and no line was written in the last second; otherwise none (an over-budget commit
// is counted for the next line).
std::optional<std::string> over_budget(Times& times, double now, double elapsed_ms, double budget_ms,
                                       why::CommitWhy why);

}  // namespace budget

// A view prepared off-frame over the app's state: the prepared function is called with the
// state and the build context.
template <class S, class F>
class PrepareView final : public driver::ViewDriver {
 public:
  PrepareView(S& app, F view) : app_(app), view_(std::move(view)) {}
  States states_ref() override { return States{states::StateRef::of(app_), std::nullopt}; }
  el::El view(cx::CxCore& cx, float, float) override { return view_(app_, cx); }

 private:
  S& app_;
  F view_;
};

// One idle turn of text preparation: lays out a view prepared for this app type, at its size
// or the viewport. True when another prepared view for the type is still waiting.
template <class S>
bool text_idle_turn(RuntimeCore& core, S& app, el::Tx& tx) {
  (void)tx;
  auto prepared = el::Tx::take_prepared<S>();
  if (!prepared) return false;
  const std::array<float, 2> size = prepared->second.value_or(core.viewport);
  PrepareView<S, typename S::Prepared> view(app, std::move(prepared->first));
  core.prepare_text_with(view, size[0], size[1]);
  // The slot holds one update: look, and put a waiting one back.
  auto next = el::Tx::take_prepared<S>();
  if (!next) return false;
  el::tx::prepare(std::any(std::move(next->first)), next->second);
  return true;
}

}  // namespace veda::runtime::commit
