#pragma once
// Non-atomic shared ownership for main-thread data: Rc with strong and weak counts, Weak,
// and make_mut's copy-on-write. An Rc may be empty (default-made or moved from), which is
// how optional shared parts are held. Data that crosses threads uses std::shared_ptr.
#include <cstddef>
#include <utility>

namespace zevo_zovi {

template <class T>
class Weak;

namespace rc_detail {
template <class T>
struct Box {
  std::size_t strong = 1;
  std::size_t weak = 1;  // one for all strong references together
  T value;
  template <class... A>
  explicit Box(A&&... args) : value(std::forward<A>(args)...) {}
};
}  // namespace rc_detail

template <class T>
class Rc {
 public:
  template <class... A>
  static Rc make(A&&... args) {
    return Rc(new rc_detail::Box<T>(std::forward<A>(args)...));
  }

  Rc() = default;
  Rc(const Rc& other) : box_(other.box_) {
    if (box_ != nullptr) ++box_->strong;
  }
  Rc(Rc&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
  Rc& operator=(Rc other) noexcept {
    std::swap(box_, other.box_);
    return *this;
  }
  // The empty test inline, so that dropping an empty reference costs no call.
  ~Rc() {
    if (box_ != nullptr) release();
  }

  explicit operator bool() const { return box_ != nullptr; }
  void reset() { release(); }
  const T& operator*() const { return box_->value; }
  const T* operator->() const { return &box_->value; }
  const T* get() const { return &box_->value; }

  std::size_t strong_count() const { return box_->strong; }
  // Weak references besides the one all strong references share.
  std::size_t weak_count() const { return box_->weak - 1; }
  // The same record (two empty references count as the same).
  friend bool ptr_eq(const Rc& a, const Rc& b) { return a.box_ == b.box_; }

  // Writable access: in place when this is the only reference, else on a fresh record
  // (cloned when other strong references share it, moved when only weak ones do).
  T& make_mut() {
    if (box_->strong != 1) {
      *this = make(box_->value);
    } else if (box_->weak != 1) {
      Rc moved = make(std::move(box_->value));
      // The old record keeps its weak references but no value holder: drop it as empty.
      --box_->strong;
      box_->value.~T();
      if (--box_->weak == 0) ::operator delete(static_cast<void*>(box_));
      box_ = std::exchange(moved.box_, nullptr);
    }
    return box_->value;
  }

 private:
  friend class Weak<T>;
  explicit Rc(rc_detail::Box<T>* box) : box_(box) {}

  void release() {
    if (box_ == nullptr) return;
    if (--box_->strong == 0) {
      box_->value.~T();
      if (--box_->weak == 0) ::operator delete(static_cast<void*>(box_));
    }
    box_ = nullptr;
  }

  rc_detail::Box<T>* box_ = nullptr;
};

template <class T>
class Weak {
 public:
  explicit Weak(const Rc<T>& rc) : box_(rc.box_) { ++box_->weak; }
  Weak(const Weak& other) : box_(other.box_) { ++box_->weak; }
  Weak& operator=(Weak other) noexcept {
    std::swap(box_, other.box_);
    return *this;
  }
  ~Weak() {
    if (box_ != nullptr && --box_->weak == 0) ::operator delete(static_cast<void*>(box_));
  }

  // A strong reference while the record is alive, else an empty one.
  Rc<T> upgrade() const {
    if (box_->strong == 0) return Rc<T>();
    ++box_->strong;
    return Rc<T>(box_);
  }

 private:
  rc_detail::Box<T>* box_;
};

template <class T>
Weak<T> downgrade(const Rc<T>& rc) {
  return Weak<T>(rc);
}

}  // namespace zevo_zovi
