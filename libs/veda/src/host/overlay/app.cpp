#include <veda/host/overlay/app.hpp>
#include <veda/el/popup_menu/presenter.hpp>

#include "host/window/runtime_popups.hpp"

namespace veda::overlay::app {

namespace {
using B = ::veda::input::canvas_input::PointerButton;
using Core = runtime::RuntimeCore;
using Driver = runtime::driver::AppDriver;
using Point = std::pair<float, float>;
}  // namespace

bool OverlayApp::frame(double interval) {
  return driver<bool>(interval, [](Core& c, Driver& d, double i) { return c.frame_split(d, 0, i); });
}

bool OverlayApp::frame_split(double advance, double interval) {
  return driver<bool>(std::pair{advance, interval},
                      [](Core& c, Driver& d, std::pair<double, double> a) { return c.frame_split(d, a.first, a.second); });
}

bool OverlayApp::poll_hidden() {
  return driver<bool>(0, [](Core& c, Driver& d, int) { return c.poll_hidden(d); });
}

bool OverlayApp::observe_pointer(float x, float y) {
  return driver<bool>(Point{x, y}, [](Core& c, Driver&, Point p) { return c.observe_pointer(p.first, p.second); });
}

void OverlayApp::pointer_move(float x, float y) {
  (void)driver<bool>(Point{x, y}, [](Core& c, Driver&, Point p) {
    c.move_pointer(p.first, p.second, true);
    return true;
  });
}

void OverlayApp::pointer_down(float x, float y) {
  (void)driver<bool>(Point{x, y}, [](Core& c, Driver&, Point p) {
    c.button_down(B{B::Kind::Primary, 0}, p.first, p.second);
    return true;
  });
}

void OverlayApp::pointer_up(float x, float y) {
  (void)driver<bool>(Point{x, y}, [](Core& c, Driver&, Point p) {
    c.button_up(B{B::Kind::Primary, 0}, p.first, p.second);
    return true;
  });
}

void OverlayApp::pointer_release_lost(float x, float y) {
  (void)driver<bool>(Point{x, y}, [](Core& c, Driver&, Point p) {
    c.pointer_release_lost(p.first, p.second);
    return true;
  });
}

void OverlayApp::secondary_up(float x, float y) {
  (void)driver<bool>(Point{x, y}, [](Core& c, Driver&, Point p) {
    c.button_up(B{B::Kind::Secondary, 0}, p.first, p.second);
    return true;
  });
}

void OverlayApp::window_focus(bool focused) {
  (void)driver<bool>(focused, [](Core& c, Driver& d, bool f) {
    c.window_focus(d, f);
    return true;
  });
}

void OverlayApp::set_live_visible(bool visible) {
  (void)driver<bool>(visible, [](Core& c, Driver& d, bool v) {
    c.set_live_visible(d, v);
    return true;
  });
}

bool OverlayApp::popup_open(popup_menu::Presenter& presenter, popup_menu::PopupShower* shower, bool shown) {
  bool opened = false;
  with_driver([&](Core& c, Driver& d) {
    window::host::RuntimePopups popups(c, d);
    opened = presenter.open_core(popups, shower, shown);
  });
  return opened;
}

bool OverlayApp::popup_answer(popup_menu::Presenter& presenter) {
  bool answered = false;
  with_driver([&](Core& c, Driver& d) {
    window::host::RuntimePopups popups(c, d);
    answered = presenter.answer_core(popups);
  });
  return answered;
}

void OverlayApp::popup_cancel(popup_menu::Presenter& presenter) {
  presenter.stop();
  with_driver([](Core& c, Driver& d) { c.cancel_popups(d); });
}

}  // namespace veda::overlay::app
