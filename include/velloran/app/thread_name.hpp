#pragma once
#include <string_view>

namespace velloran::app {

// Names the calling thread; Linux keeps only the first 15 bytes of the name.
void set_current_thread_name(std::string_view name);

}  // namespace velloran::app
