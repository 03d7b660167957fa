#include <base/secret.hpp>

#include <base/panic.hpp>

#include <algorithm>
#include <cstring>
#include <new>
#include <string.h>

namespace base {

void wipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0) ::explicit_bzero(data, size);
}

SecretString::SecretString(std::string_view text) { append(text); }

SecretString::SecretString(const SecretString& other) { append(other.view()); }

SecretString::SecretString(SecretString&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
}

SecretString& SecretString::operator=(const SecretString& other) {
  if (this != &other) assign(other.view());
  return *this;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  return *this;
}

SecretString::~SecretString() { release(); }

void SecretString::release() {
  wipe(data_, capacity_);
  ::operator delete(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

void SecretString::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto* grown = static_cast<char*>(::operator new(capacity));
  if (size_ > 0) std::memcpy(grown, data_, size_);
  const std::size_t size = size_;
  release();
  data_ = grown;
  size_ = size;
  capacity_ = capacity;
}

void SecretString::append(std::string_view text) { insert(size_, text); }

void SecretString::insert(std::size_t at, std::string_view text) {
  if (at > size_) panic("secret text insert past its end");
  if (text.empty()) return;
  if (data_ != nullptr && text.data() >= data_ && text.data() < data_ + capacity_) {
    const SecretString copy(text);  // the text lies in this buffer, which may move
    insert(at, copy.view());
    return;
  }
  if (size_ + text.size() > capacity_) reserve(std::max(size_ + text.size(), capacity_ * 2));
  std::memmove(data_ + at + text.size(), data_ + at, size_ - at);
  std::memcpy(data_ + at, text.data(), text.size());
  size_ += text.size();
}

void SecretString::assign(std::string_view text) {
  if (data_ != nullptr && text.data() >= data_ && text.data() < data_ + capacity_) {
    SecretString copy(text);
    *this = std::move(copy);
    return;
  }
  clear();
  append(text);
}

void SecretString::erase(std::size_t at, std::size_t count) {
  if (at > size_) panic("secret text erase past its end");
  count = std::min(count, size_ - at);
  if (count == 0) return;  // an empty text has no buffer to move within
  std::memmove(data_ + at, data_ + at + count, size_ - at - count);
  size_ -= count;
  wipe(data_ + size_, count);
}

void SecretString::clear() {
  wipe(data_, size_);
  size_ = 0;
}

}  // namespace base
