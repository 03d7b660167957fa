#include <rivi_rodu/measure.hpp>
#include <rivi_rodu/text_system.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace rivi_rodu::measure {

namespace {

std::mutex measure_fonts_mutex;
std::optional<Fonts> measure_fonts;  // under the mutex
std::atomic<std::uint64_t> measure_generation{0};
// The version of the record as last published; measuring threads compare against it
// without taking the mutex.
std::atomic<std::uint64_t> measure_global_epoch{0};

thread_local std::unique_ptr<TextSystem> measure_lent;
thread_local bool measure_lent_busy = false;

bool measure_same_faces(std::span<const fonts::system_fonts::FaceData> a,
                        std::span<const fonts::system_fonts::FaceData> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
  });
}

void measure_publish(const Fonts& f) {
  if (measure_global_epoch.load(std::memory_order_relaxed) != f.version) {
    measure_global_epoch.store(f.version, std::memory_order_release);
  }
}

float measure_with(TextSystem& ts, std::string_view text, const layout::span::LayoutStyle& style) {
  layout::shape::Request req;
  req.text = text;
  req.style = style;
  req.scale = 1;
  return ts.layout_keyed(req)->full_width();
}

// Brings the measurer up to the announced fonts: rebuilt when the faces changed, only the
// families reapplied otherwise.
void measure_refresh(Measurer& m) {
  Fonts copy;
  {
    const std::lock_guard lock(measure_fonts_mutex);
    ensure_fonts(measure_fonts);
    copy = *measure_fonts;
    measure_publish(*measure_fonts);
  }
  if (!m.text || m.epoch != copy.epoch) {
    m.text = std::make_unique<TextSystem>(TextSystem::new_local(copy.faces, {copy.sans, copy.mono}));
    m.count = 0;
  } else {
    m.text->apply_families(copy.sans, copy.mono);
  }
  m.version = copy.version;
  m.epoch = copy.epoch;
}

}  // namespace

Measurer::Measurer() = default;
Measurer::~Measurer() = default;

Restore::Restore(TextSystem& lender) : previous_(std::move(measure_lent)), lender_(&lender) {
  measure_lent = std::make_unique<TextSystem>(std::move(lender));
  lender = TextSystem::empty();
}

Restore::~Restore() {
  std::unique_ptr<TextSystem> now = std::move(measure_lent);
  measure_lent = std::move(previous_);
  if (now) *lender_ = std::move(*now);
}

bool lent() { return measure_lent != nullptr; }

Measurer& measurer() {
  thread_local Measurer m;
  return m;
}

float advance(std::string_view text, const layout::span::LayoutStyle& style) {
  if (measure_lent && !measure_lent_busy) {
    measure_lent_busy = true;
    struct Release {
      ~Release() { measure_lent_busy = false; }
    } release;
    return measure_with(*measure_lent, text, style);
  }
  Measurer& m = measurer();
  const std::uint64_t seen = measure_global_epoch.load(std::memory_order_acquire);
  if (!m.text || m.version != seen) measure_refresh(m);
  // Without commits of its own the measurer trims its caches every 512 measurements.
  if (++m.count % 512 == 0) m.text->end_commit();
  return measure_with(*m.text, text, style);
}

void ensure_fonts(std::optional<Fonts>& record) {
  if (record) return;
  record = Fonts{{}, std::string(TextSystem::DEFAULT_FAMILY), std::string(TextSystem::DEFAULT_FAMILY), 1, measure_generation.fetch_add(1) + 1};
}

void note_fonts(std::span<const fonts::system_fonts::FaceData> faces,
                const std::pair<std::string, std::string>& families) {
  const std::lock_guard lock(measure_fonts_mutex);
  if (!measure_fonts) {
    measure_fonts = Fonts{{faces.begin(), faces.end()}, families.first, families.second, 1,
                          measure_generation.fetch_add(1) + 1};
    measure_publish(*measure_fonts);
    return;
  }
  Fonts& f = *measure_fonts;
  const bool same_families = f.sans == families.first && f.mono == families.second;
  const bool same_faces = measure_same_faces(f.faces, faces);
  if (same_faces && same_families) return;
  f.sans = families.first;
  f.mono = families.second;
  if (!same_faces) {
    f.faces.assign(faces.begin(), faces.end());
    f.epoch = measure_generation.fetch_add(1) + 1;
  }
  ++f.version;
  measure_publish(f);
}

void note_families(const std::pair<std::string, std::string>& families) {
  const std::lock_guard lock(measure_fonts_mutex);
  if (!measure_fonts) return;
  Fonts& f = *measure_fonts;
  if (f.sans == families.first && f.mono == families.second) return;
  f.sans = families.first;
  f.mono = families.second;
  ++f.version;
  measure_publish(f);
}

void forget_fonts_for_test() {
  const std::lock_guard lock(measure_fonts_mutex);
  measure_fonts.reset();
  measure_global_epoch.store(0, std::memory_order_release);
}

}  // namespace rivi_rodu::measure
