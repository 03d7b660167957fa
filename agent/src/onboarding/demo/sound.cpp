#include <velloran_agent/onboarding/sound.hpp>

#include <velloran_agent/onboarding/system.hpp>

#include <platform/sounds.hpp>

namespace velloran_agent::onboarding::sound {

void play(bool last) {
  auto* sounds = system().sounds;
  if (!sounds) return;
  platform::sounds::Sound* s = sounds->find(last ? "Glass" : "Tink");
  if (!s) return;
  // A quick second press restarts the sound rather than overlapping it.
  if (s->playing()) s->stop();
  s->set_volume(0.3f);
  s->play();
}

}  // namespace velloran_agent::onboarding::sound
