// The clipboard core: writes, reads, own pills and concealed holds over a backend.
#include <veda/host/clipboard/core.hpp>

#include <dudo_veru/text_edit.hpp>

#include <sys/random.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

namespace veda::clipboard {
namespace {

constexpr std::string_view PILL_MARK = "<span data-pill=";

std::uint64_t cc_sip_round_hash(const std::array<std::uint64_t, 2>& k, std::string_view text) {
  std::uint64_t v0 = 0x736f6d6570736575ull ^ k[0], v1 = 0x646f72616e646f6dull ^ k[1];
  std::uint64_t v2 = 0x6c7967656e657261ull ^ k[0], v3 = 0x7465646279746573ull ^ k[1];
  const auto round = [&] {
    v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
    v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
  };
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    std::memcpy(&m, text.data() + i, 8);
    v3 ^= m, round(), round(), v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
  for (std::size_t j = 0; i + j < n; ++j) last |= std::uint64_t{static_cast<unsigned char>(text[i + j])} << (8 * j);
  v3 ^= last, round(), round(), v0 ^= last;
  v2 ^= 0xff;
  round(), round(), round(), round();
  return v0 ^ v1 ^ v2 ^ v3;
}

bool cc_concealed(const ClipboardWrite& w) { return w.conceal.has_value(); }

std::shared_ptr<secret::Slot> cc_slot(const ClipboardWrite& w) { return w.unwritten ? w.unwritten->slot() : nullptr; }

void cc_signal(const std::optional<Notify>& notify) {
  if (!notify) return;
  if (notify->flag) notify->flag->store(true);
  if (notify->wake && *notify->wake) (*notify->wake)();
}

}  // namespace

TextHasher TextHasher::random() {
  TextHasher h;
  if (getrandom(h.keys.data(), sizeof(h.keys), 0) != static_cast<ssize_t>(sizeof(h.keys))) {
    // Without the system's randomness the keys still differ per run and per core.
    static std::uint64_t counter = 0;
    h.keys = {reinterpret_cast<std::uintptr_t>(&h) ^ ++counter,
              static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  }
  return h;
}

std::uint64_t TextHasher::operator()(std::string_view text) const { return cc_sip_round_hash(keys, text); }

std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> pills_of(std::string_view html) {
  if (html.find(PILL_MARK) == std::string_view::npos) return {};
  return dudo_veru::TextEdit::from_html(html).pills();
}

void Core::failed(const ClipboardWrite& write, const std::optional<Notify>& notify, std::string_view message) {
  if (const auto slot = cc_slot(write)) slot->step(secret::SecretEvent{secret::SecretEvent::Failed{std::string(message)}});
  // A failed copy must not pass for a done one: say so, with sizes only.
  const auto& c = write.content;
  std::fprintf(stderr, "veda: clipboard write failed: %.*s (text %zu bytes, html %zu, rtf %zu, image %zu, files %zu)\n",
               static_cast<int>(message.size()), message.data(), c.text.size(), c.html ? c.html->size() : 0,
               c.rtf ? c.rtf->size() : 0, c.image && c.image->bytes ? c.image->bytes->size() : 0, c.files.size());
  cc_signal(notify);
}

void Core::written(Backend& backend, const ClipboardWrite& write, std::optional<Notify> notify, base::Instant now) {
  apply(backend, secret::HoldEvent{secret::HoldEvent::Replaced{}});
  const std::int64_t count = backend.change_count();
  own_pills.reset();
  if (!cc_concealed(write) && write.content.html) {
    auto pills = pills_of(write.content.html->view());
    if (!pills.empty()) own_pills = OwnPills{count, std::move(pills), hasher(write.content.text.view())};
  }
  const auto slot = cc_slot(write);
  if (!cc_concealed(write) || !slot) return;
  slot->step(secret::SecretEvent{secret::SecretEvent::Written{}});
  secret::Hold h;
  h.change_count = count;
  const auto span = std::chrono::duration_cast<base::Duration>(*write.conceal);
  if (span.count() >= 0 && now.nanos <= std::numeric_limits<std::int64_t>::max() - span.count()) h.deadline = now + span;
  h.slot = slot;
  h.notify = std::move(notify);
  h.text_hash = hasher(write.content.text.view());
  apply(backend, secret::HoldEvent{secret::HoldEvent::Start{std::move(h)}});
  if (slot->read().released) clear(backend, slot);
}

void Core::handle(Backend& backend, Request request, base::Instant now) {
  if (auto* w = std::get_if<Request::Write>(&request.v)) {
    const ClipboardWrite& write = w->write;
    if (const auto slot = cc_slot(write); slot && slot->read().released) return;  // withdrawn
    const ClipboardContent& c = write.content;
    std::optional<std::string> error;
    if (cc_concealed(write)) error = backend.set_text(c.text.view(), true);
    else if (c.html || c.rtf || c.image || !c.files.empty()) error = backend.write_rich(c);
    else error = backend.set_text(c.text.view(), false);
    if (error) {
      failed(write, w->notify, *error);
      return;
    }
    written(backend, write, std::move(w->notify), now);
    return;
  }
  if (auto* r = std::get_if<Request::Read>(&request.v)) {
    auto reply = answer(backend, r->purpose);
    if (!reply || !r->reply) return;
    if (r->reply->try_send(std::move(*reply))) return;  // the window is gone
    if (r->wake && *r->wake) (*r->wake)();
    return;
  }
  if (auto* c = std::get_if<Request::Clear>(&request.v)) clear(backend, c->slot);
}

std::optional<Reply> Core::answer(Backend& backend, const Purpose& purpose) {
  const auto* paste = std::get_if<Purpose::Paste>(&purpose.v);
  const std::uint8_t forms = paste ? paste->forms : 2;
  std::optional<ClipboardContent> content;
  if (forms == 0) {
    auto text = backend.get_text();
    if (!text) return std::nullopt;
    content = ClipboardContent::make(std::move(*text));
  } else {
    content = backend.read_rich(forms);
    if (!content) {
      if (paste) return std::nullopt;
      content = ClipboardContent{};
    }
  }
  ClipboardContent clean = std::move(*content).untrusted();
  if (own_pills && clean.html && backend.change_count() == own_pills->change_count &&
      hasher(clean.text.view()) == own_pills->text_hash && pills_of(clean.html->view()) == own_pills->pills)
    clean.own_pills = true;
  return Reply{std::move(clean), purpose};
}

void Core::apply(Backend& backend, secret::HoldEvent event) {
  std::optional<secret::HoldEvent> follow;
  auto effects = secret::step_hold(hold, next_id, std::move(event));
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) {
    if (std::holds_alternative<secret::HoldEffect::ClearClipboard>(e->v)) {
      const bool ok = backend.clear();
      own_pills.reset();
      follow = secret::HoldEvent{secret::HoldEvent::ClearDone{ok}};
    } else if (auto* report = std::get_if<secret::HoldEffect::Report>(&e->v)) {
      report->slot->step(secret::SecretEvent{secret::SecretEvent::Ended{std::move(report->report)}});
    } else if (auto* notify = std::get_if<secret::HoldEffect::Notify>(&e->v)) {
      cc_signal(notify->notify);
    } else if (auto* arm = std::get_if<secret::HoldEffect::Arm>(&e->v)) {
      if (arm->deadline) timer = std::pair{*arm->deadline, arm->id};
      else timer.reset();
    }
  }
  if (follow) apply(backend, std::move(*follow));
}

bool Core::unchanged(Backend& backend) {
  if (!hold || !hold->change_count || *hold->change_count != backend.change_count()) return false;
  const auto text = backend.get_text();  // wiped as it goes
  return text && hasher(text->view()) == hold->text_hash;
}

void Core::tick_at(Backend& backend, base::Instant now) {
  if (own_pills && backend.change_count() != own_pills->change_count) own_pills.reset();
  if (timer && now >= timer->first) {
    const std::uint32_t id = timer->second;
    timer.reset();
    if (hold && hold->id == id) {
      const bool same = unchanged(backend);
      apply(backend, secret::HoldEvent{secret::HoldEvent::Expired{id, same}});
      return;
    }
  }
  if (!hold) return;
  if (hold->change_count ? backend.change_count() == *hold->change_count : unchanged(backend)) return;
  apply(backend, secret::HoldEvent{secret::HoldEvent::Replaced{}});
}

void Core::clear(Backend& backend, const std::shared_ptr<secret::Slot>& slot) {
  if (!hold) return;
  if (!slot) {
    apply(backend, secret::HoldEvent{secret::HoldEvent::Clear{unchanged(backend)}});
    return;
  }
  if (hold->slot.lock() != slot) return;
  const auto report = slot->read().report;
  if (!report || report->kind != secret::Report::Kind::Failed) {
    apply(backend, secret::HoldEvent{secret::HoldEvent::Clear{unchanged(backend)}});
    return;
  }
  if (!unchanged(backend) || !backend.clear()) return;
  if (!unchanged(backend)) {
    own_pills.reset();
    apply(backend, secret::HoldEvent{secret::HoldEvent::Cleared{}});
  }
}

}  // namespace veda::clipboard
