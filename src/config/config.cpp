#include <velloran/config/config.hpp>
#include <velloran/defaults.hpp>

#include "reader.hpp"
#include "text.hpp"

#include <base/debug_format.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace velloran::config {

namespace {

using Failure = std::unexpected<std::string>;

std::expected<WindowRule, std::string> check_rule(RawWindowRule raw) {
  if (!raw.bundle_id && !raw.title && !raw.title_contains) {
    return Failure("window rule must contain at least one matcher");
  }
  if (raw.title_contains && raw.title_contains->empty()) return Failure("title_contains cannot be empty");

  RuleAction action;
  const std::string& word = raw.action;
  if (word == "float" || word == "pin" || word == "tile" || word == "ignore") {
    if (raw.workspace) return Failure(fmt::format("{} rule cannot specify workspace", word));
    if (raw.windows) return Failure(fmt::format("{} rule cannot specify windows", word));
    if (word == "float") action.value = RuleAction::Float{};
    if (word == "pin") action.value = RuleAction::Pin{};
    if (word == "tile") action.value = RuleAction::Tile{};
    if (word == "ignore") action.value = RuleAction::Ignore{};
  } else if (word == "route") {
    if (!raw.workspace) return Failure("route rule requires workspace");
    action.value = RuleAction::Route{*raw.workspace, raw.windows.value_or(RouteWindows::First)};
  } else {
    return Failure(fmt::format("unknown window rule action {}", base::debug_quote(word)));
  }

  WindowMatcher matcher{std::move(raw.bundle_id), std::move(raw.title), std::nullopt};
  if (raw.title_contains) matcher.title_contains = text::lower(*raw.title_contains);
  return WindowRule{std::move(matcher), std::move(action)};
}

std::expected<std::int32_t, std::string> checked(spacing::SpacingKey key, std::optional<std::int64_t> value,
                                                 std::int32_t otherwise) {
  if (!value) return otherwise;
  return spacing::check(key, *value);
}

std::expected<spacing::Spacing, std::string> check_spacing(const RawSettings& settings) {
  using spacing::SpacingKey;
  const RawGaps& gaps = settings.gaps;
  std::int32_t side_default = 0;
  if (gaps.outer) {
    auto outer = spacing::check_outer(*gaps.outer);
    if (!outer) return Failure(outer.error());
    side_default = *outer;
  }
  spacing::Spacing out;
  auto inner = checked(SpacingKey::Inner, gaps.inner, 0);
  if (!inner) return Failure(inner.error());
  auto top = checked(SpacingKey::Top, gaps.top, side_default);
  if (!top) return Failure(top.error());
  auto bottom = checked(SpacingKey::Bottom, gaps.bottom, side_default);
  if (!bottom) return Failure(bottom.error());
  auto left = checked(SpacingKey::Left, gaps.left, side_default);
  if (!left) return Failure(left.error());
  auto right = checked(SpacingKey::Right, gaps.right, side_default);
  if (!right) return Failure(right.error());
  auto width = spacing::check(SpacingKey::SingleWindowMaxWidth, settings.single_window_max_width);
  if (!width) return Failure(width.error());
  auto height = spacing::check(SpacingKey::SingleWindowMaxHeight, settings.single_window_max_height);
  if (!height) return Failure(height.error());
  out.inner = *inner;
  out.top = *top;
  out.bottom = *bottom;
  out.left = *left;
  out.right = *right;
  out.single_window_max_width = *width;
  out.single_window_max_height = *height;
  return out;
}

// Lower-cases the title at most once however many rules ask for it.
class TitleView {
 public:
  explicit TitleView(const observation::ObservedWindow& window) : title_(window.title.get()) {}
  const std::string* exact() const { return title_; }
  const std::string* lowered() {
    if (title_ && !lowered_) lowered_ = text::lower(*title_);
    return lowered_ ? &*lowered_ : nullptr;
  }

 private:
  const std::string* title_;
  std::optional<std::string> lowered_;
};

bool matches(const WindowMatcher& m, std::string_view bundle_id, TitleView& title) {
  if (m.bundle_id && *m.bundle_id != bundle_id) return false;
  if (m.title && (!title.exact() || *m.title != *title.exact())) return false;
  if (m.title_contains) {
    const std::string* lowered = title.lowered();
    if (!lowered || lowered->find(*m.title_contains) == std::string::npos) return false;
  }
  return true;
}

}  // namespace

std::expected<Config, std::string> Config::parse(std::string_view document) {
  auto raw = reader::read(document);
  if (!raw) return Failure(std::move(raw.error()));

  if (raw->version != 1) return Failure(fmt::format("unsupported config version {}; expected 1", raw->version));

  Config config;
  config.rules.reserve(raw->rules.size());
  for (auto& entry : raw->rules) {
    auto rule = check_rule(std::move(entry));
    if (!rule) return Failure(std::move(rule.error()));
    config.rules.push_back(std::move(*rule));
  }

  for (auto& entry : raw->workspaces) {
    if (text::trim(entry.monitor).empty()) {
      return Failure(fmt::format("workspace {} monitor cannot be empty", entry.workspace.text()));
    }
    for (const auto& [earlier, selector] : config.workspaces) {
      if (earlier == entry.workspace) {
        return Failure(fmt::format("workspace {} is configured more than once", entry.workspace.text()));
      }
    }
    DisplaySelector selector = entry.monitor == "main"        ? DisplaySelector::main()
                               : entry.monitor == "secondary" ? DisplaySelector::secondary()
                                                              : DisplaySelector::preferred(std::move(entry.monitor));
    config.workspaces.emplace_back(entry.workspace, std::move(selector));
  }

  const auto& order = raw->settings.workspace_order;
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (std::find(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order[k]) !=
        order.begin() + static_cast<std::ptrdiff_t>(k)) {
      return Failure(fmt::format("workspace {} appears more than once in settings.workspace_order", order[k].text()));
    }
  }
  config.workspace_order = order;

  auto shortcuts = std::move(raw->shortcuts).parse();
  if (!shortcuts) return Failure(std::move(shortcuts.error()));
  config.shortcuts = std::move(*shortcuts);
  config.shortcuts.scratchpad = raw->labs.scratchpad;
  config.shortcuts.workspace_steps = raw->labs.workspace_steps;

  auto spacing = check_spacing(raw->settings);
  if (!spacing) return Failure(std::move(spacing.error()));
  config.spacing = *spacing;

  const RawSettings& s = raw->settings;
  config.layout = s.layout;
  config.hud = s.hud;
  config.hud_style = s.hud_style;
  config.hud_position = s.hud_position;
  config.update_channel = s.update_channel;
  config.trackpad_swipe = s.trackpad_swipe;
  config.pause_on_builtin_display = s.pause_on_builtin_display;
  config.mouse_follows_focus = s.mouse_follows_focus;
  config.menu_bar_icon = s.menu_bar_icon;
  config.labs = raw->labs;
  return config;
}

std::expected<Config, std::string> parse_path(const std::filesystem::path& path, std::string_view text) {
  auto config = Config::parse(text);
  if (!config) return Failure(fmt::format("{}: {}", path.string(), config.error()));
  return config;
}

const WindowRule* Config::matching_rule(std::string_view bundle_id, const observation::ObservedWindow& window) const {
  TitleView title(window);
  for (const auto& rule : rules) {
    if (matches(rule.matcher, bundle_id, title)) return &rule;
  }
  return nullptr;
}

WindowPatch Config::patch(std::string_view bundle_id, const observation::ObservedWindow& window) const {
  WindowPatch patch;
  if (const auto* rule = matching_rule(bundle_id, window)) {
    std::visit(
        [&](const auto& action) {
          using A = std::decay_t<decltype(action)>;
          if constexpr (std::is_same_v<A, RuleAction::Float>) patch.disposition = Disposition::Float;
          if constexpr (std::is_same_v<A, RuleAction::Pin>) patch.disposition = Disposition::Pin;
          if constexpr (std::is_same_v<A, RuleAction::Tile>) patch.disposition = Disposition::Tile;
          if constexpr (std::is_same_v<A, RuleAction::Ignore>) patch.disposition = Disposition::Ignore;
          if constexpr (std::is_same_v<A, RuleAction::Route>) patch.route = action.workspace;
        },
        rule->action.value);
  }
  if (!patch.disposition && defaults::floats_by_default(bundle_id)) patch.disposition = Disposition::Float;
  return patch;
}

bool Config::routes_every_window(std::string_view bundle_id, const observation::ObservedWindow& window) const {
  const auto* rule = matching_rule(bundle_id, window);
  if (!rule) return false;
  const auto* route = rule->action.route();
  if (!route) return false;
  if (rule->matcher.title || rule->matcher.title_contains) return true;
  return route->windows == RouteWindows::All && labs.route_all_windows;
}

std::unordered_set<WorkspaceId> Config::named_workspaces() const {
  std::unordered_set<WorkspaceId> named;
  for (const auto& [id, selector] : workspaces) {
    if (!id.is_numbered()) named.insert(id);
  }
  for (const auto& rule : rules) {
    if (const auto* route = rule.action.route(); route && !route->workspace.is_numbered()) named.insert(route->workspace);
  }
  return named;
}

std::vector<WorkspaceId> Config::ordered_workspaces() const {
  std::vector<WorkspaceId> out = workspace_order;
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    auto id = WorkspaceId::from_index(i);
    if (std::find(workspace_order.begin(), workspace_order.end(), id) == workspace_order.end()) out.push_back(id);
  }
  return out;
}

}  // namespace velloran::config
