#include <base/library.hpp>

#include <dlfcn.h>

namespace base::library {

void* open(const char* soname, std::string& error) {
  // Never closed: callers keep the library's global state (its one-time set-up) for later calls.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = why ? why : soname;
  }
  return handle;
}

void* symbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

}  // namespace base::library
