#pragma once
// A test on an X server of its own with a client connection of its own, to type on through
// XTest as the keyboard would.
#include <gpu_test/xvfb.hpp>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace gpu_test {

class XvfbClient : public XvfbWindow {
 protected:
  void SetUp() override {
    XvfbWindow::SetUp();
    d_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(d_);
  }
  void TearDown() override {
    if (d_) XCloseDisplay(d_);
    d_ = nullptr;
    XvfbWindow::TearDown();
  }
  // The key that types `sym` in the current layout, pressed or released.
  void key(KeySym sym, bool down) { XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, sym), down ? True : False, CurrentTime); }

  ::Display* d_ = nullptr;
};

}  // namespace gpu_test
