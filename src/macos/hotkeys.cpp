#include <velloran/macos/hotkeys.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace velloran::hotkeys {

namespace carbon = platform::carbon;
using app::WorkerAction;
using keyboard_layout::LogicalKey;
using keyboard_layout::SemanticKey;
using shortcuts::Command;
using workspace::WorkspaceId;

std::uint32_t carbon_bits(const shortcuts::Modifiers& m) {
  std::uint32_t bits = 0;
  if (m.cmd) bits |= carbon::CMD_KEY;
  if (m.shift) bits |= carbon::SHIFT_KEY;
  if (m.alt) bits |= carbon::OPTION_KEY;
  if (m.ctrl) bits |= carbon::CONTROL_KEY;
  return bits;
}

WorkerAction worker_action(const Command& command) {
  struct V {
    WorkerAction operator()(const Command::Switch& c) const { return WorkerAction::Switch{c.workspace}; }
    WorkerAction operator()(const Command::Move& c) const { return WorkerAction::MoveFocused{c.workspace}; }
    WorkerAction operator()(const Command::MoveFollow& c) const { return WorkerAction::MoveFocusedFollow{c.workspace}; }
    WorkerAction operator()(const Command::SwitchStep& c) const { return WorkerAction::SwitchStep{c.step}; }
    WorkerAction operator()(const Command::MoveStep& c) const { return WorkerAction::MoveStep{c.step, false}; }
    WorkerAction operator()(const Command::MoveStepFollow& c) const { return WorkerAction::MoveStep{c.step, true}; }
    WorkerAction operator()(const Command::MoveTab& c) const { return WorkerAction::MoveTab{false, c.workspace}; }
    WorkerAction operator()(const Command::MoveTabFollow& c) const { return WorkerAction::MoveTab{true, c.workspace}; }
    WorkerAction operator()(const Command::BackAndForth&) const { return WorkerAction::BackAndForth{}; }
    WorkerAction operator()(const Command::MoveWorkspace& c) const {
      return WorkerAction::MoveWorkspaceToDisplay{c.target};
    }
    WorkerAction operator()(const Command::Focus& c) const { return WorkerAction::Focus{c.direction}; }
    WorkerAction operator()(const Command::FocusNext&) const { return WorkerAction::FocusNext{}; }
    WorkerAction operator()(const Command::FocusPrev&) const { return WorkerAction::FocusPrevious{}; }
    WorkerAction operator()(const Command::MoveDirection& c) const { return WorkerAction::MoveDirection{c.direction}; }
    WorkerAction operator()(const Command::Layout&) const { return WorkerAction::ToggleLayout{}; }
    WorkerAction operator()(const Command::Fullscreen&) const { return WorkerAction::ToggleFullscreenLayout{}; }
    WorkerAction operator()(const Command::Float&) const { return WorkerAction::ToggleFloat{}; }
    WorkerAction operator()(const Command::Pin&) const { return WorkerAction::TogglePin{}; }
    WorkerAction operator()(const Command::Resize& c) const { return WorkerAction::Resize{c.grow}; }
    WorkerAction operator()(const Command::ResizeTo& c) const { return WorkerAction::ResizeTo{c.points, c.height}; }
    WorkerAction operator()(const Command::Balance&) const { return WorkerAction::Balance{}; }
    WorkerAction operator()(const Command::Retile&) const { return WorkerAction::Retile{}; }
  };
  return std::visit(V{}, command.value());
}

namespace {

std::optional<WorkspaceId> named_workspace(const Command& c) {
  if (auto* v = c.get_if<Command::Switch>()) return v->workspace;
  if (auto* v = c.get_if<Command::Move>()) return v->workspace;
  if (auto* v = c.get_if<Command::MoveFollow>()) return v->workspace;
  if (auto* v = c.get_if<Command::MoveTab>()) return v->workspace;
  if (auto* v = c.get_if<Command::MoveTabFollow>()) return v->workspace;
  return std::nullopt;
}

bool is_step(const Command& c) {
  return c.get_if<Command::SwitchStep>() || c.get_if<Command::MoveStep>() || c.get_if<Command::MoveStepFollow>();
}

// The lower-case letter of a letter workspace.
std::optional<char32_t> workspace_letter(WorkspaceId w) {
  if (w.is_numbered()) return std::nullopt;
  return static_cast<char32_t>(U'a' + (w.value() - 11));
}

void push_command(PlanBuilder& b, const LogicalKey& key, std::uint32_t bits, const Command& command) {
  b.push(key, bits, worker_action(command), command.description());
}

}  // namespace

void PlanBuilder::push(const LogicalKey& key, std::uint32_t bits, WorkerAction action, std::string description) {
  auto found = layout.candidates(key);
  if (!found) {
    skipped.push_back(fmt::format("skipped {}: {}", description, found.error().text()));
    return;
  }
  for (const auto& c : *found) {
    KeyPair pair{c.key_code, bits | (c.shift ? carbon::SHIFT_KEY : 0u)};
    if (claimed.contains(pair)) return;  // a configured binding holds this key
    if (taken.contains(pair)) continue;
    taken.insert(pair);
    registrations.push_back(Registration{std::move(description), std::move(action), pair.first, pair.second});
    return;
  }
  skipped.push_back(fmt::format("skipped {}: every key it can use is already taken", description));
}

std::expected<HotkeyPlan, std::string> HotkeyPlan::current(platform::tis::InputSources& tis,
                                                           std::span<const WorkspaceId> enabled,
                                                           const shortcuts::Shortcuts& shortcuts) {
  auto snapshot = keyboard_layout::macos::snapshot(tis);
  if (!snapshot) return std::unexpected(snapshot.error());
  PlanBuilder b{{}, {}, *snapshot, {}, {}};
  auto is_enabled = [&](WorkspaceId w) { return std::find(enabled.begin(), enabled.end(), w) != enabled.end(); };
  const std::uint32_t base = carbon_bits(shortcuts.modifier);
  const std::uint32_t base_shift = base | carbon::SHIFT_KEY;

  for (const auto& binding : shortcuts.bindings) {
    auto found = snapshot->candidates(keyboard_layout::logical_key(binding.chord.key));
    if (!found) {
      b.skipped.push_back(fmt::format("skipped shortcut {}: {}", binding.source, found.error().text()));
      continue;
    }
    const std::uint32_t bits = carbon_bits(binding.chord.modifiers);
    std::optional<KeyPair> pair;
    for (const auto& c : *found) {
      KeyPair p{c.key_code, bits | (c.shift ? carbon::SHIFT_KEY : 0u)};
      if (!b.taken.contains(p)) {
        pair = p;
        break;
      }
    }
    if (!pair) {
      b.skipped.push_back(fmt::format("skipped shortcut {}: another shortcut already uses that key", binding.source));
      continue;
    }
    b.claimed.insert(*pair);
    b.taken.insert(*pair);
    if (!binding.command) continue;  // "none": the key stays free for other applications
    const Command& command = *binding.command;
    if (auto w = named_workspace(command); w && !is_enabled(*w)) {
      b.skipped.push_back(
          fmt::format("skipped shortcut {}: workspace {} is not enabled on a managed display", binding.source, *w));
      continue;
    }
    if (is_step(command) && !shortcuts.workspace_steps) {
      b.skipped.push_back(fmt::format(
          "skipped shortcut {}: next and prev workspace steps need [labs] workspace_steps = true", binding.source));
      continue;
    }
    b.registrations.push_back(Registration{command.description(), worker_action(command), pair->first, pair->second});
  }

  if (shortcuts.defaults) {
    std::vector<char32_t> letters;
    for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
      WorkspaceId w = WorkspaceId::from_index(i);
      if (!is_enabled(w)) continue;
      LogicalKey key = w.is_numbered() ? LogicalKey::semantic({SemanticKey::Workspace{w.value()}})
                                       : LogicalKey::character(*workspace_letter(w));
      if (auto letter = workspace_letter(w)) letters.push_back(*letter);
      push_command(b, key, base, Command::Switch{w});
      push_command(b, key, base_shift, Command::Move{w});
    }
    auto letter_taken = [&](char32_t c) { return std::find(letters.begin(), letters.end(), c) != letters.end(); };
    using navigation::Direction;
    constexpr std::array<std::pair<char32_t, Direction::Value>, 4> DIRECTIONS = {
        {{U'h', Direction::Left}, {U'j', Direction::Down}, {U'k', Direction::Up}, {U'l', Direction::Right}}};
    for (auto [letter, direction] : DIRECTIONS) {
      if (letter_taken(letter)) continue;
      push_command(b, LogicalKey::character(letter), base, Command::Focus{Direction(direction)});
      push_command(b, LogicalKey::character(letter), base_shift, Command::MoveDirection{Direction(direction)});
    }
    struct Fixed {
      LogicalKey key;
      bool shift;
      Command command;
    };
    const Fixed fixed[] = {
        {LogicalKey::character(U'f'), true, Command::Fullscreen{}},
        {LogicalKey::semantic({SemanticKey::Space{}}), true, Command::Float{}},
        {LogicalKey::character(U'/'), false, Command::Layout{}},
        {LogicalKey::character(U'`'), false, Command::FocusNext{}},
        {LogicalKey::character(U'`'), true, Command::FocusPrev{}},
        {LogicalKey::semantic({SemanticKey::Tab{}}), false, Command::BackAndForth{}},
        {LogicalKey::semantic({SemanticKey::Tab{}}), true, Command::MoveWorkspace{shortcuts::DisplayTarget{shortcuts::DisplayTarget::Next{}}}},
        {LogicalKey::character(U'-'), false, Command::Resize{false}},
        {LogicalKey::character(U'='), false, Command::Resize{true}},
    };
    for (const auto& f : fixed) {
      if (auto* c = std::get_if<char32_t>(&f.key.value); c && letter_taken(*c)) continue;
      push_command(b, f.key, f.shift ? base_shift : base, f.command);
    }
  }

  if (shortcuts.scratchpad) {
    b.push(LogicalKey::character(U'\\'), carbon::OPTION_KEY, WorkerAction::Scratchpad{workspace::ScratchpadCommand::Toggle},
           "show or hide the scratchpad");
    b.push(LogicalKey::character(U'\\'), carbon::OPTION_KEY | carbon::SHIFT_KEY,
           WorkerAction::Scratchpad{workspace::ScratchpadCommand::Mark}, "move window to or from the scratchpad");
  }

  if (b.registrations.empty()) {
    if (b.skipped.empty()) return std::unexpected(std::string("no shortcut could be planned"));
    return std::unexpected(fmt::format("no shortcut could be planned: {}", b.skipped.front()));
  }
  return HotkeyPlan{std::move(b.registrations), std::move(snapshot->fingerprint), std::move(b.skipped)};
}

bool HotkeyPlan::matches(const Hotkeys& installed) const { return fingerprint == installed.fingerprint(); }

carbon::OSStatus hotkey_handler(carbon::EventHandlerCallRef, carbon::EventRef event, void* user_data) {
  // Hotkeys that are not ours (the UI framework's own global shortcuts share the
  // application target) must reach the handlers after this one.
  auto* context = static_cast<HandlerContext*>(user_data);
  if (context == nullptr || context->events == nullptr || event == nullptr) return carbon::EVENT_NOT_HANDLED;
  carbon::EventHotKeyID id;
  std::size_t size = 0;
  carbon::OSStatus status = context->events->get_event_parameter(event, carbon::PARAM_DIRECT_OBJECT,
                                                                 carbon::TYPE_EVENT_HOT_KEY_ID, sizeof id, &size, &id);
  if (status != carbon::NO_ERR || size != sizeof id || id.signature != SIGNATURE) return carbon::EVENT_NOT_HANDLED;
  // A closed channel means the agent loop is gone; the press is dropped.
  (void)context->sender.send(app::Action::HotkeyPressed{id.id});
  return carbon::NO_ERR;
}

std::expected<Hotkeys, std::string> Hotkeys::install(carbon::EventManager& events, app::ActionSender sender,
                                                     HotkeyPlan plan) {
  Hotkeys h(events);
  h.context_ = std::make_unique<HandlerContext>(HandlerContext{std::move(sender), &events});
  const carbon::EventTypeSpec type{carbon::EVENT_CLASS_KEYBOARD, carbon::EVENT_HOT_KEY_PRESSED};
  carbon::OSStatus status =
      events.install_event_handler(&hotkey_handler, std::span(&type, 1), h.context_.get(), &h.handler_);
  if (status != carbon::NO_ERR) {
    h.handler_ = 0;
    return std::unexpected(fmt::format("failed to install hotkey handler ({})", status));
  }
  h.fingerprint_ = std::move(plan.fingerprint);
  h.skipped_ = std::move(plan.skipped);
  std::vector<std::string> failures;
  for (auto& r : plan.registrations) {
    // Identifiers count registered hotkeys only, so a refused key leaves no gap.
    if (h.registered_.size() > std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(std::string("too many hotkeys to register"));
    carbon::EventHotKeyID id{SIGNATURE, static_cast<std::uint32_t>(h.registered_.size())};
    carbon::EventHotKeyRef ref = 0;
    status = events.register_event_hot_key(r.key_code, r.modifiers, id, 0, &ref);
    if (status != carbon::NO_ERR) {
      failures.push_back(fmt::format("skipped {}: hotkey is unavailable ({})", r.description, status));
      continue;
    }
    h.refs_.push_back(ref);
    h.registered_.push_back(std::move(r));
  }
  if (h.registered_.empty()) {
    if (!h.skipped_.empty()) return std::unexpected(h.skipped_.front());
    if (!failures.empty()) return std::unexpected(failures.front());
    return std::unexpected(std::string("no shortcut could be registered"));
  }
  h.skipped_.insert(h.skipped_.end(), failures.begin(), failures.end());
  return h;
}

Hotkeys::Hotkeys(Hotkeys&& other) noexcept
    : events_(other.events_),
      refs_(std::move(other.refs_)),
      fingerprint_(std::move(other.fingerprint_)),
      registered_(std::move(other.registered_)),
      skipped_(std::move(other.skipped_)),
      handler_(std::exchange(other.handler_, 0)),
      context_(std::move(other.context_)) {
  other.refs_.clear();
}

Hotkeys& Hotkeys::operator=(Hotkeys&& other) noexcept {
  if (this != &other) {
    release();
    events_ = other.events_;
    refs_ = std::exchange(other.refs_, {});
    fingerprint_ = std::move(other.fingerprint_);
    registered_ = std::move(other.registered_);
    skipped_ = std::move(other.skipped_);
    handler_ = std::exchange(other.handler_, 0);
    context_ = std::move(other.context_);
  }
  return *this;
}

Hotkeys::~Hotkeys() { release(); }

void Hotkeys::release() {
  for (auto ref : std::exchange(refs_, {})) events_->unregister_event_hot_key(ref);
  if (handler_ != 0) {
    if (events_->remove_event_handler(std::exchange(handler_, 0)) != carbon::NO_ERR) {
      // The handler may still be called with the context: keep it alive for good.
      (void)context_.release();
      return;
    }
  }
  context_.reset();
}

std::expected<bool, std::string> Hotkeys::matches_current_layout(platform::tis::InputSources& tis) const {
  auto sources = keyboard_layout::macos::Sources::current(tis);
  if (!sources) return std::unexpected(sources.error());
  auto fingerprint = sources->fingerprint();
  if (!fingerprint) return std::unexpected(fingerprint.error());
  return *fingerprint == fingerprint_;
}

std::optional<KeyPair> key_press(platform::tis::InputSources& tis, const shortcuts::Chord& chord) {
  auto snapshot = keyboard_layout::macos::snapshot(tis);
  if (!snapshot) return std::nullopt;
  auto found = snapshot->candidates(keyboard_layout::logical_key(chord.key));
  if (!found || found->empty()) return std::nullopt;
  const auto& first = found->front();
  return KeyPair{first.key_code, carbon_bits(chord.modifiers) | (first.shift ? carbon::SHIFT_KEY : 0u)};
}

}  // namespace velloran::hotkeys
