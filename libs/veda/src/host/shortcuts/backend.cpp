#include <veda/host/shortcuts/backend.hpp>

#include <base/panic.hpp>
#include <platform/screens.hpp>

#include <array>
#include <string_view>

namespace veda::shortcuts {

std::expected<std::unique_ptr<Backend>, ShortcutError> backend(PlatformArg platform, Sink sink) {
  if (platform == nullptr) return std::unexpected(ShortcutError::of(ShortcutError::Kind::Unsupported));
  auto native = macos::Native::make(*platform, std::move(sink));
  if (!native) return std::unexpected(native.error());
  return std::unique_ptr<Backend>(std::move(*native));
}

}  // namespace veda::shortcuts

namespace veda::shortcuts::macos {
namespace carbon = ::platform::carbon;
namespace {

ShortcutError from_status(carbon::OSStatus status) {
  if (status == carbon::EVENT_HOT_KEY_EXISTS) return ShortcutError::of(ShortcutError::Kind::AlreadyRegistered);
  return ShortcutError::backend("native status " + std::to_string(status));
}

// Holds the hot-key map for one use.
class Borrow {
 public:
  explicit Borrow(Context& c) : c_(c) {
    if (c_.borrowed) base::panic("already borrowed: hot-key map");
    c_.borrowed = true;
  }
  ~Borrow() { c_.borrowed = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  std::map<ShortcutId, carbon::EventHotKeyRef>& map() { return c_.hot_keys; }

 private:
  Context& c_;
};

}  // namespace

std::optional<std::uint16_t> keycode(std::string_view name) {
  const auto key = parse::key_named(name);
  return key ? parse::keycode(*key) : std::nullopt;
}

std::uint32_t carbon_modifiers(std::uint8_t mods) {
  std::uint32_t out = 0;
  if (mods & parse::SHIFT) out |= carbon::SHIFT_KEY;
  if (mods & parse::COMMAND) out |= carbon::CMD_KEY;
  if (mods & parse::OPTION) out |= carbon::OPTION_KEY;
  if (mods & parse::CONTROL) out |= carbon::CONTROL_KEY;
  return out;
}

std::expected<std::unique_ptr<Native>, ShortcutError> Native::make(carbon::EventManager& events, Sink sink) {
  if (!::platform::screens::is_process_main_thread())
    return std::unexpected(ShortcutError::backend("Carbon requires the main thread"));
  auto context = std::make_unique<Context>();
  context->events = &events;
  context->sink = std::move(sink);
  const carbon::EventTypeSpec types[] = {{carbon::EVENT_CLASS_KEYBOARD, carbon::EVENT_HOT_KEY_PRESSED}};
  carbon::EventHandlerRef handler = 0;
  const auto status = events.install_event_handler(&activated, types, context.get(), &handler);
  if (status != carbon::NO_ERR) return std::unexpected(from_status(status));
  std::unique_ptr<Native> native(new Native(events, std::move(context)));
  native->handler_ = handler;
  return native;
}

Native::~Native() {
  {
    Borrow borrow(*context_);
    for (const auto& [id, ref] : borrow.map()) (void)events_.unregister_event_hot_key(ref);
    borrow.map().clear();
  }
  (void)events_.remove_event_handler(handler_);
}

std::expected<void, ShortcutError> Native::register_shortcut(ShortcutId id, const parse::Shortcut& shortcut) {
  const auto code = parse::keycode(shortcut.key);
  if (!code) return std::unexpected(ShortcutError::invalid_accelerator(shortcut.to_string()));
  carbon::EventHotKeyRef ref = 0;
  const auto status =
      events_.register_event_hot_key(*code, carbon_modifiers(shortcut.mods), carbon::EventHotKeyID{SIGNATURE, id},
                                     /*kEventHotKeyExclusive*/ 1, &ref);
  if (status != carbon::NO_ERR) return std::unexpected(from_status(status));
  Borrow borrow(*context_);
  borrow.map()[id] = ref;
  return {};
}

std::expected<void, ShortcutError> Native::unregister(ShortcutId id) {
  Borrow borrow(*context_);
  const auto it = borrow.map().find(id);
  if (it == borrow.map().end()) return std::unexpected(ShortcutError::of(ShortcutError::Kind::UnknownRegistration));
  const auto status = events_.unregister_event_hot_key(it->second);
  if (status != carbon::NO_ERR) return std::unexpected(from_status(status));
  borrow.map().erase(it);
  return {};
}

carbon::OSStatus activated(carbon::EventHandlerCallRef, carbon::EventRef event, void* user_data) {
  auto* context = static_cast<Context*>(user_data);
  carbon::EventHotKeyID hot_key{};
  const auto status = context->events->get_event_parameter(event, carbon::PARAM_DIRECT_OBJECT,
                                                           carbon::TYPE_EVENT_HOT_KEY_ID, sizeof hot_key, nullptr,
                                                           &hot_key);
  if (status != carbon::NO_ERR || hot_key.signature != SIGNATURE) return carbon::EVENT_NOT_HANDLED;
  bool held = false;
  {
    Borrow borrow(*context);
    held = borrow.map().contains(hot_key.id);
  }
  if (!held) return carbon::EVENT_NOT_HANDLED;
  // The map is released first: the sink may come back into the service.
  (*context->sink)(hot_key.id, std::nullopt);
  return carbon::NO_ERR;
}

}  // namespace veda::shortcuts::macos
