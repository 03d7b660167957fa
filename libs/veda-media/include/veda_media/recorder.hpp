#pragma once
// Hooks a recorder may install to follow the headless frame clock; none is installed here.
namespace veda_media::recorder {

struct HeadlessHooks {
  void (*frame)(double time) = nullptr;
  void (*reset)() = nullptr;
};

// The first installation wins; later ones return false.
bool install_headless_hooks(HeadlessHooks hooks);
void headless_frame(double time);
void headless_reset();

}  // namespace veda_media::recorder
