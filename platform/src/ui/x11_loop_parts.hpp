// What the X11 loop's parts share: nothing of SDL's or X11's, so any of them may include it.
#pragma once

#include <platform/ui/loop.hpp>

#include <sys/eventfd.h>
#include <unistd.h>

#include <any>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

struct SDL_Window;
union _XEvent;

namespace platform::ui::x11::loop_parts {

// An event counter a wait in the kernel watches. Shared with the waker, so a thread that
// brings news as a wait ends never writes to a descriptor closed under it.
struct NewsFd {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  NewsFd() = default;
  NewsFd(const NewsFd&) = delete;
  NewsFd& operator=(const NewsFd&) = delete;
  ~NewsFd() {
    if (fd >= 0) ::close(fd);
  }
  void post() const {
    const std::uint64_t one = 1;
    if (fd >= 0) (void)!::write(fd, &one, sizeof one);
  }
  void clear() const {
    std::uint64_t count = 0;
    if (fd >= 0) (void)!::read(fd, &count, sizeof count);
  }
};

struct ProxyQueue {
  std::mutex mutex;
  std::deque<std::any> items;
  bool ended = false;
  // Ends the loop's wait: user events and the main thread's news.
  std::shared_ptr<NewsFd> wake = std::make_shared<NewsFd>();
};

// A drag's end, carried to the loop's thread so that its source hears it there.
struct DragEnded {
  std::shared_ptr<drag::DraggingSource> source;
  std::uint64_t operation = 0;
};

// Converts between SDL's top-left global pixels and bottom-left global points.
double primary_height();
// The SDL display `index` as the windowing layer describes it. Inside a turn of the loop each
// answer holds until the turn ends: its usable area costs a round trip, and a showing asks
// several times.
Monitor monitor_of(int index);
struct Turn {
  Turn();
  ~Turn();
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
};

// A window as its loop drives it.
class LoopWindow : public Window {
 public:
  // A move begun without a window manager follows the raw pointer events.
  virtual void follow_move(const _XEvent& e) = 0;
  // Rounded corners without a compositing manager: the bounding shape follows the size.
  virtual void shape_corners() = 0;
  // Tells the full-screen observers when the state changed.
  virtual void note_full_screen() = 0;
  // After an exposure: whether the window lost part of its image, which its frame sinks can
  // tell apart from the exposures their own puts repaired (without a sink, always).
  virtual bool exposure_lost_image() = 0;

  bool redraw = false;
};

// A window on SDL's window `w`; `alpha_asked` when it was made with the 32-bit visual.
std::shared_ptr<LoopWindow> make_window(SDL_Window* w, std::shared_ptr<ProxyQueue> queue, bool alpha_asked);

}  // namespace platform::ui::x11::loop_parts
