#pragma once
// What the story playground is asked to do.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace veda::playground {

namespace request {
struct Open {
  std::optional<std::string> story;
  bool operator==(const Open&) const = default;
};
struct OpenAt {
  std::string story;
  std::optional<std::string> variant;
  bool operator==(const OpenAt&) const = default;
};
template <int N>
struct Bare {
  bool operator==(const Bare&) const = default;
};
using Close = Bare<2>;
using Toggle = Bare<3>;
using Replay = Bare<5>;
using Keep = Bare<6>;
struct Select {
  std::size_t story = 0;
  bool operator==(const Select&) const = default;
};
struct Variant {
  std::size_t variant = 0;
  bool operator==(const Variant&) const = default;
};
struct Trigger {
  char32_t key = 0;
  bool operator==(const Trigger&) const = default;
};
struct Dark {
  std::uint8_t mode = 2;  // 0 light, 1 dark, 2 follow the app
  bool operator==(const Dark&) const = default;
};
struct Size {
  std::size_t size = 0;
  bool operator==(const Size&) const = default;
};
struct ReduceMotion {
  bool on = false;
  bool operator==(const ReduceMotion&) const = default;
};
struct FocusGroup {
  std::string group;
  bool operator==(const FocusGroup&) const = default;
};
struct Fold {
  std::string group;
  std::uint8_t mode = 2;  // 0 unfold, 1 fold, 2 toggle
  bool operator==(const Fold&) const = default;
};
}  // namespace request

// tag() numbers the variants 0 to 13 in order.
struct Request {
  std::variant<request::Open, request::OpenAt, request::Close, request::Toggle, request::Select, request::Replay,
               request::Keep, request::Variant, request::Trigger, request::Dark, request::Size,
               request::ReduceMotion, request::FocusGroup, request::Fold>
      v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  // Whether it swaps the stage.
  bool swaps_stage() const { return tag() <= 5 || tag() == 7; }
  bool operator==(const Request&) const = default;
};

// What a key means to the open playground's navigation: a request to queue, or a move the
// runtime carries out.
struct Nav {
  enum class Kind : std::uint8_t { Request, Pass, Consumed, EnterSide, EnterStage, FocusFilter, BackToList, SideStep };
  Kind kind = Kind::Pass;
  std::optional<Request> request;
  int step = 0;  // SideStep: -1 or +1

  static Nav of(Request r) { return Nav{Kind::Request, std::move(r), 0}; }
  static Nav just(Kind k) { return Nav{k, std::nullopt, 0}; }
  static Nav side_step(int d) { return Nav{Kind::SideStep, std::nullopt, d}; }
  bool operator==(const Nav&) const = default;
};

}  // namespace veda::playground
