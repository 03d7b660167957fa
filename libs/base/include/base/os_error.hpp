#pragma once
// The text of an errno value, as messages quote it ("No such file or directory").
#include <string>

namespace base {

std::string os_error_text(int err);

}  // namespace base
