#pragma once
// The part of a live playground that does not know the app's state type: the story list with
// its groups, filter and folds, the selected story and variant, keyboard navigation, the
// request queue and the stage settings.
#include <veda/playground/controls.hpp>
#include <veda/playground/folds.hpp>
#include <veda/playground/open.hpp>
#include <veda/el/playground/region.hpp>
#include <veda/el/playground/request.hpp>
#include <veda/playground/stage.hpp>
#include <veda/playground/view.hpp>
#include <veda/playground/widths.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/el/states.hpp>

#include <dudo_veru/keys.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace veda::playground::live {

using dudo_veru::keys::KeyEvent;

// What an own story may say of its stage: a fixed size when `flags` is set.
struct Extra {
  std::uint32_t flags = 0;
  float width = 0;
  float height = 0;
  bool operator==(const Extra&) const = default;
};

// A story with a state of its own instead of a scene of the app's state.
class OwnStory {
 public:
  virtual ~OwnStory() = default;
  virtual KeyHints keys() const { return {}; }
  virtual std::vector<std::string> variants() const { return {}; }
  virtual bool keyed_side() const { return false; }
  virtual stage::Stage stage() const { return stage::PLAIN; }
  virtual Extra extra() const { return {}; }
  // A fresh state from the real app state and a variant.
  virtual std::shared_ptr<void> fresh(states::StateRef real, std::size_t variant) = 0;
  virtual el::El stage_view(void* state, runtime::cx::CxCore& cx) = 0;
  virtual std::optional<el::El> side_view(void*, runtime::cx::CxCore&) { return std::nullopt; }
  virtual bool polls(const void*) const { return false; }
  virtual bool poll(void*, el::Tx&, std::vector<KeyEvent>&, double) { return false; }
  virtual bool side_key(void*, const KeyEvent&) { return false; }
  virtual void trigger(void*, char32_t) {}
  virtual void leave(void*) {}
};

struct OwnedStory {
  std::shared_ptr<OwnStory> story;
  std::shared_ptr<void> state;  // none until the story runs
};

struct StoryMeta {
  KeyHints keys;  // r first
  std::vector<std::string> variants;
  std::string name;
  std::string group;
  std::string leaf;
  Extra extra;
  bool has_triggers = false;
  bool keyed_side = false;
  bool still = false;  // nothing to replay
  stage::Stage stage = stage::PLAIN;
};

// A line of the story list: a group header (with `group`) or a story.
struct Row {
  std::optional<std::string> group;
  std::size_t index = 0;  // the story, or a header's first listed story
  std::size_t depth = 0;
  bool operator==(const Row&) const = default;
};

// The app-typed work the live state hands out.
class SceneOps {
 public:
  virtual ~SceneOps() = default;
  virtual states::StateRef real() = 0;
  virtual void keep() = 0;
  virtual void clear_scene() = 0;
  virtual void build_scene(std::size_t story, std::size_t variant, double now, double step) = 0;
  virtual void trigger_scene(std::size_t story, char32_t key, double now) = 0;
};

using Size = std::tuple<std::string, float, float>;

// What the typed playground collected from its registration, story names resolved to indices.
struct Init {
  std::vector<std::string> scenes;
  std::vector<std::pair<std::string, std::shared_ptr<OwnStory>>> pages;
  std::vector<std::tuple<std::size_t, char32_t, std::string>> triggers;
  std::vector<std::size_t> keyed_sides;
  std::vector<std::pair<std::size_t, stage::Stage>> stages;
  std::vector<std::pair<std::size_t, std::string>> variants;
  std::vector<Size> sizes;
  std::vector<std::string> group_order;
  folds::Folds folds;
  bool start_folded = false;
  std::function<bool(std::string_view)> list_if;
  widths::Widths widths;
  std::uint8_t shortcut_key = 255;
  std::uint8_t shortcut_mods = 0;
  bool hosted = false;
  bool bar = true;
};

// The frame step of the stage's motion clock while a story is built.
inline constexpr double STEP = 1.0 / 60.0;

class LiveCore {
 public:
  explicit LiveCore(Init init);

  void request(std::vector<Request> more);
  // The --playground and --variant options: an unknown story or variant ends the process.
  void queue_launch(const std::optional<std::optional<std::string>>& launch, const std::optional<std::string>& variant);
  void apply_requests(SceneOps& ops, double now);
  void select(std::size_t story, SceneOps& ops);
  void reveal(std::size_t story);
  std::optional<std::size_t> find(std::string_view text) const;
  // Chooses the variant of a story (the current one without a story text); an error message
  // when the story or variant is unknown.
  std::optional<std::string> open_at(std::optional<std::string_view> story, std::optional<std::string_view> variant);

  bool is_shortcut(const KeyEvent& event) const;
  bool pending_swaps_stage() const;
  bool pending_replays_only() const;
  Nav nav(const KeyEvent& event, std::uint8_t region) const;
  bool clear_filter();
  std::optional<std::size_t> first_shown() const;
  std::optional<std::size_t> first_match() const;

  std::vector<Row> rows() const;
  // Orders stories into nested group buckets (top-level groups by `order`), appended to `out`.
  static void gather(const std::vector<StoryMeta>& stories, std::span<const std::size_t> picked, std::size_t level,
                     std::span<const std::string> order, std::vector<std::size_t>& out);
  std::vector<std::string> all_groups() const;
  void settle();
  bool matches(std::size_t story) const;
  bool is_folded(std::string_view group) const;
  static std::optional<std::string> parent(std::string_view group);
  // The filter holds more than white space.
  bool filtering() const;

  bool poll_own(el::Tx& tx, double now);
  bool own_polls() const;
  // Takes the keys pressed since the last take, counting them as played.
  std::vector<KeyEvent> take_pressed();
  std::optional<el::El> own_side_view(runtime::cx::CxCore& cx);
  std::optional<el::El> own_stage_view(bool dark, runtime::cx::CxCore& cx);
  bool side_key_own(const KeyEvent& event);
  bool running_own() const;

  bool moved(const region::Event& event) { return keyboard.step(event); }
  bool saw_focus(std::optional<std::string_view> key) const;
  std::uint8_t region_at(float x, float window_width) const;

  // Views.
  el::El sidebar(const zevo_zovi::tok::BaseTokens& tokens, bool app_dark, const view::WindowChrome& chrome,
                 float title_inset, float width, float height) const;
  el::El open_view(std::optional<el::El> stage, std::optional<el::El> side, const view::WindowChrome& chrome,
                   bool app_dark, float window_width, float window_height) const;
  el::El closed_view(el::El app, bool app_dark, float window_width, float window_height) const;
  el::El sidebar_edge(float boundary, float window_width, float height) const;
  el::El side_edge(float side_width, float window_width, float height) const;
  // The stage size menu: ("0", "Window"), then one item per size.
  std::vector<std::pair<std::string, std::string>> size_menu() const;
  // (width, height) of the current story's stage and whether it is a fixed size (framed) or
  // a chosen one (outlined).
  struct StageSize {
    float width = 0, height = 0;
    bool fixed = false, chosen = false;
  };
  std::optional<StageSize> stage_size(float free, float window_height) const;

  Controls controls;
  std::vector<StoryMeta> stories;
  std::vector<std::size_t> chosen;
  std::vector<Size> sizes;
  std::vector<std::size_t> shown;
  std::vector<std::string> folded;
  std::vector<std::optional<OwnedStory>> owned;  // one per page
  std::vector<Request> requests;
  std::vector<KeyEvent> pressed;
  region::Keyboard keyboard;
  folds::Folds folds;
  bool start_folded = false;
  std::size_t first_page = 0;
  std::size_t current = 0;
  std::optional<std::string> focus_group;
  widths::Widths widths;
  std::size_t size = 0;
  std::uint64_t played = 0;
  double now = 0;
  std::uint32_t generation = 0;
  float time_scale = 1;
  std::uint8_t shortcut_key = 255;
  std::uint8_t shortcut_mods = 0;
  bool hosted = false;
  bool bar = true;
  bool open = false;
  bool reduce_motion = false;
  bool pressing = false;
  std::uint8_t dark = 2;  // 0 light, 1 dark, 2 follow the app

 private:
  void apply_one(Request r, SceneOps& ops);
  void close(SceneOps& ops);
  void open_story(const std::optional<std::string>& name, SceneOps& ops);
  void replay(SceneOps& ops);
  void save_folds() const;
  void load_widths();
  OwnedStory* own_at(std::size_t story);
  const OwnedStory* own_at(std::size_t story) const;
};

// The group prefixes of a group path: A, A/B, A/B/C for A/B/C.
std::vector<std::string> groups_of(std::string_view group);

}  // namespace veda::playground::live
