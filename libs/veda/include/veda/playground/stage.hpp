#pragma once
// What a story's keyed actions run on: the staged copy of the app state and its queue of
// timed steps.
#include <veda/el/tx.hpp>

#include <dudo_veru/keys.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::playground::stage {

// How the stage holds a story: 0 plain, 1 in a scrolling margin, 2 filling the stage area.
using Stage = std::uint8_t;
inline constexpr Stage PLAIN = 0, MARGIN = 1, FILL = 2;

template <class App>
struct Play;

// A one-shot step of the staged queue.
template <class App>
using Step = std::function<void(App&, Play<App>&)>;

template <class App>
struct Queued {
  double due = 0;  // seconds on the frame clock
  Step<App> run;
};

template <class App>
struct Play {
  el::Tx& tx;
  std::vector<Queued<App>>& queue;
  std::vector<dudo_veru::keys::KeyEvent>& keys;  // pressed into the stage after the poll
  double at = 0;                                 // when the running step was due

  // Runs the action this long after the running step; a negative or NaN delay counts as 0.
  void after(double delay, Step<App> action) {
    const double d = std::isnan(delay) ? 0.0 : std::max(delay, 0.0);
    queue.push_back(Queued<App>{at + d, std::move(action)});
  }
};

template <class App>
struct Staged {
  App app;
  std::vector<Queued<App>> queue;
};

// The key a trigger is stored under: an ASCII capital lower-cased. j and k move between
// stories, so a trigger on them stops the program.
char32_t trigger_key(char32_t key, std::string_view name);

template <class App>
struct Trigger {
  std::string name;
  std::shared_ptr<const std::function<void(App&, Play<App>&)>> action;
  char32_t key = 0;

  // A queue entry that marks the app as changed and runs the action.
  Step<App> queued() const {
    return [action = action](App& app, Play<App>& play) {
      play.tx.app_changed = true;
      (*action)(app, play);
    };
  }
};

template <class App, class F>
Trigger<App> trigger(char32_t key, std::string name, F action) {
  const char32_t stored = trigger_key(key, name);
  return Trigger<App>{std::move(name), std::make_shared<const std::function<void(App&, Play<App>&)>>(std::move(action)),
                      stored};
}

}  // namespace veda::playground::stage
