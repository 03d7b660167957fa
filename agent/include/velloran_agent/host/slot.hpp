#pragma once
// A main-thread cell holding an optional value, filled by one party and taken by another.
// Borrowing it while it is borrowed is a programming error and stops the program.
#include <base/panic.hpp>

#include <optional>
#include <utility>

namespace velloran_agent::host {

template <class T>
class Slot {
 public:
  // Replaces what the cell held (that value is dropped).
  void put(T value) {
    Borrow b(*this);
    value_.reset();
    value_.emplace(std::move(value));
  }
  std::optional<T> take() {
    Borrow b(*this);
    return std::exchange(value_, std::nullopt);
  }
  bool empty() const { return !value_.has_value(); }
  // Calls `f` with the content (or none) while the cell is borrowed.
  template <class F>
  decltype(auto) with(F&& f) {
    Borrow b(*this);
    return std::forward<F>(f)(value_);
  }

 private:
  class Borrow {
   public:
    explicit Borrow(Slot& s) : s_(s) {
      if (s_.borrowed_) base::panic("main-thread slot borrowed twice");
      s_.borrowed_ = true;
    }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() { s_.borrowed_ = false; }

   private:
    Slot& s_;
  };

  std::optional<T> value_;
  bool borrowed_ = false;
};

}  // namespace velloran_agent::host
