#include <veda/runtime/input/action.hpp>

#include <veda/el/input/time.hpp>

#include <type_traits>

namespace veda::runtime::input::action {

namespace {

// Reports that count as input only when a host event is being handled: window focus (0),
// selection change to visibility (8 to 15), input-method commit (32), clipboard read (34).
constexpr std::uint64_t REPORT_TAGS =
    (std::uint64_t{1} << 0) | (std::uint64_t{0xff} << 8) | (std::uint64_t{1} << 32) | (std::uint64_t{1} << 34);

template <class T>
concept HasPath = requires(const T& t) {
  { t.path } -> std::convertible_to<const std::string&>;
};

}  // namespace

const std::string* Action::path() const {
  return std::visit(
      [](const auto& a) -> const std::string* {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, Focus> || std::is_same_v<T, HoverFocus>) {
          return a.target ? &*a.target : nullptr;
        } else if constexpr (HasPath<T>) {
          return &a.path;
        } else {
          return nullptr;
        }
      },
      v);
}

bool counts_as_input(const Action& action, bool during_host_event) {
  if (during_host_event) return true;
  const std::uint8_t tag = action.tag();
  if ((REPORT_TAGS >> tag) & 1) return false;
  if (const auto* p = std::get_if<Physical>(&action.v)) {
    return !std::holds_alternative<::veda::input::physical_input::FocusLost>(p->input.v);
  }
  return true;
}

Queued Queued::stamped(Action action) {
  const std::optional<base::Instant> now = ::veda::input::time::current();
  const bool counts = action::counts_as_input(action, now.has_value());
  return Queued{std::move(action), now, counts};
}

void ActionQueue::push(Action action) { items_.push_back(Queued::stamped(std::move(action))); }

std::vector<Queued> ActionQueue::take() { return std::exchange(items_, {}); }

void ActionQueue::extend(std::vector<Action> actions) {
  items_.reserve(items_.size() + actions.size());
  for (Action& a : actions) push(std::move(a));
}

void ActionQueue::prepend(std::vector<Queued> items) {
  if (items.empty()) return;
  items.reserve(items.size() + items_.size());
  for (Queued& q : items_) items.push_back(std::move(q));
  items_ = std::move(items);
}

std::pair<std::vector<Queued>, std::vector<Queued>> partition_files(std::vector<Queued> items) {
  std::pair<std::vector<Queued>, std::vector<Queued>> out;
  for (Queued& q : items) {
    (std::holds_alternative<Files>(q.action.v) ? out.first : out.second).push_back(std::move(q));
  }
  return out;
}

namespace {

Queued drag_end_of(FinishedDragOut&& done) {
  return Queued{Action{DragEnd{std::move(done.key), done.outcome}}, std::nullopt, true};
}

}  // namespace

std::vector<Queued> order_drag_ends(std::vector<Queued> items, std::vector<FinishedDragOut> finished,
                                    std::size_t& in_flight) {
  std::vector<Queued> out;
  out.reserve(items.size() + finished.size());
  std::size_t next = 0;
  for (Queued& q : items) {
    if (std::holds_alternative<DragStart>(q.action.v)) {
      if (in_flight == 0) {
        in_flight = 1;
      } else {
        std::size_t open = in_flight;
        while (open > 0 && next < finished.size()) {
          out.push_back(drag_end_of(std::move(finished[next++])));
          --open;
        }
        in_flight = open + 1;  // the drags still open, and the one starting now
      }
    } else if (std::holds_alternative<DragEnd>(q.action.v)) {
      if (in_flight > 0) --in_flight;
    }
    out.push_back(std::move(q));
  }
  for (; next < finished.size(); ++next) {
    out.push_back(drag_end_of(std::move(finished[next])));
    if (in_flight > 0) --in_flight;
  }
  return out;
}

}  // namespace veda::runtime::input::action
