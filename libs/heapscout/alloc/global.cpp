// The program's global allocation functions: the counting allocator for every form of new
// and delete. Linked as an object library, only into the program and its own tests.
#include <heapscout/alloc.hpp>

#include <cstddef>
#include <new>

namespace {

using heapscout::alloc::Counting;

constexpr std::size_t DEFAULT_ALIGN = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

void* get(std::size_t size, std::size_t align) {
  if (void* p = Counting::allocate_usable(size == 0 ? 1 : size, align)) return p;
  throw std::bad_alloc();
}
void* get_nothrow(std::size_t size, std::size_t align) noexcept {
  return Counting::allocate_usable(size == 0 ? 1 : size, align);
}
// Every form frees the block's usable size, which its allocation counted.
void put(void* p) noexcept { Counting::free_usable(p); }
void put(void* p, std::size_t) noexcept { Counting::free_usable(p); }

}  // namespace

void* operator new(std::size_t n) { return get(n, DEFAULT_ALIGN); }
void* operator new[](std::size_t n) { return get(n, DEFAULT_ALIGN); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return get_nothrow(n, DEFAULT_ALIGN); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return get_nothrow(n, DEFAULT_ALIGN); }
void* operator new(std::size_t n, std::align_val_t a) { return get(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return get(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return get_nothrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return get_nothrow(n, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { put(p); }
void operator delete[](void* p) noexcept { put(p); }
void operator delete(void* p, std::size_t n) noexcept { put(p, n); }
void operator delete[](void* p, std::size_t n) noexcept { put(p, n); }
void operator delete(void* p, const std::nothrow_t&) noexcept { put(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { put(p); }
void operator delete(void* p, std::align_val_t) noexcept { put(p); }
void operator delete[](void* p, std::align_val_t) noexcept { put(p); }
void operator delete(void* p, std::size_t n, std::align_val_t) noexcept { put(p, n); }
void operator delete[](void* p, std::size_t n, std::align_val_t) noexcept { put(p, n); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { put(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { put(p); }
