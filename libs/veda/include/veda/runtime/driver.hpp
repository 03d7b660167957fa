#pragma once
// How the runtime, which knows nothing of the app's state type, reaches the app: drivers
// passed into every operation that needs the view, the state or the hooks.
#include <veda/el/el.hpp>
#include <veda/el/records.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/el/states.hpp>
#include <dudo_veru/keys.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dudo_veru::ime {
struct Ime;
}
namespace veda::playground {
struct Request;
struct Nav;
namespace region {
struct Event;
}
}  // namespace veda::playground

namespace veda::runtime::driver {

using dudo_veru::keys::KeyEvent;
using dudo_veru::keys::Mods;
using states::StateRef;

// The runtime's side of an attached story playground.
class PlaygroundDriver {
 public:
  virtual ~PlaygroundDriver() = default;
  virtual bool is_open() const = 0;
  virtual bool is_shortcut(const KeyEvent& event) const = 0;
  virtual void request(std::vector<playground::Request> requests) = 0;
  virtual bool has_pending() const = 0;
  virtual bool pending_swaps_stage() const = 0;
  virtual bool pending_replays_only() const = 0;
  virtual bool polls() const = 0;
  virtual bool poll_stage(el::Tx& tx, double now) = 0;
  virtual std::vector<KeyEvent> take_pressed() = 0;
  virtual bool pressing() const = 0;
  virtual void set_pressing(bool on) = 0;
  virtual float app_time_scale() const = 0;
  virtual void set_app_time_scale(float scale) = 0;
  virtual std::uint8_t region() const = 0;
  virtual std::uint8_t region_at(float x, float window_width) const = 0;
  // Whether the key is the focused key the playground last heard of (none equals none).
  virtual bool saw_focus(std::optional<std::string_view> key) const = 0;
  // A keyboard-region event; true when the region changed.
  virtual bool moved(const playground::region::Event& event) = 0;
  virtual playground::Nav nav(const KeyEvent& event, std::uint8_t region) const = 0;
  virtual bool side_key(const KeyEvent& event) = 0;
  // True when the filter held text and was emptied.
  virtual bool clear_filter() = 0;
  virtual std::optional<std::size_t> first_shown() const = 0;
  virtual std::optional<std::size_t> first_match() const = 0;
};

// What the drivers need of the playground beyond the runtime's interface: the shown story.
class StoryStage : public PlaygroundDriver {
 public:
  // The shown story's own state, when it has one.
  virtual std::optional<StateRef> story_state() = 0;
  // The stage's current slot holds no story state yet.
  virtual bool slot_empty() const = 0;
  // Set while the stage has the keyboard: the IME gate is skipped.
  virtual bool stage_keyboard() const = 0;
  // The IME gate: false when there is none or it declines.
  virtual bool ime_gate(StateRef story, const dudo_veru::ime::Ime& event, el::Tx& tx) = 0;
  // The typing hook; none when the playground has none.
  virtual std::optional<bool> typing(StateRef story) = 0;
  virtual std::uint64_t played() const = 0;
  // The playground's own handler state; none when it has none.
  virtual std::optional<StateRef> controls() { return std::nullopt; }
};

// An attached playground: the stage plus what it does with the app's own state and view.
template <class S>
class Live : public StoryStage {
 public:
  using View = std::function<el::El(S&, cx::CxCore&)>;
  // Builds the window's view around the app's view.
  virtual el::El compose(S& app, const View& view, cx::CxCore& cx, float width, float height) = 0;
  // Applies pending changes to the app state; answers whether the stage was swapped.
  virtual bool apply(S& app, double clock) = 0;
};

// The app's hooks as the runtime holds them. The key, modifier and IME hooks take the state
// type-erased, so a story's own state can be handed to them.
template <class S>
struct RuntimeHooks {
  std::function<el::El(S&, cx::CxCore&)> view;
  std::function<void(S&, bool)> on_focus;
  std::function<void(StateRef, const Mods&)> on_mods;
  std::function<void(S&, bool)> on_visibility;
  std::function<bool(StateRef, const dudo_veru::ime::Ime&, el::Tx&)> on_ime;
  std::unique_ptr<Live<S>> playground;
};

template <class S>
using PollFn = std::function<bool(S&, el::Tx&, double)>;
template <class S>
using KeyFn = std::function<bool(StateRef, const KeyEvent&, const Mods&)>;

class ViewDriver {
 public:
  virtual ~ViewDriver() = default;
  virtual States states_ref() = 0;
  virtual el::El view(cx::CxCore& cx, float width, float height) = 0;
};

class AppDriver : public ViewDriver {
 public:
  virtual States states() = 0;
  virtual bool has_poll() const = 0;
  virtual bool poll(el::Tx& tx, double now) = 0;
  virtual bool has_on_key() const = 0;
  virtual bool on_key(const KeyEvent& event, const Mods& mods) = 0;
  virtual bool has_on_focus() const = 0;
  virtual void on_focus(bool focused) = 0;
  virtual bool has_on_mods() const = 0;
  virtual bool on_mods(const Mods& mods) = 0;
  virtual bool has_on_visibility() const = 0;
  virtual void on_visibility(bool visible) = 0;
  virtual bool has_on_ime() const = 0;
  virtual bool on_ime(const dudo_veru::ime::Ime& event, el::Tx& tx) = 0;
  virtual PlaygroundDriver* playground() = 0;
  virtual PlaygroundDriver* playground_mut() = 0;
  virtual bool playground_apply(double clock) = 0;
  virtual bool playground_typing() = 0;
  virtual std::uint64_t playground_played() const = 0;
};

// Clears the transaction's IME mark when the IME hook did not take the event.
void clear_ime_mark(el::Tx& tx);

// The driver of one call over a runtime's app state and hooks.
template <class S>
class AppRefMut final : public AppDriver {
 public:
  AppRefMut(S& app, RuntimeHooks<S>& hooks, const PollFn<S>* poll = nullptr, const KeyFn<S>* key = nullptr)
      : app_(app), hooks_(hooks), poll_(poll), key_(key) {}

  States states_ref() override { return redirected(); }
  el::El view(cx::CxCore& cx, float width, float height) override {
    if (hooks_.playground) return hooks_.playground->compose(app_, hooks_.view, cx, width, height);
    return hooks_.view(app_, cx);
  }
  States states() override { return redirected(); }
  bool has_poll() const override { return poll_ != nullptr && *poll_; }
  bool poll(el::Tx& tx, double now) override { return has_poll() && (*poll_)(app_, tx, now); }
  bool has_on_key() const override { return key_ != nullptr && *key_; }
  bool on_key(const KeyEvent& event, const Mods& mods) override {
    if (!has_on_key()) return false;
    auto target = story_target();
    return target && (*key_)(*target, event, mods);
  }
  bool has_on_focus() const override { return static_cast<bool>(hooks_.on_focus); }
  void on_focus(bool focused) override {
    if (hooks_.on_focus) hooks_.on_focus(app_, focused);
  }
  bool has_on_mods() const override { return static_cast<bool>(hooks_.on_mods); }
  bool on_mods(const Mods& mods) override {
    if (!hooks_.on_mods) return false;
    auto target = story_target();
    if (!target) return false;
    hooks_.on_mods(*target, mods);
    return true;
  }
  bool has_on_visibility() const override { return static_cast<bool>(hooks_.on_visibility); }
  void on_visibility(bool visible) override {
    if (hooks_.on_visibility) hooks_.on_visibility(app_, visible);
  }
  bool has_on_ime() const override { return static_cast<bool>(hooks_.on_ime); }
  bool on_ime(const dudo_veru::ime::Ime& event, el::Tx& tx) override {
    if (!hooks_.on_ime) return false;
    const bool taken = ime_taken(event, tx);
    if (!taken) clear_ime_mark(tx);
    return taken;
  }
  PlaygroundDriver* playground() override { return hooks_.playground.get(); }
  PlaygroundDriver* playground_mut() override { return hooks_.playground.get(); }
  bool playground_apply(double clock) override { return hooks_.playground && hooks_.playground->apply(app_, clock); }
  bool playground_typing() override {
    Live<S>* live = hooks_.playground.get();
    if (live == nullptr || !live->is_open() || live->slot_empty()) return false;
    return live->typing(story_or_app()).value_or(false);
  }
  std::uint64_t playground_played() const override {
    return hooks_.playground ? hooks_.playground->played() : 0;
  }

 private:
  bool open() const { return hooks_.playground && hooks_.playground->is_open(); }
  StateRef story_or_app() {
    if (open())
      if (auto story = hooks_.playground->story_state()) return *story;
    return StateRef::of(app_);
  }
  // The state keys and modifier keys go to; none while the open stage's slot is empty.
  std::optional<StateRef> story_target() {
    if (open() && hooks_.playground->slot_empty()) return std::nullopt;
    return story_or_app();
  }
  // The shown story's state (else the app's), then the playground's own handler state.
  States redirected() {
    if (!hooks_.playground) return States{StateRef::of(app_), std::nullopt};
    const auto controls = hooks_.playground->controls();
    if (open())
      if (auto story = hooks_.playground->story_state())
        return States{*story, controls ? controls : std::optional<StateRef>(StateRef::of(app_))};
    return States{StateRef::of(app_), controls};
  }
  bool ime_taken(const dudo_veru::ime::Ime& event, el::Tx& tx) {
    if (!open()) return hooks_.on_ime(StateRef::of(app_), event, tx);
    Live<S>& live = *hooks_.playground;
    if (!live.stage_keyboard()) {
      const bool gated = !live.slot_empty() && live.ime_gate(story_or_app(), event, tx);
      if (gated && !live.is_open()) return hooks_.on_ime(StateRef::of(app_), event, tx);
    }
    if (live.slot_empty()) return false;
    return hooks_.on_ime(story_or_app(), event, tx);
  }

  S& app_;
  RuntimeHooks<S>& hooks_;
  const PollFn<S>* poll_;
  const KeyFn<S>* key_;
};

}  // namespace veda::runtime::driver
