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

  // A first write starts from a value made afresh, which is the fallback without reading it.
  T& deref_mut() {
    if (!rc_) rc_ = Rc<T>::make();
    return rc_.make_mut();
  }
  // Holds `rc`'s record from now on, shared with whoever else holds it.
  void adopt(Rc<T> rc) { rc_ = std::move(rc); }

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
