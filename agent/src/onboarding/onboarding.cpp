#include <velloran_agent/onboarding/onboarding.hpp>

#include <velloran_agent/host/pump.hpp>
#include <velloran_agent/onboarding/sound.hpp>
#include <velloran_agent/onboarding/system.hpp>
#include <velloran_agent/ui.hpp>

#include <velloran/log.hpp>
#include <velloran/macos/taps.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace velloran_agent::onboarding {
namespace {

using flow::Effect;
using flow::Event;
using flow::Step;
using velloran::app::bridge::UiRequest;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::nanoseconds SHORTEST_WAKE{1'000'000};

void send(Ui& ui, UiRequest request) {
  if (ui.in_playground || !ui.bridge) return;
  ui.bridge->send(std::move(request));
}

void float_and_hold(bool on) {
  if (system().float_setup_window) system().float_setup_window(on);
  host::PRACTICING_SHORTCUTS = on;
}

// The playground's stand-in for the engine's answer.
void feed_status(Ui& ui) {
  if (ui.tour) (void)ui.tour->flow.on(Event::changed(status_of(ui)));
}

void record_if_moved(Ui& ui, Step before) {
  if (ui.in_playground || !ui.tour) return;
  const Tour& t = *ui.tour;
  if (t.flow.manual || t.completion_recorded || t.flow.step == before) return;
  flow::record_step(t.flow.step, system().env);
}

bool has_catch_all(const rules::Doc& doc, const std::string& id, const rules::Place& place) {
  for (const rules::Rule& r : doc.rules()) {
    if (r.bundle_id == id && !r.filtered() && r.place == place) return true;
  }
  return false;
}

void arrange_and_start(Ui& ui) {
  Tour& tour = *ui.tour;
  tour.arranged = true;
  tour.play.reset();
  std::vector<velloran::app::ArrangedApp> arrangement = tour.board.plan.arrangement();
  std::vector<std::pair<std::string, rules::Place>> pairs;
  if (tour.board.inventory) {
    for (std::string& id : tour.board.plan.float_rules(*tour.board.inventory)) {
      pairs.emplace_back(std::move(id), rules::Place::of(rules::Place::Float));
    }
    for (std::string& id : tour.board.plan.tile_rules(*tour.board.inventory)) {
      pairs.emplace_back(std::move(id), rules::Place::of(rules::Place::Tile));
    }
  }
  std::erase_if(pairs, [&](const auto& p) { return has_catch_all(ui.doc, p.first, p.second); });
  if (!pairs.empty()) {
    std::vector<KeptPlace> kept;
    ui.edit([&](rules::Doc& d) {
      kept.clear();
      for (const auto& [id, place] : pairs) {
        // The file was read again under the lock: what it holds now is what Undo restores.
        if (has_catch_all(d, id, place)) continue;
        kept.push_back({id, d.app_place(id), place});
        d.set_app_place(id, place);
      }
    });
    if (ui.config_error) {
      // The arrangement still goes: windows move even when the rules could not be saved.
      velloran::log::info("setup could not save its window rules: {}", *ui.config_error);
      tour.rule_error = ui.config_error;
    } else {
      tour.rule_error.reset();
      tour.kept_places.insert(tour.kept_places.end(), kept.begin(), kept.end());
    }
  }
  ui.arrange(std::move(arrangement));
  if (ui.in_playground && ui.snapshot) {
    ui.snapshot->automatic = true;
    feed_status(ui);
  }
}

void undo(Ui& ui) {
  Tour& tour = *ui.tour;
  tour.arranged = false;
  tour.play.reset();
  tour.rule_error.reset();
  if (!tour.kept_places.empty()) {
    std::vector<KeptPlace> kept = std::exchange(tour.kept_places, {});
    ui.edit([&](rules::Doc& d) {
      for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        // An entry the user changed since is theirs now.
        if (d.app_place(it->bundle_id) != std::optional(it->written)) continue;
        d.set_app_place(it->bundle_id, it->before);
      }
    });
    if (ui.config_error) velloran::log::info("setup could not restore the window rules: {}", *ui.config_error);
  }
  if (!ui.in_playground) {
    send(ui, UiRequest::UndoArrangement{});
  } else if (ui.snapshot) {
    ui.snapshot->automatic = false;
    feed_status(ui);
  }
}

void finish(Ui& ui) {
  std::optional<Tour> taken = std::exchange(ui.tour, std::nullopt);
  if (!taken) return;
  if (!ui.in_playground) {
    float_and_hold(false);
    flow::record_completion(system().env);
  }
  if (taken->flow.manual) return;
  if (taken->arranged || !(ui.snapshot && ui.snapshot->accessibility)) {
    send(ui, UiRequest::SetupFinished{});
  } else {
    send(ui, UiRequest::SetupClosed{});
  }
  // Dropping the tour drops its listener, which removes the tap.
}

void toggle_launch_at_login(Ui& ui) {
  if (!ui.in_playground) {
    send(ui, UiRequest::ToggleLaunchAtLogin{});
    return;
  }
  if (!ui.snapshot) return;
  using L = velloran::app::bridge::UiLaunchAtLogin;
  auto& login = ui.snapshot->launch_at_login;
  const bool on = login.get_if<L::Enabled>() || login.get_if<L::RequiresApproval>();
  login = on ? L(L::Disabled{}) : L(L::Enabled{});
  feed_status(ui);
}

}  // namespace

void apply(Ui& ui, Effect effect) {
  switch (effect) {
    case Effect::None: return;
    case Effect::AskPermission: send(ui, UiRequest::RequestAccessibility{}); return;
    case Effect::ToggleLaunchAtLogin: toggle_launch_at_login(ui); return;
    case Effect::Granted:
      if (ui.tour) ui.tour->granted_at = system().now();
      return;
    case Effect::ArrangeAndStart:
      if (ui.tour) arrange_and_start(ui);
      return;
    case Effect::Undo:
      if (ui.tour) undo(ui);
      return;
    case Effect::Finish: finish(ui); return;
  }
}

void sync(Ui& ui) {
  if (!ui.tour) return;
  Tour& tour = *ui.tour;
  if (tour.synced_step == tour.flow.step) return;
  tour.synced_step = tour.flow.step;
  tour.board.drag.reset();
  if (ui.in_playground) return;
  const Step step = tour.flow.step;
  if (step == Step::Setup) {
    tour.conflicts = conflicts::current();
    listen_on_try_it(ui, Step::Setup);
    return;
  }
  listen_on_try_it(ui, step);
  if (step == Step::Arrange) send(ui, UiRequest::RequestInventory{});
}

void listen_on_try_it(Ui& ui, Step step) {
  if (!ui.tour) return;
  const bool on_try = step == Step::Try;
  demo::Chords chords;
  demo::Presses pairs;
  if (on_try) {
    chords = demo::chords(ui);
    pairs = demo::presses(chords);
  }
  float_and_hold(on_try);
  if (on_try && ui.app_handle && system().taps) {
    auto monitor = velloran::macos::keys::KeyMonitor::install(*system().taps, keys::listen(pairs, *ui.app_handle));
    if (monitor) {
      keys::Listener listener;
      listener.monitor = std::make_shared<velloran::macos::keys::KeyMonitor>(std::move(*monitor));
      // The tap sees only presses with Option held.
      for (std::uint8_t i = 0; i < demo::ACTION_COUNT; ++i) {
        listener.watched[i] = chords[i] && chords[i]->modifiers.alt && pairs[i];
      }
      ui.tour->listener = std::move(listener);
      return;
    }
    ui.tour->listener.reset();
    return;
  }
  ui.tour->listener.reset();
}

bool poll(Ui& ui, veda::el::tx::Tx& tx) {
  const flow::Status status = status_of(ui);
  if (!ui.tour) return false;
  const flow::Flow before = ui.tour->flow;
  Effect effect = ui.tour->flow.on(Event::changed(status));
  if (ui.tour->granted_at && system().now() - *ui.tour->granted_at >= GRANT_DELAY) {
    ui.tour->granted_at.reset();
    if (ui.tour->flow.step == Step::Setup) effect = ui.tour->flow.on(Event::of(Event::Kind::Continue));
  }
  if (status.trusted && !ui.tour->completion_recorded) {
    ui.tour->completion_recorded = true;
    if (!ui.in_playground) flow::record_completion(system().env);
  }
  apply(ui, effect);
  record_if_moved(ui, before.step);
  sync(ui);
  if (!ui.tour) return true;

  Tour& tour = *ui.tour;
  const double now = tx.now;
  bool expired = false;
  if (tour.play.last && now >= tour.play.last_at + try_it::CHORD_HIGHLIGHT) {
    tour.play.last.reset();
    tour.play.last_at = 0;
    expired = true;
  }
  if (tour.play.flash && now >= tour.play.flash->at + try_it::DEMO_FLASH) {
    tour.play.flash.reset();
    expired = true;
  }
  std::optional<double> wake;
  if (tour.play.last) wake = tour.play.last_at + try_it::CHORD_HIGHLIGHT;
  if (tour.play.flash) {
    const double end = tour.play.flash->at + try_it::DEMO_FLASH;
    wake = wake ? std::min(*wake, end) : end;
  }
  if (wake) tx.wake_at(*wake);
  if (tour.granted_at) {
    const auto left = std::max<std::chrono::nanoseconds>(GRANT_DELAY - (system().now() - *tour.granted_at), SHORTEST_WAKE);
    tx.wake_after({static_cast<std::uint64_t>(left.count() / 1'000'000'000),
                   static_cast<std::uint32_t>(left.count() % 1'000'000'000)});
  }
  return tour.flow != before || expired;
}

bool pressed(Ui& ui, std::uint8_t chord, veda::el::tx::Tx& tx) {
  if (!ui.tour || ui.tour->flow.step != Step::Try || chord >= demo::ACTION_COUNT) return false;
  try_it::Play& play = ui.tour->play;
  const std::uint64_t stage = play.demo.stage;
  const bool advanced = play.demo.press(chord).completed;
  play.last = chord;
  play.last_at = tx.now;
  if (advanced) play.flash = try_it::Flash{stage, tx.now};
  double wake = tx.now + try_it::CHORD_HIGHLIGHT;
  if (play.flash) wake = std::min(wake, play.flash->at + try_it::DEMO_FLASH);
  tx.wake_at(wake);
  if (advanced && !ui.in_playground) sound::play(play.demo.stage == demo::DONE_STAGE);
  return true;
}

void resolve(Ui& ui, std::size_t index) {
  if (!ui.tour || index >= ui.tour->conflicts.size()) return;
  auto& list = ui.tour->conflicts;
  if (!ui.in_playground && !conflicts::resolve(list[index])) return;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

bool inventory(Ui& ui, velloran::app::Inventory inv) {
  if (!ui.tour) return false;
  for (auto& app : inv.apps) {
    app.category = system().category ? system().category(app.bundle_id) : std::nullopt;
    (void)ui.app_catalog.get(app.bundle_id);
  }
  ui.tour->board.set_inventory(std::move(inv));
  return true;
}

bool run(Ui& ui, const Event& event) {
  if (!ui.tour) return false;
  const Step before = ui.tour->flow.step;
  apply(ui, ui.tour->flow.on(event));
  record_if_moved(ui, before);
  sync(ui);
  return ui.tour.has_value();
}

}  // namespace velloran_agent::onboarding

namespace velloran_agent::onboarding::view {

void advance(Ui& ui, const flow::Event& event, veda::el::tx::Tx& tx) {
  if (!run(ui, event)) return;
  if (ui.tour->flow.step == flow::Step::Try) tx.focus("demo-stage", false);
}

}  // namespace velloran_agent::onboarding::view
