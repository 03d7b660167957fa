#pragma once
// The story playground's side of the settings app: the blank state the framework starts from,
// the reset every scene begins with, the sample configuration both parse, and the scenes.
#include <velloran_agent/ui.hpp>

#include <array>
#include <functional>
#include <tuple>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::app {
template <class S>
class App;
}

namespace velloran_agent::playground {

// Never written to disk.
extern const std::string_view SAMPLE_CONFIG;

struct Scene {
  std::string_view name;
  void (*setup)(Ui&);
};

// The sample document, no bridge, the frame marked remembered, the content width from
// "--size", then the General pane's reset.
Ui blank_fixture();
Ui blank_fixture(std::span<const std::string> args);
void reset_fixture(Ui& ui, Pane pane);
// The content width of a "--size WxH" argument: max(W, 860) less the sidebar and margins,
// at most 720; 660 when there is none or it does not read as a finite number.
float content_width(std::span<const std::string> args);
// The window a "--size WxH" argument asks for, raised to the smallest window (860 x 580);
// none when there is none or either number does not read as a finite number.
std::optional<std::pair<float, float>> window_size(std::span<const std::string> args);
// The process's arguments after the program path.
std::vector<std::string> arguments();

// The window sizes the playground offers.
inline constexpr std::array<std::tuple<std::string_view, float, float>, 3> SIZES{{
    {"Velloran window", 920, 660},
    {"Smallest window", 860, 580},
    {"Wide window", 1200, 840},
}};

namespace scenes {
struct Entry {
  std::string name;
  std::function<void(Ui&)> setup;
};
// Every contributed scene under its own name, then again as "{group}/{name}", grouped in
// sidebar order; built on first use.
const std::vector<Entry>& all();
// Orders contributed scenes into groups by the state their setups leave (exposed for tests).
std::vector<Entry> build(std::span<const std::span<const Scene>> lists);
}  // namespace scenes

// Hooks the scenes to the app: the tooling builds a named scene's state from them.
void attach(veda::app::App<Ui>& app);

}  // namespace velloran_agent::playground
