#pragma once
// Shared libraries opened on first use: a feature most runs never reach keeps its library (and
// everything that library pulls in) out of the program's memory until it is used.
#include <string>

namespace base::library {

// The library named `soname`, opened once and kept until the program ends; nullptr, with the
// loader's reason in `error`, when it cannot be opened.
void* open(const char* soname, std::string& error);

// The address of `name` in `library`, or nullptr.
void* symbol(void* library, const char* name);

// Sets `slot` to the function `name` of `library`; false when the library has none.
template <class Function>
bool bind(void* library, Function& slot, const char* name) {
  slot = reinterpret_cast<Function>(symbol(library, name));
  return slot != nullptr;
}

}  // namespace base::library
