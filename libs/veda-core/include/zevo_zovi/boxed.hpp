#pragma once
// An optional owned record that copies deeply. Its copy, release and equality are fixed
// where the box is made, so a holder's header needs only a forward declaration of T.
#include <concepts>
#include <utility>

namespace zevo_zovi {

template <class T>
class Boxed {
 public:
  Boxed() = default;
  template <class... A>
  static Boxed make(A&&... args) {
    Boxed b;
    b.ptr_ = new T(std::forward<A>(args)...);
    b.ops_ = ops();
    return b;
  }

  Boxed(const Boxed& other) : ptr_(other.ptr_ ? other.ops_->clone(*other.ptr_) : nullptr), ops_(other.ops_) {}
  Boxed(Boxed&& other) noexcept
      : ptr_(std::exchange(other.ptr_, nullptr)), ops_(std::exchange(other.ops_, nullptr)) {}
  Boxed& operator=(Boxed other) noexcept {
    std::swap(ptr_, other.ptr_);
    std::swap(ops_, other.ops_);
    return *this;
  }
  ~Boxed() {
    if (ptr_ != nullptr) ops_->drop(ptr_);
  }

  explicit operator bool() const { return ptr_ != nullptr; }
  const T& operator*() const { return *ptr_; }
  const T* operator->() const { return ptr_; }
  T& operator*() { return *ptr_; }
  T* operator->() { return ptr_; }
  const T* get() const { return ptr_; }
  void reset() { *this = Boxed(); }

  // Both absent, or both present with equal records.
  friend bool operator==(const Boxed& a, const Boxed& b) {
    if (a.ptr_ == nullptr || b.ptr_ == nullptr) return a.ptr_ == b.ptr_;
    return a.ops_->eq(*a.ptr_, *b.ptr_);
  }

 private:
  struct Ops {
    T* (*clone)(const T&);
    void (*drop)(T*);
    bool (*eq)(const T&, const T&);
  };
  static const Ops* ops() {
    static const Ops table{
        [](const T& v) { return new T(v); },
        [](T* p) { delete p; },
        [](const T& a, const T& b) {
          if constexpr (std::equality_comparable<T>)
            return a == b;
          else
            return &a == &b;
        },
    };
    return &table;
  }

  T* ptr_ = nullptr;
  const Ops* ops_ = nullptr;
};

}  // namespace zevo_zovi
