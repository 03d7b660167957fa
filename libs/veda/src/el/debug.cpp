#include <veda/el/debug.hpp>

fmt::format_context::iterator fmt::formatter<veda::el::handlers::Phase>::format(veda::el::handlers::Phase p,
                                                                                fmt::format_context& ctx) const {
  using veda::el::handlers::Phase;
  const char* word = p == Phase::Down ? "Down" : p == Phase::Move ? "Move" : "Up";
  return fmt::format_to(ctx.out(), "{}", word);
}
