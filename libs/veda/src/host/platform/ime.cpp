#include <veda/host/platform/ime.hpp>

#include <platform/ui/loop.hpp>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace veda::platform::ime_bridge {
namespace {

struct Clauses {
  base::SecretString marked;
  std::vector<dudo_veru::ime::Clause> clauses;
};

std::optional<ImeText>& text_slot() {
  thread_local std::optional<ImeText> slot;
  return slot;
}
std::optional<Clauses>& clause_slot() {
  thread_local std::optional<Clauses> slot;
  return slot;
}
std::optional<ByteRange>& replacement_slot() {
  thread_local std::optional<ByteRange> slot;
  return slot;
}

using Attribute = std::optional<std::int64_t>;

// The runs as a partition of [0, length): gaps are runs without attributes.
std::vector<::platform::ui::TextRun> cover_runs(std::vector<::platform::ui::TextRun> runs, std::size_t length) {
  std::sort(runs.begin(), runs.end(),
            [](const auto& a, const auto& b) { return a.range.location < b.range.location; });
  std::vector<::platform::ui::TextRun> out;
  std::size_t at = 0;
  for (const auto& r : runs) {
    const std::size_t begin = std::max(r.range.location, at);
    const std::size_t end = std::min(r.range.location + std::min(r.range.length, length), length);
    if (begin >= end) continue;
    if (begin > at) out.push_back({{at, begin - at}, std::nullopt, std::nullopt});
    out.push_back({{begin, end - begin}, r.underline, r.clause_segment});
    at = end;
  }
  if (at < length) out.push_back({{at, length - at}, std::nullopt, std::nullopt});
  return out;
}

}  // namespace

void set_ime_text(std::optional<ImeText> text) { text_slot() = std::move(text); }
const std::optional<ImeText>& ime_text() { return text_slot(); }

void set_ime_clauses(std::string_view marked, std::vector<dudo_veru::ime::Clause> clauses) {
  clause_slot() = Clauses{base::SecretString(marked), std::move(clauses)};
}

std::vector<dudo_veru::ime::Clause> take_ime_clauses(std::string_view marked) {
  auto stored = std::exchange(clause_slot(), std::nullopt);
  if (!stored || stored->marked.view() != marked) return {};
  return std::move(stored->clauses);
}

std::optional<ByteRange> take_ime_replacement() { return std::exchange(replacement_slot(), std::nullopt); }

std::vector<dudo_veru::ime::Clause> clauses_of(const ::platform::ui::InputText& text) {
  const std::string_view plain = text.text.view();
  const std::size_t length = utf16_index(plain, plain.size());
  const auto runs = cover_runs(text.runs, length);
  const auto at = [&](std::size_t q) -> const ::platform::ui::TextRun* {
    for (const auto& r : runs)
      if (q >= r.range.location && q < r.range.location + r.range.length) return &r;
    return nullptr;
  };
  const bool by_clause = !runs.empty() && runs.front().clause_segment.has_value();
  const auto value = [&](const ::platform::ui::TextRun& r) -> Attribute { return by_clause ? r.clause_segment : r.underline; };
  std::vector<dudo_veru::ime::Clause> out;
  std::size_t q = 0;
  while (q < length) {
    // The attribute's effective range at q: adjacent runs of the same value join.
    std::size_t end = q + 1;
    if (const auto* r = at(q)) {
      end = r->range.location + r->range.length;
      while (end < length) {
        const auto* next = at(end);
        if (!next || value(*next) != value(*r)) break;
        end = next->range.location + next->range.length;
      }
    }
    end = std::min(end, length);
    const auto* here = at(q);
    const bool emphasized = here && here->underline && (*here->underline & 0xE) != 0;
    out.push_back({{byte_offset(plain, q), byte_offset(plain, end)}, emphasized});
    q = end;
  }
  return out;
}

}  // namespace veda::platform::ime_bridge

namespace veda::platform::ime {
namespace {

namespace ui = ::platform::ui;
namespace bridge = ime_bridge;

constexpr std::uint64_t CONTROL = 1ull << 18;
constexpr std::uint64_t OPTION = 1ull << 19;
constexpr std::uint64_t COMMAND = 1ull << 20;

std::size_t& start_slot() {
  thread_local std::size_t start = 0;
  return start;
}
std::set<std::uintptr_t>& option_as_alt() {
  thread_local std::set<std::uintptr_t> views;
  return views;
}
// The view whose field published the text: another view's empty sync leaves it alone.
std::uintptr_t& publisher() {
  thread_local std::uintptr_t view = 0;
  return view;
}

std::uintptr_t view_id(const ui::WindowIme& view) { return reinterpret_cast<std::uintptr_t>(&view); }

ui::TextRange to_view(bridge::Utf16Range r) { return {r.location, r.length}; }
bridge::Utf16Range from_view(ui::TextRange r) { return {r.location, r.length}; }

// What the view asks of the framework while an input method works in it.
class ViewClient final : public ui::TextInputClient {
 public:
  explicit ViewClient(std::uintptr_t view) : view_(view) {}
  ui::TextRange selected_range(bool has_marked_text) override {
    return to_view(bridge::selected_range(bridge::ime_text(), has_marked_text));
  }
  std::optional<std::string> substring(ui::TextRange proposed, ui::TextRange* actual) override {
    bridge::Utf16Range written;
    const auto bytes = bridge::substring(bridge::ime_text(), from_view(proposed), actual ? &written : nullptr);
    if (!bytes) return std::nullopt;
    if (actual) *actual = to_view(written);
    return std::string(*bytes);
  }
  void marked_text(const ui::InputText& text, ui::TextRange replacement) override {
    if (replacement.location != ui::TEXT_NOT_FOUND && bridge::ime_text())
      bridge::replacement_slot() = bridge::to_bytes(bridge::ime_text()->text.view(), from_view(replacement));
    // Plain marked text carries no clauses.
    if (text.attributed) bridge::set_ime_clauses(text.text.view(), bridge::clauses_of(text));
    else bridge::clause_slot().reset();
  }
  std::vector<std::string> valid_attributes() const override { return {"NSUnderline", "NSMarkedClauseSegment"}; }
  void key_down(const ui::ViewKey& key, const std::function<void()>& own) override { macos::key_down(view_, key, own); }
  void insert_text(const ui::InputText& text, bool has_marked_text, const std::function<void()>& own) override {
    macos::insert_text(view_, text, has_marked_text, own);
  }

 private:
  std::uintptr_t view_;
};

}  // namespace

DirectCommit& direct() {
  thread_local DirectCommit d;
  return d;
}

void cancel(ui::Window& window) {
  if (auto* view = window.ime()) view->discard_marked_text();
}

namespace macos {

std::size_t start() { return start_slot(); }

void sync(ui::WindowIme& view, const std::optional<bridge::FieldText>& field) {
  const std::uintptr_t id = view_id(view);
  // 1. The view's text-input protocol reaches the framework from now on.
  if (!view.text_input_client()) (void)view.set_text_input_client(std::make_shared<ViewClient>(id));
  // 2.-4. Another window's sync without a field leaves the focused field's text alone.
  if (!field && publisher() != id) return;
  start_slot() = field ? field->start : 0;
  if (view.option_as_alt() == ui::OptionAsAlt::None) option_as_alt().erase(id);
  else option_as_alt().insert(id);
  if (field) {
    bridge::set_ime_text(bridge::ImeText{base::SecretString(field->text.view()),
                                         {field->selection_start, field->selection_end}});
    publisher() = id;
  } else {
    bridge::set_ime_text(std::nullopt);
    publisher() = 0;
  }
}

void key_down(std::uintptr_t view, const ui::ViewKey& key, const std::function<void()>& previous) {
  if (key.type != 10) return previous();
  ActiveKeyDown press;
  press.characters = key.characters;
  press.characters_ignoring_modifiers = key.characters_ignoring_modifiers;
  press.view = view;
  press.control = (key.modifier_flags & CONTROL) != 0;
  press.command = (key.modifier_flags & COMMAND) != 0;
  press.option = (key.modifier_flags & OPTION) != 0;
  press.option_as_alt = option_as_alt().contains(view);
  direct().push(std::move(press));
  // Text nobody took goes with the press, even when the view's handling throws.
  struct Pop {
    ~Pop() { direct().pop(); }
  } pop;
  previous();
}

void insert_text(std::uintptr_t view, const ui::InputText& text, bool has_marked_text,
                 const std::function<void()>& previous) {
  // A composition being committed arrives as the input method's commit, not as typed text.
  if (has_marked_text) return previous();
  previous();
  if (!text.text.empty()) direct().record_insert(view, false, text.text.view());
}

std::optional<base::SecretString> take_direct_commit(ui::WindowIme& view) { return direct().take(view_id(view)); }

std::optional<base::SecretString> take_direct_commit(ui::Window& window) {
  auto* view = window.ime();
  if (!view) return std::nullopt;
  return take_direct_commit(*view);
}

std::optional<ui::ImeEvent> take_direct_commit_event(ui::Window& window) {
  auto committed = take_direct_commit(window);
  if (!committed) return std::nullopt;
  ui::ImeEvent commit;
  commit.kind = ui::ImeEvent::Kind::Commit;
  commit.text = std::move(*committed);
  return commit;
}

}  // namespace macos
}  // namespace veda::platform::ime
