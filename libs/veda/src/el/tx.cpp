#include <veda/el/tx.hpp>
#include <veda/el/playground/request.hpp>
#include <veda/el/popup_menu.hpp>

#include <base/panic.hpp>

#include <cmath>

namespace veda::el::tx {
namespace {

constexpr double ONE_DAY = 86400;

// The thread's prepared-update slot. Use while the thread is torn down stops the program.
struct Slot {
  enum class Use { Idle, Reading, Writing };
  std::optional<Prepared> held;
  Use use = Use::Idle;
  bool alive = true;
  ~Slot() { alive = false; }
};

thread_local Slot PREPARE;

Slot& open_slot() {
  if (!PREPARE.alive) base::panic("prepared-update slot used while its thread is torn down");
  return PREPARE;
}

}  // namespace

void prepare(std::any value, std::optional<std::array<float, 2>> size) {
  Slot& slot = open_slot();
  if (slot.use != Slot::Use::Idle) base::panic("prepared-update slot already in use");
  slot.held = Prepared{std::move(value), size};
}

bool holds_prepared(const std::type_info& type) {
  const Slot& slot = open_slot();
  return slot.held && slot.held->value.type() == type;
}

std::optional<Prepared> Tx::take_prepared_as(const std::type_info& type) {
  Slot& slot = open_slot();
  if (slot.use == Slot::Use::Writing) base::panic("prepared-update slot already in use");
  slot.use = Slot::Use::Reading;
  if (!slot.held) {
    slot.use = Slot::Use::Idle;
    return std::nullopt;
  }
  const bool matches = slot.held->value.type() == type;
  slot.use = Slot::Use::Idle;
  if (!matches) return std::nullopt;  // left for the app it belongs to
  slot.use = Slot::Use::Writing;
  std::optional<Prepared> taken = std::exchange(slot.held, std::nullopt);
  slot.use = Slot::Use::Idle;
  if (!taken || taken->value.type() != type) return std::nullopt;
  return taken;
}

Tx::Tx() = default;
Tx::Tx(Tx&&) noexcept = default;
Tx& Tx::operator=(Tx&&) noexcept = default;
Tx::~Tx() = default;

void Tx::focus(std::string_view key, bool flag) { focus_request = FocusRequest{std::string(key), flag, false}; }

void Tx::scroll_to_instant(std::string_view key, float x, float y) {
  scrolls.push_back({std::string(key), x, y, std::nullopt, 0});
}

void Tx::scroll_page(std::string_view key, std::int32_t direction) { pages.emplace_back(std::string(key), direction); }

void Tx::scroll_into_view(std::string_view key) { reveals.push_back({std::string(key), std::nullopt, 0, 0}); }

void Tx::wake_after(Duration delay) { wakes.push_back(delay); }

void Tx::popup_menu(::veda::popup_menu::PopupMenu menu, PopupAnchor anchor, PopupAnswer answer) {
  ::veda::popup_menu::Call call;
  call.request.menu = std::move(menu);
  if (auto* key = std::get_if<std::string>(&anchor)) call.request.anchor_key = std::move(*key);
  else call.request.anchor_point = std::get<std::array<float, 2>>(anchor);
  call.request.callback = std::move(answer);
  popup_calls.push_back(zevo_zovi::Boxed<::veda::popup_menu::Call>::make(std::move(call)));
}

void Tx::toggle_playground() {
  playground_requests.push_back(zevo_zovi::Boxed<playground::Request>::make(playground::Request{playground::request::Toggle{}}));
}

void Tx::open_playground_at(std::string story, std::optional<std::string> variant) {
  playground_requests.push_back(zevo_zovi::Boxed<playground::Request>::make(
      playground::Request{playground::request::OpenAt{std::move(story), std::move(variant)}}));
}

void Tx::wake_at(double time) {
  double delay = time - now;
  if (delay == INFINITY) return;  // a time that never comes wakes nothing
  if (!(delay > 0)) delay = 0;    // past times and NaN wake at once
  if (delay > ONE_DAY) delay = ONE_DAY;
  const auto total = static_cast<std::uint64_t>(std::llround(delay * 1e9));
  wakes.push_back({total / 1000000000, static_cast<std::uint32_t>(total % 1000000000)});
}

void Tx::request_live_growth(std::string key, std::uint32_t bits) {
  for (auto& [k, b] : live_growth) {
    if (k == key) {
      b |= bits;
      return;
    }
  }
  live_growth.emplace_back(std::move(key), bits);
}

}  // namespace veda::el::tx
