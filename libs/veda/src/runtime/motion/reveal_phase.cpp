#include <veda/runtime/motion/reveal_phase.hpp>

#include <algorithm>
#include <cmath>

namespace veda::runtime::motion::reveal_phase {

bool is_space(char32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return true;
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Decodes one code point at `at`, advancing it. Bytes that do not form a sequence count as
// one non-space character each, so a broken text still reveals.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || at + len > text.size()) {
    ++at;
    return 0xFFFD;
  }
  char32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if ((b & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  at += len;
  return c;
}

void commit(RevealPhase& phase, const CommitEvent& e, std::vector<RevealEffect>& effects) {
  const std::uint64_t length = e.text.size();
  std::vector<Word> words;
  std::uint64_t start = 0;
  switch (e.mode) {
    case CommitMode::Continue:
      if (auto* active = std::get_if<Active>(&phase)) {
        words = std::move(active->words);
        start = active->processed;
      } else {
        start = std::get<Idle>(phase).processed;
      }
      break;
    case CommitMode::StartShown:
    case CommitMode::ShowAll:
      start = length;
      break;
    case CommitMode::StartEmpty:
      start = 0;
      break;
  }

  if (e.duration > 0 && start < length) {
    const double time = e.time;
    const double last = words.empty() ? time : std::max(time, words.back().start);
    double base = time;
    if (e.reveal_wake && *e.reveal_wake - time <= e.duration) base = std::max(time, *e.reveal_wake);
    const auto pending = static_cast<std::size_t>(
        std::count_if(words.begin(), words.end(), [time](const Word& w) { return w.start > time; }));

    const std::size_t first_new = words.size();
    bool after_space = true;  // the first character of the added text starts a word
    for (std::size_t at = static_cast<std::size_t>(start); at < e.text.size();) {
      const std::size_t here = at;
      const bool space = is_space(next_code_point(e.text, at));
      if (!space && after_space) words.push_back({static_cast<std::uint32_t>(here), 0});
      after_space = space;
    }
    const std::size_t fresh = words.size() - first_new;

    double gap = 0;
    if (!e.even_pacing) {
      const double queued = std::floor((base - time) / 0.0055) + static_cast<double>(fresh + pending);
      gap = 0.02 - 0.0145 * std::min(1.0, queued / 24.0);
    }
    double at_time = base <= last ? last : base + gap;
    for (std::size_t i = first_new; i < words.size(); ++i) {
      words[i].start = at_time;
      at_time += gap;
    }
    if (e.reveal_wake && !words.empty()) effects.push_back({words.back().start});
  }

  if (words.empty())
    phase = Idle{length};
  else
    phase = Active{std::move(words), length, e.duration};
}

}  // namespace

std::vector<RevealEffect> RevealPhase::step(const RevealEvent& event) {
  std::vector<RevealEffect> effects;
  if (const auto* c = std::get_if<CommitEvent>(&event)) {
    commit(*this, *c, effects);
  } else if (const auto* tick = std::get_if<TickEvent>(&event)) {
    if (auto* active = std::get_if<Active>(this)) {
      const bool done = std::all_of(active->words.begin(), active->words.end(), [&](const Word& w) {
        return tick->time - w.start >= active->duration;
      });
      if (done) *this = Idle{active->processed};
    }
  } else if (const auto* shift = std::get_if<ShiftEvent>(&event)) {
    if (auto* active = std::get_if<Active>(this))
      for (auto& w : active->words) w.start += shift->delta;
  }
  return effects;
}

}  // namespace veda::runtime::motion::reveal_phase
