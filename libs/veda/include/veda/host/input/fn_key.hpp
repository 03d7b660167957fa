#pragma once
// The Fn key, which reaches a window only as a change of modifier flags: each transition
// seen is kept until the window host drains it and reports it as a raw key observation.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace veda::input::fn_key {

inline constexpr std::uint16_t FN_KEY_CODE = 63;
inline constexpr std::uint64_t FN_FLAG = 1ull << 23;

class FnKey {
 public:
  // None where the windowing layer reports no flags-changed events (SDL2 reports none).
  static std::optional<FnKey> make(bool flags_events);

  // A flags-changed event: one of this window's with the Fn key code pushes whether the Fn
  // flag is set; every other event is left alone.
  void flags_changed(std::uint16_t key_code, std::uint64_t flags, bool this_window);
  // The transitions since the last drain, oldest first (true: pressed).
  std::vector<bool> drain();

 private:
  FnKey() : seen_(std::make_shared<std::vector<bool>>()) {}
  std::shared_ptr<std::vector<bool>> seen_;
};

}  // namespace veda::input::fn_key
