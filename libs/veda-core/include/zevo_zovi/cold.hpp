#pragma once
// A rarely used part of a value: absent until first written, read as one static default
// while absent, shared by copies and copied on write.
#include <zevo_zovi/rc.hpp>


namespace zevo_zovi::cold {

template <class T>
class Cold {
 public:
  // The one static default every absent part reads as.
  static const T& fallback() {
    static const T value{};
    return value;
  }

  bool present() const { return static_cast<bool>(rc_); }
  const T& deref() const { return rc_ ? *rc_ : fallback(); }
  const T& operator*() const { return deref(); }
  const T* operator->() const { return &deref(); }

  T& deref_mut() {
    if (!rc_) rc_ = Rc<T>::make(fallback());
    return rc_.make_mut();
  }

  // The same record, or both absent.
  friend bool same(const Cold& a, const Cold& b) { return ptr_eq(a.rc_, b.rc_); }
  const Rc<T>& shared() const { return rc_; }

 private:
  Rc<T> rc_;
};

}  // namespace zevo_zovi::cold

namespace zevo_zovi {
using cold::Cold;
}
