#pragma once
// The confirmation sound of a completed practice prompt.
namespace velloran_agent::onboarding::sound {

// "Glass" for the last prompt, else "Tink"; nothing when the system lacks it.
void play(bool last);

}  // namespace velloran_agent::onboarding::sound
