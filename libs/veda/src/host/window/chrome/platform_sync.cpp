#include <veda/host/window/chrome/platform_sync.hpp>

#include <veda/host/clipboard/client.hpp>
#include <veda/el/input.hpp>
#include <veda/el/input/cursor/os.hpp>
#include <veda/host/input/secure_input.hpp>
#include <veda/runtime/core.hpp>
#include <veda/host/window/surface/win.hpp>

#include <platform/ui/loop.hpp>

namespace veda::window::chrome::platform_sync {

void apply_cursor_core(const runtime::RuntimeCore& core, input::cursor::os::OsCursor& cursor, bool focused) {
  // An unfocused window never hides the pointer.
  auto wanted = core.cursor();
  if (wanted == input::cursor::Cursor{input::cursor::Named::Hidden} && !focused) wanted = input::cursor::Cursor{};
  cursor.apply(wanted, core.pointer.pointer.has_value());
}

void sync_platform_core(surface::Win* native, runtime::RuntimeCore& core, input::secure_input::SecureInput& secure,
                        input::cursor::os::OsCursor* cursor, clipboard::Client& clipboard,
                        const std::function<void(::platform::ui::WindowIme&, bool)>& sync_ime) {
  if (!native || !native->window) {
    clipboard.flush_core(core);
    return;
  }
  auto& window = *native->window;
  const bool focused = window.has_focus();
  const auto* field = core.focused_input();
  secure.set(field && field->secure && focused);
  if (cursor) apply_cursor_core(core, *cursor, focused);
  {
    const float zoom = core.host.content_zoom;
    if (zoom == 1) {
      native->help.sync(window.chrome(), window.scale_factor(), core.host.native_help);
    } else {
      auto scaled = core.host.native_help;
      for (auto& [rect, text] : scaled)
        for (float& v : rect) v *= zoom;
      native->help.sync(window.chrome(), window.scale_factor(), scaled);
    }
  }
  clipboard.flush_core(core);
  if (auto* ime = window.ime()) sync_ime(*ime, focused);
}

}  // namespace veda::window::chrome::platform_sync
