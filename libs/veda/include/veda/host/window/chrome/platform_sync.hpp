#pragma once
// After every stepped frame: secure keyboard input, the cursor, the system's help tags, the
// clipboard's pending work and the input method follow the runtime.
#include <functional>

namespace platform::ui {
class WindowIme;
}
namespace veda::runtime {
class RuntimeCore;
}
namespace veda::input::secure_input {
class SecureInput;
}
namespace veda::input::cursor::os {
class OsCursor;
}
namespace veda::clipboard {
class Client;
}
namespace veda::window::surface {
class Win;
}

namespace veda::window::chrome::platform_sync {

// Shows the runtime's cursor on the window; the hidden cursor becomes the arrow while the
// window is not focused.
void apply_cursor_core(const runtime::RuntimeCore& core, input::cursor::os::OsCursor& cursor, bool focused);

// `native` none once the window is gone: only the clipboard flushes. `sync_ime` runs with the
// window's input method and whether the window has focus.
void sync_platform_core(surface::Win* native, runtime::RuntimeCore& core, input::secure_input::SecureInput& secure,
                        input::cursor::os::OsCursor* cursor, clipboard::Client& clipboard,
                        const std::function<void(::platform::ui::WindowIme&, bool)>& sync_ime);

}  // namespace veda::window::chrome::platform_sync
