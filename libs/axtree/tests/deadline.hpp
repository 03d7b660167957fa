#pragma once
// A walk that never ends kills the test program instead of hanging it.
#include <unistd.h>

namespace axtree_test {

struct Deadline {
  Deadline() { ::alarm(2); }
  ~Deadline() { ::alarm(0); }
  Deadline(const Deadline&) = delete;
};

}  // namespace axtree_test
