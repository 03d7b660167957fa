// The one entry of focus changes, in its plain form: it steps the focus record. Composition,
// selection and input-model hand-over join it with the focus machine.
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/help_step.hpp>

namespace veda::runtime {

bool RuntimeCore::set_focus_entry(driver::AppDriver& driver, std::optional<std::string> target, bool ring,
                                  bool keep_activation, bool sync_composing) {
  (void)driver;
  (void)keep_activation;
  (void)sync_composing;
  auto& f = keyboard.focus.focus;
  keyboard.focus.keyboard_visible = ring;
  if (target) {
    f.focused = true;
    f.flag = false;
    f.path = std::move(target);
  } else if (f.focused) {
    f.focused = false;
    f.flag = false;
  }
  return false;
}

void RuntimeCore::fill_text_within(double budget, bool flag) {
  (void)flag;
  // Estimated paragraphs are the painter's; without a budget every one of them is due.
  if (budget < 0) estimated_text = false;
  ++text_fills;
}

void RuntimeCore::dismiss_help() {
  auto& help = pointer.help;
  const auto tag = help.tag();
  if (tag < 2) return;
  // Input hides the tip and keeps it hidden while the pointer stays on its element.
  auto effects = input::help::step(help, input::help::Interrupt{}, 0.5, 0, clock);
  auto it = std::move(effects).into_iter();
  while (auto e = it.next())
    if (const auto* wake = std::get_if<input::help::Wake>(&*e)) frame.add_wake(wake->at);
}

}  // namespace veda::runtime
