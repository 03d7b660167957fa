#pragma once
// The settings window on a screen of the test's own: an Xvfb per case, the window opened on a
// prepared interface state (a playground scene's, usually), its pixels read back from the
// server and compared with a golden PNG.
//
//   class GeneralPane : public agent_test::SettingsScreen {};
//   TEST_F(GeneralPane, Looks) {
//     Ui ui = velloran_agent::playground::blank_fixture(std::vector<std::string>{});
//     auto shot = shoot(std::move(ui));
//     ASSERT_TRUE(shot);
//     agent_test::expect_screen(*shot, AGENT_TEST_DATA_DIR "/screens/general.png");
//   }
//
// VEDA_UPDATE_GOLDEN=1 writes the goldens instead of comparing.
#include <support/screen_golden.hpp>

#include <velloran_agent/ui.hpp>

#include <gpu_test/xvfb.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veda::window::host {
class Host;
}
// Xlib's connection, as Xlib itself declares it.
typedef struct _XDisplay Display;

namespace agent_test {

class SettingsScreen : public gpu_test::XvfbWindow {
 protected:
  // Room for the largest playground window size, 1200 x 840.
  const char* screen() const override { return "1280x900x24"; }

  // Runs the settings app on `ui` until its window has shown its first frame, then reads the
  // window's pixels (RGBA, opaque) and ends the run; none when no frame reached the server.
  std::optional<Screenshot> shoot(velloran_agent::Ui ui, std::vector<std::string> args = {});

  // What a driver gets once the window has shown its first frame: the window, where it sits
  // on the root, the centres and boxes (window pixels) of the keyed elements it asked for, and a way to
  // look at the interface state on the main thread (false when the app did not answer within
  // five seconds).
  struct Drive {
    unsigned long x_window = 0;
    std::array<int, 2> origin{};
    std::map<std::string, std::array<int, 2>> centres;
    std::map<std::string, std::array<int, 4>> rects;  // left, top, right, bottom
    std::function<bool(std::function<void(velloran_agent::Ui&)>)> read;
    // The same for the window's host (its runtime: scroll offsets, the tree), on the main thread.
    std::function<bool(std::function<void(veda::window::host::Host&)>)> host;
  };
  // Runs the settings app on `ui` and, after its first frame, `driver` on a thread of its own
  // (it talks to the X server on its own connection); the run ends when the driver returns.
  // `args` are the program's launch options, as for `shoot`.
  void drive(velloran_agent::Ui ui, std::vector<std::string> keys, std::function<void(const Drive&)> driver,
             std::vector<std::string> args = {});
  // The window once its runtime has settled: no motion running, nothing waiting to commit, and
  // two grabs with no frame drawn between them agree. Two grabs alone can agree in the middle
  // of a transition when a software rasterizer draws a frame every few hundred milliseconds.
  // On the driver's thread, over its own connection to the server.
  static std::optional<Screenshot> settled_shot(::Display* d, const Drive& w);
};

}  // namespace agent_test
