#include <base/testing/alloc_count.hpp>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

thread_local std::size_t allocations = 0;
const char* marker = nullptr;
std::size_t marked = 0;
constexpr std::size_t HEADER = alignof(std::max_align_t);

}  // namespace

namespace test_alloc {
std::size_t count() { return allocations; }
void watch_frees(const char* m) {
  marker = m;
  marked = 0;
}
std::size_t unwatch() {
  marker = nullptr;
  return marked;
}
}  // namespace test_alloc

void* operator new(std::size_t size) {
  ++allocations;
  auto* raw = static_cast<unsigned char*>(std::malloc(size + HEADER));
  if (raw == nullptr) throw std::bad_alloc();
  std::memcpy(raw, &size, sizeof size);
  return raw + HEADER;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  auto* raw = static_cast<unsigned char*>(p) - HEADER;
  if (marker != nullptr) {
    std::size_t size;
    std::memcpy(&size, raw, sizeof size);
    if (memmem(p, size, marker, std::strlen(marker)) != nullptr) ++marked;
  }
  std::free(raw);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
// The non-throwing forms (std::stable_sort's buffer) must pair with the deletes above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
