#include <velloran/app/thread_name.hpp>

#include <pthread.h>

#include <string>

namespace velloran::app {

void set_current_thread_name(std::string_view name) {
  // The kernel refuses longer names outright, so keep the prefix that fits.
  std::string fitted(name.substr(0, 15));
  pthread_setname_np(pthread_self(), fitted.c_str());
}

}  // namespace velloran::app
