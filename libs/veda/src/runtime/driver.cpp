#include <veda/runtime/driver.hpp>

#include <veda/el/tx.hpp>

namespace veda::runtime::driver {

void clear_ime_mark(el::Tx& tx) { tx.handled = false; }

}  // namespace veda::runtime::driver
