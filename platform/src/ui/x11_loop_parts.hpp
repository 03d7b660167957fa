// What the X11 loop's parts share: nothing of SDL's or X11's, so any of them may include it.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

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

}  // namespace platform::ui::x11::loop_parts
