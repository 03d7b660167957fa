#pragma once
// Text that must not outlive its use in memory: typed passwords, compositions, clipboard
// strings. Every buffer it lets go of, on release and on every reallocation, is zeroed over
// its whole capacity first, which std::string cannot promise.
#include <cstddef>
#include <string_view>

namespace base {

class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text);
  SecretString(const SecretString& other);
  SecretString(SecretString&& other) noexcept;
  SecretString& operator=(const SecretString& other);
  SecretString& operator=(SecretString&& other) noexcept;
  ~SecretString();

  std::string_view view() const { return {data_, size_}; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }

  void append(std::string_view text);
  void push_back(char c) { append(std::string_view(&c, 1)); }
  void assign(std::string_view text);
  // Removes bytes [at, at + count) and zeroes the tail they leave behind.
  void erase(std::size_t at, std::size_t count);
  void insert(std::size_t at, std::string_view text);
  void reserve(std::size_t capacity);
  // Zeroes the text and keeps the buffer.
  void clear();

  friend bool operator==(const SecretString& a, const SecretString& b) { return a.view() == b.view(); }

 private:
  void release();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Zeroes bytes so that the compiler cannot drop the write as dead.
void wipe(void* data, std::size_t size);

}  // namespace base
