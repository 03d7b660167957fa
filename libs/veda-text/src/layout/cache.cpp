#include <rivi_rodu/layout/cache.hpp>

namespace rivi_rodu::layout::cache {

std::uint32_t& pass() {
  thread_local std::uint32_t value = 0;
  return value;
}

std::uint32_t next_pass() {
  std::uint32_t& p = pass();
  p = p + 1 == 0 ? 1 : p + 1;
  return p;
}

}  // namespace rivi_rodu::layout::cache
