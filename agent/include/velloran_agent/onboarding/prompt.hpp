#pragma once
// The try page's prompt card: what to press now, its key caps and the progress bar.
#include <velloran_agent/onboarding/try_it.hpp>

#include <velloran/shortcuts.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace veda::el {
class El;
}
namespace veda_kit::tokens::kit {
struct Kit;
}
namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::onboarding::prompt {

struct Prompt {
  std::string_view title;
  std::uint8_t action;
};
// The seven prompts of the script, by stage.
const Prompt& at(std::uint64_t stage);

veda::el::El card(const Ui& ui, const veda_kit::tokens::kit::Kit& kit, const try_it::Play& play, bool reduced_motion,
                  float hairline);
veda::el::El title(const veda_kit::tokens::kit::Kit& kit, std::uint64_t stage, std::string_view text, bool done);
// Orders chords by width: (cap count, characters of all caps).
std::pair<std::size_t, std::size_t> keys(const velloran::shortcuts::Chord& chord);

}  // namespace velloran_agent::onboarding::prompt
