#include <veda/runtime/core.hpp>
#include <veda/el/platform/scroll_bars.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/measurement.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/live_notifier.hpp>

#include <rivi_rodu/text_system.hpp>
#include <rizo_zozod/image_atlas.hpp>
#include <veda/render/system_material/materials.hpp>
#include <veda_media/native_surface.hpp>
#include <veda_media/recorder.hpp>
#include <veda_media/video/shared.hpp>
#include <zevo_zovi/live.hpp>

#include <atomic>
#include <cmath>
#include <optional>
#include <utility>

namespace veda::runtime {
namespace {

// Scroll-bar settings hosts are numbered per process from 1.
std::atomic<std::uint64_t> SCROLL_BAR_HOSTS{1};
std::atomic<bool> TEXT_HOOKS{false};

void install_text_hooks_once() {
  bool expected = false;
  // Text-phase profiling has nothing to install yet; the flag keeps this once per process.
  TEXT_HOOKS.compare_exchange_strong(expected, true);
}

}  // namespace

void TextSystemDrop::operator()(rivi_rodu::TextSystem* text) const { delete text; }
void ImageAtlasDrop::operator()(rizo_zozod::pixels::ImageAtlas* images) const { delete images; }

void event_log::push(std::vector<std::string>& log, std::string entry) {
  if (log.size() >= LIMIT) log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(LIMIT / 2));
  log.push_back(std::move(entry));
}

RuntimeCore::RuntimeCore(bool dark_, TextBox text_, float width, float height, float scale_)
    : scale(scale_), dark(dark_), viewport{width, height} {
  install_text_hooks_once();
  veda_media::video::headless_reset();
  veda_media::recorder::headless_reset();
  scroll_bar_host = SCROLL_BAR_HOSTS.fetch_add(1, std::memory_order_relaxed);
  const auto bars = platform::scroll_bars::mac::current();
  host.scroll_bar_style = {bars.overlay, bars.jumps, bars.show};
  text = std::move(text_);
  images = ImageBox(new rizo_zozod::pixels::ImageAtlas());
  paint.dark = dark_;
  scene.set_pixel_scale(scale_);
}

RuntimeCore::RuntimeCore(RuntimeCore&&) noexcept = default;
RuntimeCore::~RuntimeCore() = default;

void RuntimeCore::configure_core(bool modifiers_as_keys, bool tab_reaches_all, bool dark_appearance,
                                 std::uint8_t smoothing, std::uint64_t handle) {
  if (modifiers_as_keys != keyboard_options.modifiers_as_keys) keyboard_options.held_modifiers = 0;
  keyboard_options.modifiers_as_keys = modifiers_as_keys;
  modifier_keys.set_enabled(modifiers_as_keys);
  keyboard_options.tab_reaches_all = tab_reaches_all;
  if (paint.dark != dark_appearance) {
    paint.dark = dark_appearance;
    commit.rebuild = true;
  }
  if (smoothing != font_smoothing) {
    font_smoothing = smoothing;
    commit.rebuild = true;
  }
  host_handle = handle;
}

std::function<void()> RuntimeCore::live_notifier() const { return one_shot_notifier(frame.live.wake); }

float RuntimeCore::content_height(driver::ViewDriver& driver) {
  // One full build with an empty transaction, thrown away. The root's height follows the
  // content: a root held to the viewport would only give the viewport back. The build gets a
  // store of its own and takes nothing from the committed nodes, so the retained tree, its
  // layout store and the kept flag stay as they were.
  const bool kept = commit.kept;
  veda_layout::LayoutStore retained = std::exchange(commit.layout, veda_layout::LayoutStore::with_capacity(0));
  commit::Measurement m = measurement(driver, false);
  m.unbounded_height = true;
  std::optional<rivi_rodu::TextSystem> own_text;
  if (!text) own_text.emplace(rivi_rodu::TextSystem::empty());
  const el::Tx tx;
  commit::Measured out = commit::Measurement::finish_from(std::move(m), text ? *text : *own_text, tx, 0);
  const float h = out.nodes.empty() ? viewport[1] : out.nodes.front().local[3];
  commit.discard_measured(tree.nodes, tree.spare, std::move(out));
  commit.layout = std::move(retained);
  commit.kept = kept;
  const float s = host.scale;
  const float z = host.content_zoom;
  return std::max(std::ceil(s * h * z - 0.001f) / s, 1.0f);
}

double RuntimeCore::now_clock() const {
  if (!started) return clock;
  const base::Clock& c = wall != nullptr ? *wall : base::real_clock();
  const auto elapsed = c.now().saturating_since(*started);
  return static_cast<double>(elapsed.count() / 1'000'000'000) +
         static_cast<double>(elapsed.count() % 1'000'000'000) / 1e9;
}

bool RuntimeCore::content_sizing_active() const {
  return host.sized_to_content && host.content_sizing && !host.user_resizing;
}

bool RuntimeCore::set_viewport(float w, float h, float s) {
  host.width = w;
  host.height = h;
  host.scale = s;
  const float z = host.content_zoom;
  if (content_sizing_active()) {
    const float wanted = host.requested_height.value_or(viewport[1]);
    if (std::fabs(wanted - h / z) > 0.5f) {
      host.requested_height.reset();
      commit.relayout = true;
    }
  }
  const bool changed = change_viewport(w / z, h / z, s * z);
  if (changed) commit.resized = false;
  return changed;
}

bool RuntimeCore::step_viewport(float w, float h, float s) {
  host.width = w;
  host.height = h;
  host.scale = s;
  const float z = host.content_zoom;
  const bool relayout_before = commit.relayout;
  const bool changed = change_viewport(w / z, h / z, s * z);
  if (changed && !relayout_before) commit.resized = true;
  return changed;
}

bool RuntimeCore::change_viewport(float w, float h, float s) {
  if (host.sized_to_content && w == viewport[0] && s == scale) {
    viewport = {w, h};
    return false;
  }
  if (w == viewport[0] && h == viewport[1] && s == scale) return false;
  if (s != scale) motion.layer_images.clear();  // their pixels are at the old scale
  viewport = {w, h};
  scale = s;
  scene.set_pixel_scale(s);
  commit.relayout = true;
  return true;
}

}  // namespace veda::runtime
