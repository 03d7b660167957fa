#include <base/os_error.hpp>

#include <system_error>

namespace base {

std::string os_error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace base
