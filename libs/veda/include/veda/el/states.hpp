#pragma once
// The type-erased app state handed to every handler.
#include <optional>

namespace veda::states {

// The identity of a state type within this process.
struct TypeId {
  const void* tag = nullptr;
  bool operator==(const TypeId&) const = default;
};

template <class T>
TypeId type_id() {
  static const char tag = 0;
  return TypeId{&tag};
}

// A mutable reference to a state value that knows its type.
struct StateRef {
  void* value = nullptr;
  TypeId type;

  template <class T>
  static StateRef of(T& v) {
    return StateRef{&v, type_id<T>()};
  }
};

struct States {
  StateRef app;
  std::optional<StateRef> playground;  // present while the story playground is hosted

  // The state of the type asked for: the app's, else the playground's; stops the program
  // when neither is of that type.
  void* find(TypeId type) const;
  template <class S>
  S& as() const {
    return *static_cast<S*>(find(type_id<S>()));
  }
};

}  // namespace veda::states
