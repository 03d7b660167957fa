#pragma once
// The story playground an app registers: its extra stories, keyed actions, side columns,
// stage kinds, sizes and variants; and the live playground a window's runtime holds.
#include <veda/host/app/app.hpp>
#include <veda/el/tx.hpp>
#include <veda/host/native_menu/hub.hpp>
#include <veda/playground/live.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/host/runtime.hpp>
#include <veda/el/scene_clock.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace veda::playground {

// The environment switch: exactly "0" hides the playground unless --playground is given.
bool hidden_by_env();
inline bool offered_by_env() { return !hidden_by_env(); }

// The open/close shortcut Shift+Cmd+D as (key row, modifier bits); key 255 when it does not
// parse.
std::pair<std::uint8_t, std::uint8_t> default_shortcut();

template <class App>
using StoryView = std::function<el::El(App&, runtime::cx::CxCore&)>;

// A story that is not a scene: a view of the real app state, or a story with its own state.
template <class App>
struct Page {
  std::string name;
  StoryView<App> view;
  std::shared_ptr<live::OwnStory> own;
};

// A side-column view of a story.
template <class App>
struct Side {
  enum class Kind : std::uint8_t { Plain, WithReal, Keyed };
  Kind kind = Kind::Plain;
  StoryView<App> plain;
  std::function<el::El(App&, App&, runtime::cx::CxCore&)> with_real;  // story, real
  std::function<el::El(App&, bool, runtime::cx::CxCore&)> keyed;      // story, side slot focused
  std::function<bool(App&, const dudo_veru::keys::KeyEvent&)> key;    // true when it used the key
};

template <class App>
class Playground {
 public:
  using Action = std::function<void(App&, stage::Play<App>&)>;

  Playground() { std::tie(shortcut_key, shortcut_mods) = default_shortcut(); }

  Playground sizes_of(std::vector<live::Size> list) && {
    sizes = std::move(list);
    return std::move(*this);
  }
  Playground trigger(std::string story, char32_t key, std::string name, Action action) && {
    triggers.emplace_back(std::move(story), stage::trigger<App>(key, std::move(name), std::move(action)));
    return std::move(*this);
  }

  std::vector<Page<App>> pages;
  std::vector<std::pair<std::string, stage::Trigger<App>>> triggers;
  std::vector<std::pair<std::string, Side<App>>> sides;
  std::vector<std::pair<std::string, stage::Stage>> stages;
  std::vector<live::Size> sizes;
  std::vector<std::tuple<std::string, std::string, std::function<void(App&)>>> variants;
  std::vector<std::string> group_order;
  folds::Folds folds;
  bool start_folded = false;
  std::function<bool(std::string_view)> list_if;
  std::function<App(App&)> fixture;
  std::function<void(App&, App&)> keep_hook;  // story state, real state
  std::function<bool(App&)> typing_of;
  std::function<bool(App&)> dark_of;
  widths::Widths widths;
  std::uint8_t shortcut_key = 255;
  std::uint8_t shortcut_mods = 0;
  bool bar = true;
  bool enabled = false;
};

namespace live {

// The app-typed half of a live playground.
template <class App>
struct TypedStage {
  std::vector<std::optional<StoryView<App>>> page_views;  // by page position; none for own stories
  std::vector<std::pair<std::size_t, stage::Trigger<App>>> triggers;
  std::vector<std::pair<std::size_t, Side<App>>> sides;
  std::vector<std::pair<std::size_t, std::function<void(App&)>>> variants;
  std::function<App()> init;
  std::vector<std::pair<std::string, std::function<void(App&)>>> scenes;
  std::function<App(App&)> fixture;
  std::function<void(App&, App&)> keep_hook;
  std::function<bool(App&)> typing_of;
  std::function<bool(App&)> dark_of;
  runtime::driver::PollFn<App> poll;
  std::unique_ptr<stage::Staged<App>> staged;

  const Side<App>* side_of(std::size_t story) const {
    for (const auto& [at, side] : sides)
      if (at == story) return &side;
    return nullptr;
  }
};

// The typed stage and the real app state, for one application of requests.
template <class App>
class SceneSession final : public SceneOps {
 public:
  SceneSession(TypedStage<App>& typed, App& real) : typed_(typed), real_(real) {}

  states::StateRef real() override { return states::StateRef::of(real_); }
  void keep() override {
    if (typed_.staged && typed_.keep_hook) typed_.keep_hook(typed_.staged->app, real_);
  }
  void clear_scene() override { typed_.staged.reset(); }
  void build_scene(std::size_t story, std::size_t variant, double now, double step) override {
    if (story >= typed_.scenes.size()) return;
    const std::function<void(App&)>* setup = nullptr;
    std::size_t seen = 0;
    for (const auto& [at, f] : typed_.variants)
      if (at == story && seen++ == variant) {
        setup = &f;
        break;
      }
    const with_scene_clock clock(SceneClock{std::bit_cast<std::uint64_t>(now),
                                            std::bit_cast<std::uint32_t>(static_cast<float>(step))});
    App state = typed_.fixture ? typed_.fixture(real_) : typed_.init();
    if (typed_.scenes[story].second) typed_.scenes[story].second(state);
    if (setup) (*setup)(state);
    typed_.staged = std::make_unique<stage::Staged<App>>(stage::Staged<App>{std::move(state), {}});
  }
  void trigger_scene(std::size_t story, char32_t key, double now) override {
    if (!typed_.staged) return;
    for (const auto& [at, t] : typed_.triggers)
      if (at == story && t.key == key) {
        typed_.staged->queue.push_back(stage::Queued<App>{now, t.queued()});
        return;
      }
  }

 private:
  TypedStage<App>& typed_;
  App& real_;
};

// Runs the due steps of a staged queue, at most 64 a frame; whether any ran.
template <class App>
bool run_due(stage::Staged<App>& staged, el::Tx& tx, std::vector<dudo_veru::keys::KeyEvent>& pressed, double now) {
  const double limit = now + 0.000001;
  bool ran = false;
  auto& queue = staged.queue;
  for (int i = 0; i < 64; ++i) {
    std::optional<std::size_t> pick;
    for (std::size_t j = 0; j < queue.size(); ++j)
      if (queue[j].due <= limit && (!pick || queue[j].due < queue[*pick].due)) pick = j;
    if (!pick) break;
    stage::Queued<App> entry = std::move(queue[*pick]);
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(*pick));
    stage::Play<App> play{tx, queue, pressed, entry.due};
    if (entry.run) entry.run(staged.app, play);
    ran = true;
  }
  if (!queue.empty()) {
    double earliest = queue.front().due;
    for (const auto& q : queue) earliest = std::min(earliest, q.due);
    const double wait = std::max(earliest - limit, 0.0);
    const double secs = std::floor(wait);
    tx.wake_after(el::tx::Duration{static_cast<std::uint64_t>(secs), static_cast<std::uint32_t>((wait - secs) * 1e9)});
  }
  return ran;
}

// The window's colours as the views read them.
view::WindowChrome chrome_of(const runtime::cx::CxCore& cx, bool app_dark);

template <class App>
class Live final : public runtime::driver::Live<App> {
 public:
  using KeyEvent = dudo_veru::keys::KeyEvent;
  using View = typename runtime::driver::Live<App>::View;

  Live(Playground<App> reg, const app::AppSpec<App>& spec, bool hosted) : typed(), core(collect(reg, spec, hosted)) {
    // Stories start from the app's blank scene state when it has one, never from its live start.
    typed.init = spec.fixture ? spec.fixture : spec.state;
    typed.scenes = spec.scenes;
    typed.fixture = std::move(reg.fixture);
    typed.keep_hook = std::move(reg.keep_hook);
    typed.typing_of = std::move(reg.typing_of);
    typed.dark_of = std::move(reg.dark_of);
    typed.poll = spec.poll;
  }

  TypedStage<App> typed;  // before `core`: collecting the registration fills it
  LiveCore core;

  // runtime::driver::Live
  el::El compose(App& app, const View& view, runtime::cx::CxCore& cx, float width, float height) override {
    const bool app_dark = typed.dark_of ? typed.dark_of(app) : cx.dark;
    if (!core.open) {
      if (!core.bar) return view(app, cx);
      return core.closed_view(view(app, cx), app_dark, width, height);
    }
    const bool stage_dark = core.dark == 2 ? app_dark : core.dark == 1;
    const auto in_stage = [&](auto&& build) {
      runtime::cx::CxCore copy = cx.clone();
      copy.dark = stage_dark;
      if (core.reduce_motion) copy.reduce_motion = true;
      el::El out = build(copy);
      cx.absorb(std::move(copy));
      return out;
    };
    std::optional<el::El> stage, side;
    if (typed.staged) {
      App& story = typed.staged->app;
      stage = in_stage([&](runtime::cx::CxCore& c) { return view(story, c); });
      if (const Side<App>* s = typed.side_of(core.current)) {
        switch (s->kind) {
          case Side<App>::Kind::Plain:
            if (s->plain) side = in_stage([&](runtime::cx::CxCore& c) { return s->plain(story, c); });
            break;
          case Side<App>::Kind::WithReal:
            if (s->with_real) side = in_stage([&](runtime::cx::CxCore& c) { return s->with_real(story, app, c); });
            break;
          case Side<App>::Kind::Keyed:
            if (s->keyed)
              side = in_stage([&](runtime::cx::CxCore& c) { return s->keyed(story, core.keyboard.side_slot, c); });
            break;
        }
      }
    } else if (core.current >= core.first_page && core.current < core.stories.size()) {
      const std::size_t page = core.current - core.first_page;
      if (page < typed.page_views.size() && typed.page_views[page]) {
        const auto& pv = *typed.page_views[page];
        stage = in_stage([&](runtime::cx::CxCore& c) { return pv(app, c); });
      } else {
        stage = core.own_stage_view(stage_dark, cx);
        side = core.own_side_view(cx);
      }
    }
    return core.open_view(std::move(stage), std::move(side), chrome_of(cx, app_dark), app_dark, width, height);
  }
  bool apply(App& app, double clock) override {
    if (core.requests.empty()) return false;
    SceneSession<App> session(typed, app);
    core.apply_requests(session, clock);
    return true;
  }

  // runtime::driver::PlaygroundDriver
  bool is_open() const override { return core.open; }
  bool is_shortcut(const KeyEvent& event) const override { return core.is_shortcut(event); }
  void request(std::vector<Request> requests) override { core.request(std::move(requests)); }
  bool has_pending() const override { return !core.requests.empty(); }
  bool pending_swaps_stage() const override { return core.pending_swaps_stage(); }
  bool pending_replays_only() const override { return core.pending_replays_only(); }
  bool polls() const override {
    if (!core.open) return false;
    if (typed.staged) return static_cast<bool>(typed.poll) || !typed.staged->queue.empty();
    return core.own_polls();
  }
  bool poll_stage(el::Tx& tx, double now) override {
    core.now = now;
    if (!core.open) return false;
    if (!typed.staged) return core.poll_own(tx, now);
    bool ran = run_due(*typed.staged, tx, core.pressed, now);
    if (typed.poll && typed.poll(typed.staged->app, tx, now)) ran = true;
    return ran;
  }
  std::vector<KeyEvent> take_pressed() override { return core.take_pressed(); }
  bool pressing() const override { return core.pressing; }
  void set_pressing(bool on) override { core.pressing = on; }
  float app_time_scale() const override { return core.time_scale; }
  void set_app_time_scale(float scale) override { core.time_scale = scale; }
  std::uint8_t region() const override { return core.keyboard.region; }
  std::uint8_t region_at(float x, float window_width) const override { return core.region_at(x, window_width); }
  bool saw_focus(std::optional<std::string_view> key) const override { return core.saw_focus(key); }
  bool moved(const region::Event& event) override { return core.moved(event); }
  Nav nav(const KeyEvent& event, std::uint8_t region) const override { return core.nav(event, region); }
  bool side_key(const KeyEvent& event) override {
    if (!core.open) return false;
    if (!typed.staged) return core.side_key_own(event);
    for (const auto& [at, side] : typed.sides)
      if (at == core.current && side.kind == Side<App>::Kind::Keyed) {
        if (side.key && side.key(typed.staged->app, event)) return true;
        break;
      }
    return std::holds_alternative<dudo_veru::keys::Key::Left>(event.key.v);
  }
  bool clear_filter() override { return core.clear_filter(); }
  std::optional<std::size_t> first_shown() const override { return core.first_shown(); }
  std::optional<std::size_t> first_match() const override { return core.first_match(); }

  // runtime::driver::StoryStage
  std::optional<states::StateRef> story_state() override {
    if (core.open && typed.staged) return states::StateRef::of(typed.staged->app);
    return std::nullopt;
  }
  bool slot_empty() const override { return core.open && !typed.staged && core.current < core.first_page; }
  bool stage_keyboard() const override { return core.keyboard.region == region::STAGE; }
  bool ime_gate(states::StateRef, const dudo_veru::ime::Ime&, el::Tx&) override { return false; }
  std::optional<bool> typing(states::StateRef state) override {
    if (!typed.typing_of || state.type != states::type_id<App>()) return std::nullopt;
    return typed.typing_of(*static_cast<App*>(state.value));
  }
  std::uint64_t played() const override { return core.played; }
  std::optional<states::StateRef> controls() override { return states::StateRef::of(core.controls); }

 private:
  // Resolves the registration's story names against the scenes and keeps the typed parts.
  Init collect(Playground<App>& reg, const app::AppSpec<App>& spec, bool hosted) {
    Init init;
    for (const auto& scene : spec.scenes) init.scenes.push_back(scene.first);
    for (auto& page : reg.pages) {
      init.pages.emplace_back(page.name, page.own);
      typed.page_views.push_back(page.own ? std::nullopt : std::optional<StoryView<App>>(page.view));
    }
    for (auto& [story, trigger] : reg.triggers)
      if (auto at = open::resolve_scene(init.scenes, story)) {
        init.triggers.emplace_back(*at, trigger.key, trigger.name);
        typed.triggers.emplace_back(*at, std::move(trigger));
      }
    for (auto& [story, side] : reg.sides)
      if (auto at = open::resolve_scene(init.scenes, story)) {
        if (side.kind == Side<App>::Kind::Keyed) init.keyed_sides.push_back(*at);
        typed.sides.emplace_back(*at, std::move(side));
      }
    for (const auto& [story, kind] : reg.stages)
      if (auto at = open::resolve_scene(init.scenes, story)) init.stages.emplace_back(*at, kind);
    for (auto& [story, name, setup] : reg.variants)
      if (auto at = open::resolve_scene(init.scenes, story)) {
        init.variants.emplace_back(*at, name);
        typed.variants.emplace_back(*at, std::move(setup));
      }
    init.sizes = reg.sizes;
    init.group_order = reg.group_order;
    init.folds = std::move(reg.folds);
    init.start_folded = reg.start_folded;
    init.list_if = reg.list_if;
    init.widths = std::move(reg.widths);
    init.shortcut_key = reg.shortcut_key;
    init.shortcut_mods = reg.shortcut_mods;
    init.hosted = hosted;
    init.bar = reg.bar;
    return init;
  }
};

}  // namespace live

// Builds the live playground for a window's runtime, or drops the registration: only an
// enabled registration attaches, and only when asked for at launch or hosted and offered.
template <class App>
void attach(runtime::Runtime<App>& rt, std::shared_ptr<Playground<App>> reg, const app::AppSpec<App>& spec,
            const std::optional<std::optional<std::string>>& launch, const std::optional<std::string>& variant,
            bool hosted) {
  if (!reg || !reg->enabled) return;
  if (!launch && !(hosted && !hidden_by_env())) return;
  widths::Widths::attach_prefs(reg->widths, hosted, spec.id.empty() ? spec.name : spec.id);
  auto live = std::make_unique<live::Live<App>>(std::move(*reg), spec, hosted);
  live->core.queue_launch(launch, variant);
  rt.attach_playground(std::move(live));
}

}  // namespace veda::playground

namespace veda::app {

template <class S>
App<S>& App<S>::playground(playground::Playground<S> registration) & {
  if (registration.enabled && playground::offered_by_env()) {
    auto item = native_menu::MenuItem<S>::make("Playground", [](S&, el::Tx& tx) { tx.toggle_playground(); })
                    .id("veda.playground")
                    .menu("View");
    if (registration.shortcut_key != 255)
      item = std::move(item).shortcut(registration.shortcut_key, registration.shortcut_mods);
    shared->menus.push(item.description, item.action);
  }
  playground_registration = std::make_shared<playground::Playground<S>>(std::move(registration));
  playground_attach = &playground::attach<S>;
  return *this;
}

}  // namespace veda::app
