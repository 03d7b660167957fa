#pragma once
// The input-method bridge between the framework's UTF-8 text fields and a window view's
// UTF-16 text-input protocol: the focused field's text published for input methods, the
// clauses and replacement range an input method announces with marked text, and text it
// commits straight into a key press. State is per thread: one field is focused at a time.
#include <veda/host/platform/ime_bridge.hpp>
#include <veda/host/platform/ime_index.hpp>

#include <platform/ui/ime.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::ui {
class Window;
}

namespace veda::platform::ime_bridge {

// Replaces the published text (TEXT); none while no field takes input-method text.
void set_ime_text(std::optional<ImeText> text);
const std::optional<ImeText>& ime_text();
// Stores the clauses an input method gave the marked text, for the next preedit of that text.
void set_ime_clauses(std::string_view marked, std::vector<dudo_veru::ime::Clause> clauses);
// The clauses stored with the marked text, when it is byte for byte `marked`; the slot empties.
std::vector<dudo_veru::ime::Clause> take_ime_clauses(std::string_view marked);
// The range of the published text the marked text replaces (taken).
std::optional<ByteRange> take_ime_replacement();
// The clauses of attributed marked text: its clause-segment runs when it starts with one,
// else its underline runs; a thick or double underline marks the clause being converted.
std::vector<dudo_veru::ime::Clause> clauses_of(const ::platform::ui::InputText& text);

}  // namespace veda::platform::ime_bridge

namespace veda::platform::ime {

// Key presses being handled, per thread (DIRECT).
DirectCommit& direct();
// Drops the input method's marked text in the window's view.
void cancel(::platform::ui::Window& window);

namespace macos {

// Where the published excerpt starts in its field (START); replacement ranges shift by it.
std::size_t start();
// Publishes the focused field's excerpt to the view's input methods (none: no field), and
// gives the view the framework's side of its text-input protocol the first time.
void sync(::platform::ui::WindowIme& view, const std::optional<ime_bridge::FieldText>& field);
// The view's key press and text insertion, around its own handling `previous`.
void key_down(std::uintptr_t view, const ::platform::ui::ViewKey& key, const std::function<void()>& previous);
void insert_text(std::uintptr_t view, const ::platform::ui::InputText& text, bool has_marked_text,
                 const std::function<void()>& previous);
// Text the input method committed during the key press the window's view is handling.
std::optional<base::SecretString> take_direct_commit(::platform::ui::Window& window);
std::optional<base::SecretString> take_direct_commit(::platform::ui::WindowIme& view);
// The same, as the input method's commit event a host hands its runtime in place of the key.
std::optional<::platform::ui::ImeEvent> take_direct_commit_event(::platform::ui::Window& window);

}  // namespace macos
}  // namespace veda::platform::ime
