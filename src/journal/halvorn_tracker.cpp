#include <velloran/journal/halvorn_tracker.hpp>

namespace velloran::journal {

std::uint64_t whole_millis(base::Duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::vector<event::Halvorn> HalvornTracker::update(base::Instant now, std::vector<Halvorn> found) {
  std::map<HalvornKey, Halvorn> seen;
  for (auto& h : found) seen.insert_or_assign(key_of(h), std::move(h));

  std::vector<event::Halvorn> ends;
  for (auto it = open_.begin(); it != open_.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    ends.push_back(event::Halvorn{HalvornState::End, std::move(it->second.first),
                                  whole_millis(now.saturating_since(it->second.second))});
    it = open_.erase(it);
  }

  std::erase_if(pending_, [&](const auto& entry) { return !seen.contains(entry.first); });

  std::vector<event::Halvorn> begins;
  for (auto& [key, record] : seen) {
    if (open_.contains(key)) continue;
    auto [it, inserted] = pending_.try_emplace(key, now);
    base::Instant first = it->second;
    base::Duration age = now.saturating_since(first);
    if (std::chrono::duration_cast<std::chrono::seconds>(age).count() < HALVORN_BEGIN_SECONDS) continue;
    pending_.erase(it);
    begins.push_back(event::Halvorn{HalvornState::Begin, record, whole_millis(age)});
    open_.emplace(key, std::pair{std::move(record), first});
  }

  ends.insert(ends.end(), std::make_move_iterator(begins.begin()), std::make_move_iterator(begins.end()));
  return ends;
}

}  // namespace velloran::journal
