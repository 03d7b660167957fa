#include <veda/el/rewind/rewind.hpp>
#include <veda/el/rewind/tape.hpp>

#include <base/panic.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace veda::rewind {

void Rewind::rest() const {
  std::lock_guard lock(inner_->mutex);
  inner_->tape.rest();
}

namespace tape {

namespace {

constexpr std::int32_t NEVER = std::numeric_limits<std::int32_t>::min();

std::uint32_t values_of(std::uint32_t header) { return static_cast<std::uint32_t>(std::popcount(header & ALL_VALUES)); }

}  // namespace

std::int32_t fixed(float value, double unit) {
  // In double, so that 10.005 pt stays above 1000.5 hundredths before rounding.
  const double v = std::round(static_cast<double>(value) * unit);
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

Sample sample_of(const std::array<float, 4>& rect, float opacity) {
  return {fixed(rect[0], 100), fixed(rect[1], 100), fixed(rect[2], 100), fixed(rect[3], 100), fixed(opacity, 1000)};
}

std::optional<std::uint32_t> Tape::track_of(std::uint64_t identity) const {
  const auto it = index_.find(identity);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

std::uint32_t Tape::intern(std::uint64_t identity, std::string name) {
  if (auto t = track_of(identity)) return *t;
  const auto t = static_cast<std::uint32_t>(names_.size());
  name_bytes_ += name.size();
  names_.push_back(std::move(name));
  last_.push_back(Sample{NEVER, NEVER, NEVER, NEVER, NEVER});
  last_frame_.push_back(0);
  base_.emplace_back();
  index_.emplace(identity, t);
  return t;
}

void Tape::begin(double time, float width, float height) {
  open_ = true;
  frame_ = frame_ == std::numeric_limits<std::uint32_t>::max() ? 1 : frame_ + 1;
  width_ = width;
  height_ = height;
  time_ = time;
  frame_start_words_ = total_words_;
}

void Tape::record_sample(std::uint32_t t, const Sample& s) {
  if (t >= names_.size()) base::panic("rewind track out of range");
  const std::uint32_t before = last_frame_[t];
  if (before == frame_) return;
  current_.push_back(t);
  last_frame_[t] = frame_;
  const std::uint32_t previous_frame = frame_ == 1 ? std::numeric_limits<std::uint32_t>::max() : frame_ - 1;
  std::uint32_t mask = ALL_VALUES;
  if (before != 0 && before == previous_frame) {
    mask = 0;
    for (std::uint32_t i = 0; i < 5; ++i)
      if (s[i] != last_[t][i]) mask |= 1u << i;
    if (mask == 0) return;
  }
  words_.push_back(t << MASK_BITS | mask);
  for (std::uint32_t i = 0; i < 5; ++i)
    if (mask & (1u << i)) words_.push_back(static_cast<std::uint32_t>(s[i]));
  total_words_ += 1 + values_of(mask);
  last_[t] = s;
}

std::uint64_t Tape::byte_size() const {
  return 4 * static_cast<std::uint64_t>(words_.size()) + 16 * static_cast<std::uint64_t>(marks_.size()) + name_bytes_ +
         80 * static_cast<std::uint64_t>(names_.size());
}

void Tape::fold_oldest() {
  const Mark m = marks_.front();
  marks_.pop_front();
  std::uint32_t left = std::min<std::uint64_t>(m.words, words_.size());
  while (left > 0) {
    const std::uint32_t header = words_.front();
    words_.pop_front();
    --left;
    const std::uint32_t t = header >> MASK_BITS;
    const std::uint32_t mask = header & ALL_VALUES;
    if (mask == 0) {
      base_[t].reset();
      continue;
    }
    Sample b = base_[t].value_or(Sample{});
    for (std::uint32_t i = 0; i < 5 && left > 0; ++i)
      if (mask & (1u << i)) {
        b[i] = static_cast<std::int32_t>(words_.front());
        words_.pop_front();
        --left;
      }
    base_[t] = b;
  }
}

void Tape::end() {
  if (!open_) return;
  open_ = false;
  for (const std::uint32_t t : previous_)
    if (last_frame_[t] != frame_) {
      words_.push_back(t << MASK_BITS);
      ++total_words_;
    }
  previous_.swap(current_);
  current_.clear();
  marks_.push_back(Mark{time_, total_words_ - frame_start_words_});
  while (marks_.size() >= 2 && (marks_.front().time < time_ - horizon_ || byte_size() > budget_)) fold_oldest();
  if (names_.size() >= compact_at_) {
    compact();
    compact_at_ = std::max<std::uint64_t>(4096, 2 * names_.size());
  }
}

void Tape::compact() {
  const std::size_t n = names_.size();
  std::vector<bool> live(n, false);
  for (const std::uint32_t t : previous_) live[t] = true;
  for (const std::uint32_t t : current_) live[t] = true;
  for (std::size_t t = 0; t < n; ++t)
    if (base_[t]) live[t] = true;
  for (std::size_t i = 0; i < words_.size(); i += 1 + values_of(words_[i])) live[words_[i] >> MASK_BITS] = true;
  if (std::all_of(live.begin(), live.end(), [](bool b) { return b; })) return;

  constexpr std::uint32_t GONE = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> renumber(n, GONE);
  std::uint32_t next = 0;
  name_bytes_ = 0;
  for (std::size_t t = 0; t < n; ++t) {
    if (!live[t]) continue;
    renumber[t] = next;
    names_[next] = std::move(names_[t]);
    last_[next] = last_[t];
    last_frame_[next] = last_frame_[t];
    base_[next] = base_[t];
    name_bytes_ += names_[next].size();
    ++next;
  }
  names_.resize(next);
  last_.resize(next);
  last_frame_.resize(next);
  base_.resize(next);
  for (auto it = index_.begin(); it != index_.end();) {
    if (renumber[it->second] == GONE) {
      it = index_.erase(it);
    } else {
      it->second = renumber[it->second];
      ++it;
    }
  }
  for (auto& t : previous_) t = renumber[t];
  for (auto& t : current_) t = renumber[t];
  for (std::size_t i = 0; i < words_.size(); i += 1 + values_of(words_[i]))
    words_[i] = renumber[words_[i] >> MASK_BITS] << MASK_BITS | (words_[i] & ALL_VALUES);
}

void Tape::rest() {
  if (frozen) return;
  compact();
  compact_at_ = std::max<std::uint64_t>(4096, 2 * names_.size());
  if (index_.empty()) index_ = {};
  else index_.rehash(0);
  words_.shrink_to_fit();
  marks_.shrink_to_fit();
  names_.shrink_to_fit();
  last_.shrink_to_fit();
  last_frame_.shrink_to_fit();
  base_.shrink_to_fit();
  previous_.shrink_to_fit();
  current_.shrink_to_fit();
}

}  // namespace tape

}  // namespace veda::rewind
