#include <veda/runtime/interaction/frame.hpp>
#include <veda/runtime/interaction/tracker.hpp>

#include <base/overloaded.hpp>
#include <base/panic.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>

namespace veda::tooling::interaction {

namespace frame {

namespace {

double ms_of(base::Duration d) { return static_cast<double>(d.count()) / 1e6; }

}  // namespace

zevo_zovi::machine::Effects<Effect> step(Frame& state, Event event) {
  zevo_zovi::machine::Effects<Effect> out;
  std::visit(
      base::Overloaded{
          [&](event::FrameBegins& e) {
            if (auto* active = std::get_if<Active>(&state.v)) {
              active->action_start = e.queued ? std::optional<Instant>(e.at) : std::nullopt;
              return;
            }
            state.v = Open{e.cpu, 0, e.at, 0, e.queued};
          },
          [&](event::Handled& e) {
            const double handler_ms = ms_of(e.elapsed);
            if (auto* active = std::get_if<Active>(&state.v)) {
              if (!active->action_start) active->action_start = e.started;
              const Instant m = e.input ? std::min(*active->action_start, *e.input) : *active->action_start;
              active->timed.first_input = std::min(m, active->timed.first_input);
              active->timed.handler_ms += handler_ms;
              // The strongest input names the interaction; ties keep the first action.
              if (e.note.input_class > active->timed.note.input_class) active->timed.note = std::move(e.note);
              return;
            }
            bool cpu = false;
            double cpu_value = 0;
            Instant work = e.started;
            if (const auto* open = std::get_if<Open>(&state.v)) {
              if (open->queued) work = open->began;
              cpu = open->cpu;
              cpu_value = open->cpu_value;
            }
            const Instant first = e.input ? std::min(work, *e.input) : work;
            state.v = Active{cpu, cpu_value, Timed{first, work, std::move(e.note), handler_ms, 0, 0}, work};
            out.push(Effect{effect::Began{}});
          },
          [&](event::Committed& e) {
            if (auto* open = std::get_if<Open>(&state.v)) open->reasons |= e.why;
            if (auto* active = std::get_if<Active>(&state.v)) {
              active->timed.reasons |= e.why;
              ++active->timed.commits;
            }
          },
          [&](event::IdleBuilt&) {
            if (const auto* open = std::get_if<Open>(&state.v)) {
              const effect::FrameDone done{open->began, open->reasons};
              state.v = Idle{};
              out.push(Effect{done});
            }
          },
          [&](event::Built& e) {
            auto* active = std::get_if<Active>(&state.v);
            if (active == nullptr) base::panic("interaction frame built outside an interaction");
            Built built{active->cpu && e.cpu_valid, e.cpu_ms - active->cpu_value, std::move(e.stacks),
                        std::move(active->timed), e.built, e.phases, e.shaped};
            state.v = std::move(built);
            out.push(Effect{effect::Built{}});
          },
          [&](event::Take&) {
            if (auto* built = std::get_if<Built>(&state.v)) {
              effect::Taken taken{std::move(*built)};
              state.v = Idle{};
              out.push(Effect{std::move(taken)});
            }
          },
      },
      event.v);
  return out;
}

}  // namespace frame

namespace cause {
std::string_view name(std::uint8_t c) {
  switch (c) {
    case CPU: return "cpu";
    case BLOCKED: return "blocked";
    case SCHEDULER_WAIT: return "scheduler_wait";
    case QUEUED: return "queued";
    default: return "";
  }
}
}  // namespace cause

thread_local Phases TIMES{};
thread_local bool ACTIVE = false;

void add(std::size_t phase, double ms) {
  if (phase < TIMES.size()) TIMES[phase] += ms;
}

double slow_ms_from(std::optional<std::string_view> text) {
  constexpr double FRAME = 1000.0 / 60.0;
  if (!text) return FRAME;
  std::string_view s = *text;
  constexpr std::string_view SPACE = " \t\n\r\f\v";
  const auto from = s.find_first_not_of(SPACE);
  if (from == std::string_view::npos) return FRAME;
  s = s.substr(from, s.find_last_not_of(SPACE) - from + 1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !(v > 0)) return FRAME;
  return v;
}

double slow_ms() {
  static const double MS = [] {
    const char* v = std::getenv("VEDA_PERF_SLOW_MS");
    return slow_ms_from(v ? std::optional<std::string_view>(v) : std::nullopt);
  }();
  return MS;
}

namespace {

namespace fm = ::veda::tooling::interaction::frame;
namespace ru = ::veda::tooling::interaction::rollup;

std::optional<std::uint64_t> thread_cpu_ns() {
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

double ms_between(base::Instant later, base::Instant earlier) {
  return static_cast<double>(later.saturating_since(earlier).count()) / 1e6;
}

}  // namespace

std::optional<Finished> Tracker::frame_begins(bool measure_cpu, base::Instant now) {
  (void)slow_ms();
  if (const auto* built = std::get_if<fm::Built>(&frame.v)) return finish_with(built->built, std::nullopt, slow_ms());
  std::optional<std::uint64_t> cpu;
  if (measure_cpu) cpu = thread_cpu_ns();
  const bool was_active = std::holds_alternative<fm::Active>(frame.v);
  (void)fm::step(frame, fm::Event{fm::event::FrameBegins{cpu.has_value(), now, measure_cpu}});
  if (!was_active) {
    baseline_valid = cpu.has_value();
    baseline_ns = cpu.value_or(0);
  }
  return std::nullopt;
}

void Tracker::committed(std::uint16_t why) { (void)fm::step(frame, fm::Event{fm::event::Committed{why}}); }

bool Tracker::handled(std::optional<base::Instant> input, Note note, base::Instant started, base::Duration elapsed) {
  auto effects = fm::step(frame, fm::Event{fm::event::Handled{input, std::move(note), started, elapsed}});
  if (effects.empty()) return false;
  TIMES = {};
  ACTIVE = true;
  return true;
}

std::optional<SlowFrame> Tracker::built(std::uint32_t shaped, std::uint64_t nodes, base::Instant now,
                                        std::optional<Stacks> stacks) {
  if (std::holds_alternative<fm::Active>(frame.v)) {
    const Phases phases = std::exchange(TIMES, Phases{});
    bool cpu_valid = false;
    double cpu_ms = 0;
    if (baseline_valid)
      if (auto cpu = thread_cpu_ns()) {
        cpu_valid = true;
        cpu_ms = static_cast<double>(*cpu > baseline_ns ? *cpu - baseline_ns : 0) / 1e6;
      }
    auto effects = fm::step(
        frame, fm::Event{fm::event::Built{cpu_valid, cpu_ms, std::move(stacks), now, phases, shaped}});
    if (!effects.empty()) ACTIVE = false;
    return std::nullopt;
  }
  auto effects = fm::step(frame, fm::Event{fm::event::IdleBuilt{}});
  auto it = std::move(effects).into_iter();
  const auto effect = it.next();
  if (!effect || !stacks) return std::nullopt;
  const auto* done = std::get_if<fm::effect::FrameDone>(&effect->v);
  if (done == nullptr || ms_between(now, done->began) <= slow_ms()) return std::nullopt;
  const bool over = is_overloaded();
  const std::uint32_t n = stacks->samples, w = stacks->waiting;
  std::uint8_t c = cause::CPU;
  if (n == 0) c = over ? cause::SCHEDULER_WAIT : cause::CPU;
  else if (n < 2 * w) c = cause::BLOCKED;
  else if (stacks->cpu_ratio) {
    if (*stacks->cpu_ratio >= 0.5) c = cause::CPU;
    else if (n == 1) c = over ? cause::SCHEDULER_WAIT : cause::BLOCKED;
    else c = cause::SCHEDULER_WAIT;
  } else {
    c = over ? cause::SCHEDULER_WAIT : cause::CPU;
  }
  return SlowFrame{*stacks, done->began, now, nodes, done->reasons, c};
}

std::optional<Finished> Tracker::finish_with(base::Instant end, std::optional<base::Instant> presented, double slow) {
  auto effects = fm::step(frame, fm::Event{fm::event::Take{}});
  auto it = std::move(effects).into_iter();
  auto effect = it.next();
  if (!effect) return std::nullopt;
  auto* taken = std::get_if<fm::effect::Taken>(&effect->v);
  if (taken == nullptr) return std::nullopt;
  fm::Built& b = taken->record;
  const base::Instant e1 = std::max(end, b.built);
  const base::Instant e2 = presented ? std::max(e1, *presented) : e1;
  const double latency = ms_between(e2, b.timed.first_input);
  const double work = ms_between(e1, b.timed.work_start);
  const bool is_slow = std::max(latency, work) > slow;
  std::uint8_t c = cause::NOT_SLOW;
  if (is_slow && work <= slow) {
    c = cause::QUEUED;
  } else if (is_slow) {
    const bool over = is_overloaded();
    const std::uint32_t n = b.stacks ? b.stacks->samples : 0, w = b.stacks ? b.stacks->waiting : 0;
    std::optional<double> r;
    if (b.cpu_valid && work > 0) r = b.cpu_ms / work;
    else if (b.stacks && b.stacks->samples > 0 && b.stacks->cpu_ratio) r = b.stacks->cpu_ratio;
    if (b.stacks && n > 0 && n < 2 * w) c = cause::BLOCKED;
    else if (!r) c = over ? cause::SCHEDULER_WAIT : cause::CPU;
    else if (*r >= 0.5) c = cause::CPU;
    else if (over || (b.stacks && n > 1)) c = cause::SCHEDULER_WAIT;
    else c = cause::BLOCKED;
  }
  const Note& note = b.timed.note;
  rollup.add({note.route, note.route_hash}, {note.control, note.control_hash}, note.action,
             is_slow && c != cause::SCHEDULER_WAIT, c == cause::SCHEDULER_WAIT, latency);
  if (is_slow && c != cause::SCHEDULER_WAIT)
    slow_signatures.insert(ru::signature(note.route_hash, note.control_hash, note.action));
  bool report = false;
  if (is_slow) {
    if (burst_start && e2.saturating_since(*burst_start) < std::chrono::seconds(1)) {
      report = burst_count < BURST_REPORTS;
      ++burst_count;
    } else {
      burst_start = e2;
      burst_count = 1;
      report = true;
    }
  }
  if (!roll_start) roll_start = b.timed.first_input;
  return Finished{b.cpu_valid, b.cpu_ms, std::move(b.stacks), std::move(b.timed), b.built, e1, e2,
                  b.phases,    b.shaped, report,              c};
}

std::optional<Tracker::Rolled> Tracker::roll(bool force, base::Instant now) {
  if (!roll_start || rollup.empty()) return std::nullopt;
  if (!force && now.saturating_since(*roll_start) < std::chrono::seconds(60)) return std::nullopt;
  Rolled rolled{*roll_start, now, rollup.drain()};
  roll_start.reset();
  return rolled;
}

}  // namespace veda::tooling::interaction
