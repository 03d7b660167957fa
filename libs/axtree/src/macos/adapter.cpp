#include <axtree/macos/adapter.hpp>

#include <base/utf8.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

namespace axtree::macos {

namespace {

using serving::Act;
using serving::Selector;

// UTF-16 units of the UTF-8 text; malformed bytes count one unit each.
std::int64_t utf16_length(std::string_view s) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const auto len = base::utf8::decode(s, i, cp);
    n += len == 0 ? 1 : (cp >= 0x10000 ? 2 : 1);
    i += len == 0 ? 1 : len;
  }
  return n;
}

// The byte offset at a UTF-16 offset, rounded down to a character; the end when past it.
std::size_t byte_at_utf16(std::string_view s, std::int64_t units) {
  std::int64_t n = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const auto len = base::utf8::decode(s, i, cp);
    const std::int64_t w = len == 0 ? 1 : (cp >= 0x10000 ? 2 : 1);
    if (n + w > units) break;
    n += w;
    i += len == 0 ? 1 : len;
  }
  return i;
}

// The start of the character holding byte `b`, stepping as `utf16_length` does; the end when
// past it.
std::size_t char_floor(std::string_view s, std::size_t b) {
  if (b >= s.size()) return s.size();
  std::size_t i = 0;
  while (i < b) {
    char32_t cp = 0;
    const auto len = base::utf8::decode(s, i, cp);
    const std::size_t step = len == 0 ? 1 : len;
    if (i + step > b) break;
    i += step;
  }
  return i;
}

// A text node answered from its text-run children: their texts joined in order.
struct RunText {
  std::string text;
  std::vector<std::pair<NodeId, std::size_t>> starts;  // run, its first byte in `text`

  static std::optional<RunText> of(const Tree& tree, const Node& node) {
    RunText out;
    for (NodeId child : node.children) {
      const Node* run = tree.node(child);
      if (!run || run->role != Role::TextRun) continue;
      out.starts.emplace_back(child, out.text.size());
      if (run->value) out.text += *run->value;
    }
    if (out.starts.empty()) return std::nullopt;
    return out;
  }

  // On a character of the text and inside the run, whatever the run's character lengths say.
  std::size_t byte_of(const Tree& tree, NodeId self, const TextPosition& p) const {
    if (p.node == self) return char_floor(text, p.character_index);
    for (const auto& [id, start] : starts) {
      if (id != p.node) continue;
      const Node* run = tree.node(id);
      const std::size_t end = std::min(text.size(), start + (run && run->value ? run->value->size() : 0));
      std::size_t b = start;
      for (std::size_t k = 0; run && k < p.character_index && k < run->character_lengths.size() && b < end; ++k)
        b += run->character_lengths[k];
      return char_floor(text, std::min(b, end));
    }
    return 0;
  }

  TextPosition position_of(const Tree& tree, std::size_t byte) const {
    for (std::size_t r = starts.size(); r-- > 0;) {
      const auto& [id, start] = starts[r];
      if (start > byte && r > 0) continue;
      const Node* run = tree.node(id);
      std::size_t b = start;
      std::size_t k = 0;
      while (run && k < run->character_lengths.size() && b + run->character_lengths[k] <= byte)
        b += run->character_lengths[k++];
      return {id, k};
    }
    return {};
  }
};

std::optional<Action> action_of(Act act) {
  switch (act) {
    case Act::Press: return Action::Click;
    case Act::Increment: return Action::Increment;
    case Act::Decrement: return Action::Decrement;
    case Act::ShowMenu: return Action::ShowContextMenu;
    case Act::ScrollToVisible: return Action::ScrollIntoView;
    case Act::Raise:
    case Act::Cancel: return std::nullopt;
  }
  return std::nullopt;
}

std::string number_text(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  return std::to_string(v);
}

}  // namespace

PlatformRole platform_role(Role role) {
  switch (role) {
    case Role::Window: return {"AXGroup", ""};
    case Role::Button: return {"AXButton", ""};
    case Role::DefaultButton: return {"AXButton", ""};
    case Role::Label:
    case Role::TextRun:
    case Role::Paragraph: return {"AXStaticText", ""};
    case Role::Image: return {"AXImage", ""};
    case Role::Splitter: return {"AXSplitter", ""};
    case Role::ScrollView: return {"AXScrollArea", ""};
    case Role::TextInput: return {"AXTextField", ""};
    case Role::MultilineTextInput: return {"AXTextArea", ""};
    case Role::SearchInput: return {"AXTextField", "AXSearchField"};
    case Role::PasswordInput: return {"AXTextField", "AXSecureTextField"};
    case Role::DateInput:
    case Role::DateTimeInput:
    case Role::WeekInput:
    case Role::MonthInput: return {"AXDateField", ""};
    case Role::TimeInput: return {"AXTimeField", ""};
    case Role::EmailInput:
    case Role::NumberInput:
    case Role::PhoneNumberInput:
    case Role::UrlInput: return {"AXTextField", ""};
    case Role::EditableComboBox:
    case Role::ComboBox: return {"AXComboBox", ""};
    case Role::Slider: return {"AXSlider", ""};
    case Role::ListBoxOption:
    case Role::MenuListOption:
    case Role::ListItem:
    case Role::TreeItem: return {"AXGroup", ""};
    case Role::List:
    case Role::ListBox: return {"AXList", ""};
    case Role::Dialog:
    case Role::AlertDialog: return {"AXGroup", "AXApplicationDialog"};
    case Role::Heading: return {"AXHeading", ""};
    case Role::Tab: return {"AXRadioButton", "AXTabButton"};
    case Role::TabList: return {"AXTabGroup", ""};
    case Role::Switch: return {"AXCheckBox", "AXSwitch"};
    case Role::Link: return {"AXLink", ""};
    case Role::MenuItem:
    case Role::MenuItemCheckBox:
    case Role::MenuItemRadio: return {"AXMenuItem", ""};
    case Role::Menu: return {"AXMenu", ""};
    case Role::MenuBar: return {"AXMenuBar", ""};
    case Role::RadioButton: return {"AXRadioButton", ""};
    case Role::RadioGroup: return {"AXRadioGroup", ""};
    case Role::CheckBox: return {"AXCheckBox", ""};
    case Role::Tree:
    case Role::TreeGrid: return {"AXOutline", ""};
    case Role::Row: return {"AXRow", ""};
    case Role::Cell:
    case Role::GridCell: return {"AXCell", ""};
    case Role::Grid:
    case Role::Table: return {"AXTable", ""};
    case Role::Toolbar: return {"AXToolbar", ""};
    case Role::ProgressIndicator: return {"AXProgressIndicator", ""};
    case Role::Meter: return {"AXLevelIndicator", ""};
    case Role::SpinButton: return {"AXIncrementor", ""};
    case Role::Tooltip: return {"AXGroup", "AXUserInterfaceTooltip"};
    case Role::Terminal: return {"AXTextArea", ""};
    default: return {"AXGroup", ""};
  }
}

QueuedEvents::QueuedEvents(std::shared_ptr<serving::View> view, std::vector<serving::Posted> events)
    : view_(std::move(view)), events_(std::move(events)) {}

void QueuedEvents::raise() const {
  if (!view_) return;
  for (const auto& e : events_) view_->post(e.id, e.notification);
}

class SubclassingAdapter::Server : public serving::ElementServer {
 public:
  enum class Phase : std::uint8_t { Inactive, Pending, Active };

  Server(std::weak_ptr<serving::View> view, ActivationHandler activation, ActionHandler actions)
      : view_(std::move(view)), activation_(std::move(activation)), actions_(std::move(actions)) {}

  std::optional<serving::ElementId> root() override {
    ActivationHandler activation;
    {
      std::lock_guard guard(lock_);
      if (phase_ == Phase::Active) return tree_.root();
      if (phase_ == Phase::Pending) return std::nullopt;
      phase_ = Phase::Pending;
      activation = activation_;
    }
    auto initial = activation ? activation() : std::nullopt;
    std::lock_guard guard(lock_);
    if (initial && phase_ == Phase::Pending && tree_.init(*initial)) phase_ = Phase::Active;
    return phase_ == Phase::Active ? std::optional(tree_.root()) : std::nullopt;
  }

  std::optional<serving::Element> element(serving::ElementId id) override {
    std::lock_guard guard(lock_);
    const Node* node = phase_ == Phase::Active ? tree_.node(id) : nullptr;
    if (!node) return std::nullopt;
    serving::Element e;
    e.id = id;
    const auto role = platform_role(node->role);
    e.role = role.role;
    e.subrole = role.subrole;
    e.label = node->label;
    e.value = node->value;
    if (!e.value && node->toggled) e.value = std::to_string(static_cast<int>(*node->toggled));
    if (!e.value && node->numeric_value) e.value = number_text(*node->numeric_value);
    e.identifier = node->author_id;
    e.help = node->description;
    e.frame = frame_of(id, node->bounds.value_or(Rect{}));
    // Each child once, under the node that owns it, whatever the record lists.
    std::unordered_set<NodeId, NodeIdHash> listed;
    for (NodeId c : node->children)
      if (tree_.node(c) && tree_.owns(id, c) && listed.insert(c).second) e.children.push_back(c);
    if (node->has(Action::Click)) e.actions.push_back(Act::Press);
    if (node->has(Action::Increment)) e.actions.push_back(Act::Increment);
    if (node->has(Action::Decrement)) e.actions.push_back(Act::Decrement);
    if (node->has(Action::ShowContextMenu)) e.actions.push_back(Act::ShowMenu);
    if (node->has(Action::ScrollIntoView)) e.actions.push_back(Act::ScrollToVisible);
    e.selectors = {Selector::Role, Selector::Label, Selector::Value, Selector::Identifier,
                   Selector::Frame, Selector::Children, Selector::Actions, Selector::Focused};
    if (answers_text(id, *node))
      for (auto s = static_cast<int>(Selector::NumberOfCharacters); s <= static_cast<int>(Selector::StyleRangeForIndex); ++s)
        e.selectors.push_back(static_cast<Selector>(s));
    e.enabled = !node->is(Flag::Disabled);
    e.focused = view_focused_ && tree_.focus() == id;
    if (node->toggled) e.toggled = static_cast<std::uint8_t>(*node->toggled);
    e.selected = node->selected;
    e.expanded = node->expanded;
    e.number = node->numeric_value;
    e.minimum = node->min_numeric_value;
    e.maximum = node->max_numeric_value;
    e.step = node->numeric_value_step;
    e.placeholder = node->placeholder;
    e.read_only = node->is(Flag::ReadOnly);
    e.editable = node->has(Action::ReplaceSelectedText);
    e.modal = node->is(Flag::Modal);
    e.url = node->url;
    if (node->live) e.live = static_cast<std::uint8_t>(*node->live);
    return e;
  }

  std::optional<serving::ElementId> focused() override {
    std::lock_guard guard(lock_);
    if (phase_ != Phase::Active || !view_focused_ || !tree_.node(tree_.focus())) return std::nullopt;
    return tree_.focus();
  }

  bool perform(serving::ElementId id, Act act) override {
    const auto action = action_of(act);
    return action && request(ActionRequest{*action, id, std::nullopt});
  }

  bool set_focused(serving::ElementId id) override { return request(ActionRequest{Action::Focus, id, std::nullopt}); }

  // A ranged element without a text editor takes its value as a number.
  bool set_value(serving::ElementId id, std::string_view value) override {
    bool numeric = false;
    {
      std::lock_guard guard(lock_);
      const Node* node = phase_ == Phase::Active ? tree_.node(id) : nullptr;
      numeric = node && node->numeric_value && !node->has(Action::ReplaceSelectedText);
    }
    if (numeric) {
      double number = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (error != std::errc{} || end != value.data() + value.size() || !std::isfinite(number)) return false;
      return request(ActionRequest{Action::SetValue, id, ActionData{number}});
    }
    return request(ActionRequest{Action::SetValue, id, ActionData{std::string(value)}});
  }

  std::optional<serving::TextAnswer> text(serving::ElementId id, const serving::TextQuestion& q) override {
    std::optional<ActionRequest> follow;
    std::optional<serving::TextAnswer> out;
    ActionHandler actions;
    {
      std::lock_guard guard(lock_);
      const Node* node = phase_ == Phase::Active ? tree_.node(id) : nullptr;
      if (!node) return std::nullopt;
      if (hook_.offers && hook_.offers(tree_, id)) {
        serving::TextQuestion local = q;
        if (q.selector == Selector::RangeForPosition) {
          const Point p = node_point(id, q.point);
          local.point = {p.x, p.y};
        }
        auto hooked = hook_.answer ? hook_.answer(tree_, id, local) : std::nullopt;
        if (hooked) {
          out = std::move(hooked->answer);
          follow = std::move(hooked->request);
          if (hooked->root_frame) out->frame = frame_of(tree_.root(), *hooked->root_frame, false);
        }
      }
      if (!out) out = run_answer(id, *node, q, follow);
      actions = actions_;
    }
    if (follow && actions) actions(std::move(*follow));
    return out;
  }

  std::optional<serving::ElementId> hit(serving::Point point) override {
    std::lock_guard guard(lock_);
    if (phase_ != Phase::Active) return std::nullopt;
    std::optional<serving::ElementId> found;
    // Down owned children only, each node once.
    std::unordered_set<NodeId, NodeIdHash> visited;
    std::vector<NodeId> stack{tree_.root()};
    while (!stack.empty()) {
      const NodeId id = stack.back();
      stack.pop_back();
      if (!visited.insert(id).second) continue;
      const Node* n = tree_.node(id);
      if (!n || !n->bounds) continue;
      const auto f = frame_of(id, *n->bounds);
      if (point.x < f.x || point.x >= f.x + f.width || point.y < f.y || point.y >= f.y + f.height) continue;
      found = id;
      for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
        if (tree_.owns(id, *it)) stack.push_back(*it);
    }
    return found;
  }

  std::optional<QueuedEvents> update(const std::function<TreeUpdate()>& make, std::shared_ptr<serving::View> view) {
    std::lock_guard guard(lock_);
    if (phase_ == Phase::Inactive) return std::nullopt;
    const TreeUpdate u = make();
    if (phase_ == Phase::Pending) {
      if (tree_.init(u)) phase_ = Phase::Active;
      return QueuedEvents(std::move(view), {});
    }
    std::vector<serving::Posted> events;
    using serving::Notification;
    for (const auto& [id, node] : u.nodes) {
      const Node* old = tree_.node(id);
      if (!old) continue;
      if (old->value != node.value || old->toggled != node.toggled || old->numeric_value != node.numeric_value)
        events.push_back({id, Notification::ValueChanged});
      if (old->label != node.label) events.push_back({id, Notification::TitleChanged});
      const bool texty = [&](const Node& n) {
        return n.text_selection.has_value() || RunText::of(tree_, n).has_value();
      }(*old);
      if (texty && old->text_selection != node.text_selection) events.push_back({id, Notification::SelectedTextChanged});
    }
    const Changes changes = tree_.apply(u);
    for (NodeId id : changes.removed) events.push_back({id, Notification::ElementDestroyed});
    for (NodeId id : changes.added) events.push_back({id, Notification::Created});
    if (!changes.added.empty() || !changes.removed.empty()) events.push_back({tree_.root(), Notification::LayoutChanged});
    if (changes.old_focus && view_focused_) events.push_back({tree_.focus(), Notification::FocusedElementChanged});
    return QueuedEvents(std::move(view), std::move(events));
  }

  std::optional<QueuedEvents> focus(bool focused, std::shared_ptr<serving::View> view) {
    std::lock_guard guard(lock_);
    if (view_focused_ == focused) return std::nullopt;
    view_focused_ = focused;
    if (phase_ != Phase::Active || !focused) return std::nullopt;
    return QueuedEvents(std::move(view), {{tree_.focus(), serving::Notification::FocusedElementChanged}});
  }

  void set_hook(TextHook hook) {
    std::lock_guard guard(lock_);
    hook_ = std::move(hook);
  }

  bool active() const {
    std::lock_guard guard(lock_);
    return phase_ == Phase::Active;
  }

 private:
  bool request(ActionRequest r) {
    ActionHandler actions;
    {
      std::lock_guard guard(lock_);
      const Node* node = phase_ == Phase::Active ? tree_.node(r.target) : nullptr;
      if (!node || !node->has(r.action)) return false;
      actions = actions_;
    }
    if (actions) actions(std::move(r));
    return true;
  }

  bool answers_text(NodeId id, const Node& node) const {
    if (hook_.offers && hook_.offers(tree_, id)) return true;
    return RunText::of(tree_, node).has_value();
  }

  // A screen point into a node's coordinates: screen points to window device pixels, then
  // back through the node's accumulated transform.
  Point node_point(NodeId id, serving::Point p) const {
    const auto view = view_.lock();
    const double scale = view ? std::max(view->backing_scale(), 1e-6) : 1;
    const serving::Frame frame = view ? view->screen_frame() : serving::Frame{};
    const Point device{(p.x - frame.x) * scale, (frame.y + frame.height - p.y) * scale};
    const auto& m = tree_.to_root(id).m;
    const double det = m[0] * m[3] - m[1] * m[2];
    if (std::abs(det) < 1e-12) return device;
    const double x = device.x - m[4], y = device.y - m[5];
    return {(m[3] * x - m[2] * y) / det, (m[0] * y - m[1] * x) / det};
  }

  // Window device pixels to screen points, bottom-left origin; `mapped` first takes the
  // rectangle through the node's accumulated transform.
  serving::Frame frame_of(NodeId id, const Rect& r, bool mapped = true) const {
    const auto m = mapped ? tree_.to_root(id) : Affine{};
    const Point corners[4] = {m.apply({r.x0, r.y0}), m.apply({r.x1, r.y0}), m.apply({r.x0, r.y1}), m.apply({r.x1, r.y1})};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const auto& c : corners) {
      x0 = std::min(x0, c.x);
      x1 = std::max(x1, c.x);
      y0 = std::min(y0, c.y);
      y1 = std::max(y1, c.y);
    }
    const auto view = view_.lock();
    const double scale = view ? std::max(view->backing_scale(), 1e-6) : 1;
    const serving::Frame frame = view ? view->screen_frame() : serving::Frame{};
    return {frame.x + x0 / scale, frame.y + frame.height - y1 / scale, (x1 - x0) / scale, (y1 - y0) / scale};
  }

  std::optional<serving::TextAnswer> run_answer(NodeId id, const Node& node, const serving::TextQuestion& q,
                                                std::optional<ActionRequest>& follow) const {
    const auto runs = RunText::of(tree_, node);
    if (!runs) return std::nullopt;
    const std::string& text = runs->text;
    serving::TextAnswer a;
    std::size_t anchor = 0, focus = 0;
    if (node.text_selection) {
      anchor = runs->byte_of(tree_, id, node.text_selection->anchor);
      focus = runs->byte_of(tree_, id, node.text_selection->focus);
    }
    const auto lo = std::min(anchor, focus), hi = std::max(anchor, focus);
    const auto range_bytes = [&](serving::Range r) {
      const auto start = byte_at_utf16(text, std::max<std::int64_t>(r.location, 0));
      const auto end = byte_at_utf16(text, std::max<std::int64_t>(r.location, 0) +
                                               std::clamp<std::int64_t>(r.length, 0, INT64_MAX / 2));
      return std::pair{start, std::max(start, end)};
    };
    switch (q.selector) {
      case Selector::NumberOfCharacters: a.number = utf16_length(text); break;
      case Selector::SelectedTextRange:
        a.range = serving::Range{utf16_length(std::string_view(text).substr(0, lo)),
                                 utf16_length(std::string_view(text).substr(lo, hi - lo))};
        break;
      case Selector::SelectedText: a.text = text.substr(lo, hi - lo); break;
      case Selector::StringForRange:
      case Selector::AttributedStringForRange: {
        const auto [s, e] = range_bytes(q.range);
        a.text = text.substr(s, e - s);
        break;
      }
      case Selector::StyleRangeForIndex: a.range = serving::Range{0, utf16_length(text)}; break;
      case Selector::SetSelectedTextRange: {
        if (!node.has(Action::SetTextSelection)) return std::nullopt;
        const auto [s, e] = range_bytes(q.range);
        follow = ActionRequest{Action::SetTextSelection, id,
                               ActionData{TextSelection{runs->position_of(tree_, s), runs->position_of(tree_, e)}}};
        break;
      }
      default: return std::nullopt;
    }
    return a;
  }

  mutable std::mutex lock_;
  Phase phase_ = Phase::Inactive;
  Tree tree_;
  bool view_focused_ = false;
  std::weak_ptr<serving::View> view_;
  ActivationHandler activation_;
  ActionHandler actions_;
  TextHook hook_;
};

std::unique_ptr<SubclassingAdapter> SubclassingAdapter::install(std::shared_ptr<serving::View> view,
                                                                ActivationHandler activation, ActionHandler actions) {
  if (!view) return nullptr;
  auto server = std::make_shared<Server>(view, std::move(activation), std::move(actions));
  if (!view->install(server)) return nullptr;
  return std::unique_ptr<SubclassingAdapter>(new SubclassingAdapter(std::move(view), std::move(server)));
}

SubclassingAdapter::SubclassingAdapter(std::shared_ptr<serving::View> view, std::shared_ptr<Server> server)
    : view_(std::move(view)), server_(std::move(server)) {}

SubclassingAdapter::~SubclassingAdapter() { view_->uninstall(); }

std::optional<QueuedEvents> SubclassingAdapter::update_if_active(const std::function<TreeUpdate()>& update) {
  return server_->update(update, view_);
}

std::optional<QueuedEvents> SubclassingAdapter::update_view_focus_state(bool focused) {
  return server_->focus(focused, view_);
}

void SubclassingAdapter::set_text_hook(TextHook hook) { server_->set_hook(std::move(hook)); }

bool SubclassingAdapter::active() const { return server_->active(); }

}  // namespace axtree::macos
