#include <platform/screens.hpp>

#include <sys/syscall.h>
#include <unistd.h>

namespace platform::screens {

bool is_process_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

}  // namespace platform::screens
