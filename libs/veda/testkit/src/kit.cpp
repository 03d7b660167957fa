#include <veda/testkit/kit.hpp>

#include <veda/host/clipboard/memory.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/file_dialog.hpp>
#include <veda/host/input/host_events.hpp>
#include <veda/host/platform/ime.hpp>
#include <veda/host/platform/ime_bridge.hpp>
#include <veda/el/popup_menu.hpp>
#include <veda/runtime/commit/measurement.hpp>
#include <veda/runtime/commit/path.hpp>
#include <dudo_veru/ime.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/measure.hpp>
#include <rivi_rodu/text_system.hpp>
#include <veda_media/native_surface.hpp>

#include <platform/main_queue.hpp>
#include <platform/ui/keys.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace veda::testkit {
namespace {

using runtime::types::Node;
namespace act = runtime::input::action;

std::string fmt64(float v) {
  const double q = std::round(static_cast<double>(v) * 64.0) / 64.0;
  std::string s = std::to_string(q);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

}  // namespace

runtime::TextBox fixed_text() {
  return runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::fixed_metrics()));
}

Kit::Kit(runtime::RuntimeCore& core_) : core(core_), ime_bridge(std::make_unique<platform::ime_bridge::ImeBridge>()) {
  // Copies and pastes stay in memory, on the kit's own clock.
  clipboard::use_memory(core, std::make_shared<clipboard::MemoryClipboard>(clock.host));
  // Pastes are read at the end of the transaction that asked for them, or at the host's turn.
  core.text_input.memory_clipboard->on_answer = [this](const clipboard::Purpose& purpose) {
    if (const auto* paste = std::get_if<clipboard::Purpose::Paste>(&purpose.v))
      host_log.paste_reads.emplace_back(paste->target, paste->forms);
  };
  // After each paint build the fixture logs the frame and makes its text runs and hit list.
  core.painter = [this](runtime::RuntimeCore&, runtime::driver::AppDriver&) {
    paint_frame();
    return false;
  };
}
Kit::~Kit() = default;

void Kit::advance(double dt) {
  core.clock += dt;
  core.motion_clock += dt * core.time_scale;
  core.scene.set_time(core.motion_clock);
  clock.host.advance(std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(dt * 1e9))));
}

double Kit::now() const { return core.now_clock(); }

std::optional<double> Kit::next_wake() const {
  if (core.frame.wakes.empty()) return std::nullopt;
  return core.frame.wakes.front();
}

void Kit::instant_motion() { core.scene.set_reduced_motion(false); }
void Kit::reduce_motion(bool on) {
  settings.reduce_motion = on;
  core.reduced_motion = on;
  core.scene.set_reduced_motion(on);
}

bool Kit::step(double dt) {
  auto driver = app_driver();
  clock.host.advance(std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(dt * 1e9))));
  const std::uint64_t commits = core.commit.commits;
  const bool due = !core.frame.wakes.empty() && core.frame.wakes.front() <= core.clock + dt;
  // The fixture's host draws no window frame around the view.
  core.host.title_bar.chrome = 2;
  const bool wants = core.frame_split(*driver, 0, dt);
  for (std::uint8_t tag : std::exchange(core.unrouted, {})) unrouted.push_back(std::to_string(tag));
  read_host(*driver);
  return wants || due || core.commit.commits != commits;
}

bool Kit::host_frame(double dt) {
  auto driver = app_driver();
  if (!host_clock) {
    core.wall = &clock.host;
    core.started = clock.host.now();
    host_clock.emplace(clock.host.now());
  }
  clock.host.advance(std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(dt * 1e9))));
  const std::uint64_t commits = core.commit.commits;
  core.host.title_bar.chrome = 2;
  const bool wants = host_clock->advance_core(core, *driver, clock.host.now(), false).first;
  for (std::uint8_t tag : std::exchange(core.unrouted, {})) unrouted.push_back(std::to_string(tag));
  read_host(*driver);
  return wants || core.commit.commits != commits;
}

std::size_t Kit::step_until_idle(std::size_t max_frames, double dt) {
  std::size_t frames = 0;
  while (frames < max_frames) {
    ++frames;
    if (!step(dt) && core.frame.actions.empty()) break;
  }
  return frames;
}

void Kit::run_in_tx(const std::function<bool(el::Tx&)>& body) {
  auto driver = app_driver();
  el::Tx tx = core.begin_update(*driver);
  const bool changed = body(tx);
  core.finish_update(*driver, std::move(tx), changed, false);
}

std::optional<clipboard::ClipboardContent> Kit::clipboard() const {
  if (!core.text_input.memory_clipboard) return std::nullopt;
  return core.text_input.memory_clipboard->with_board([](const clipboard::Board& b) { return b.content; });
}

void Kit::read_host(runtime::driver::AppDriver& driver) {
  // The host's turn flushes the window's clipboard work.
  clipboard::flush_memory(core);
  auto& host = core.host;
  if (host.title.state == runtime::window_requests::Title::State::Set &&
      (host_log.titles.empty() || host_log.titles.back() != host.title.text))
    host_log.titles.push_back(host.title.text);
  for (auto& l : host.links) host_log.links.push_back(std::move(l.url));
  host.links.clear();
  // The host has no native file dialogs: the presenter refuses each request, and the answer
  // reaches its callback at the next frame step.
  if (host.file_dialog && host.file_dialog->pending) {
    ++host_log.file_dialogs;
    core.refuse_file_dialog(NO_FILE_DIALOGS);
  }
  // The scripted presenter answers each menu it is shown.
  for (;;) {
    auto shown = core.take_popup();
    if (std::holds_alternative<runtime::input::popup::Nothing>(shown)) break;
    if (std::holds_alternative<runtime::input::popup::Failed>(shown)) continue;
    ++host_log.popups;
    host_log.menus.push_back(std::get<runtime::input::popup::Show>(std::move(shown)).entries);
    std::optional<std::string> pick;
    if (!popup_answers.empty()) {
      pick = std::move(popup_answers.front());
      popup_answers.pop_front();
    }
    const auto answer = core.resolve_popup(driver, pick);
    // A refused pick leaves the menu shown; the presenter then closes it.
    if (answer.kind != runtime::input::popup::Resolved::Kind::Handled) {
      host_log.menu_errors.push_back(answer.message());
      core.resolve_popup(driver, std::nullopt);
    }
  }
  // The recorder stands in for the platform drag: the drag is noted and never starts.
  if (core.pointer.drag_out) {
    host_log.drag_outs.push_back(core.pointer.drag_out->path);
    core.pointer.drag_out.reset();
  }
  host.first_frame = 0;
}

void Kit::paint_frame() {
  // Without the paint build's hit lists, every shown node is a target, in the same pass.
  paint(core.tree, core.scale, painted, false, paint_hits ? nullptr : &core.hit);
  painted.instances.assign(core.instances.begin(), core.instances.end());
  FrameLog frame;
  frame.instances = core.instances;
  frame.clear = core.clear_color();
  frame.surface_draws = core.surfaces.size();
  frame.presented = clock.host.now();
  core.tree.rows_drawn = static_cast<std::uint8_t>(std::min<std::uint32_t>(painted.rows_drawn, 255));
  input_duties();
  renderer.draw(std::move(frame));
}

std::optional<std::string> Kit::hit_at(float x, float y) const {
  for (auto it = painted.hits.rbegin(); it != painted.hits.rend(); ++it)
    if (x >= it->rect[0] && x < it->rect[2] && y >= it->rect[1] && y < it->rect[3]) return it->path;
  return std::nullopt;
}

void Kit::input_duties() {
  // Painting's per-frame input work: hover first, then the interaction looks.
  std::uint8_t mode = 2;
  if (const auto p = core.pointer.pointer) mode = core.refresh_hover((*p)[0], (*p)[1]) ? 1 : 0;
  core.update_interaction(mode);
}

void Kit::queue(Action action) { core.frame.actions.push(std::move(action)); }

void Kit::pointer_move(float x, float y) { core.move_pointer(x, y, true); }

void Kit::press(float x, float y) { core.press_down(false, x, y); }

void Kit::release(float x, float y) { core.button_up({}, x, y); }

void Kit::leave() { core.pointer_leave(); }

void Kit::click(std::string_view key) {
  const Node* n = node(key);
  if (n == nullptr) {
    ADD_FAILURE() << "click: no element has the key \"" << key << "\"";
    return;
  }
  // What a press on it would ask: a text input takes focus, anything else its press.
  if (n->input)
    queue(Action{act::Focus{n->path}});
  else
    queue(Action{act::Press{n->path, {}, false}});
}

void Kit::drag(std::string_view key, float dx, float dy) {
  const Node* n = node(key);
  if (n == nullptr) {
    ADD_FAILURE() << "drag: no element has the key \"" << key << "\"";
    return;
  }
  el::handlers::Drag d;
  d.start = {n->rect[0], n->rect[1]};
  for (auto phase : {el::handlers::Phase::Down, el::handlers::Phase::Move, el::handlers::Phase::Up}) {
    d.phase = phase;
    d.moved = phase == el::handlers::Phase::Down ? std::array<float, 2>{} : std::array<float, 2>{dx, dy};
    queue(Action{act::Drag{n->path, d, {}}});
  }
}

void Kit::wheel(float x, float y, float dx, float dy) {
  ::veda::input::canvas_input::WheelEvent e;
  e.dx = dx;
  e.dy = dy;
  e.x = x;
  e.y = y;
  e.precise = true;
  core.wheel_event(e);
}

void Kit::key(const dudo_veru::keys::KeyEvent& event) {
  auto driver = app_driver();
  input::host_events::key_event(core, *driver, event, true, false);
}

void Kit::host_key(const ::platform::ui::KeyEvent& event, std::uint32_t modifiers) {
  auto driver = app_driver();
  input::host_events::keyboard(core, *driver, event, modifiers);
}

void Kit::key_release(const dudo_veru::keys::KeyEvent& event) {
  auto driver = app_driver();
  input::host_events::key_event(core, *driver, event, false, false);
}

void Kit::type_text(std::string_view text) {
  dudo_veru::keys::KeyEvent e;
  e.key.v = dudo_veru::keys::Key::Text{dudo_veru::Wiped(text)};
  key(e);
}

void Kit::physical(::veda::input::PhysicalInput input) { core.physical_input(std::move(input)); }

void Kit::ime(dudo_veru::ime::Ime event) {
  // The kit's preedits carry their clauses as an input method's marked text would.
  using dudo_veru::ime::Ime;
  ::platform::ui::ImeEvent e;
  if (const auto* p = std::get_if<Ime::Preedit>(&event.v)) {
    e.kind = ::platform::ui::ImeEvent::Kind::Preedit;
    e.text = base::SecretString(p->text.view());
    e.cursor = p->cursor;
    platform::ime_bridge::set_ime_clauses(p->text.view(), p->clauses);
  } else if (const auto* c = std::get_if<Ime::Commit>(&event.v)) {
    e.kind = ::platform::ui::ImeEvent::Kind::Commit;
    e.text = base::SecretString(c->text.view());
  } else if (const auto* s = std::get_if<Ime::Select>(&event.v)) {
    queue(Action{act::Ime{Ime{*s}}});
    return;
  } else {
    e.kind = std::holds_alternative<Ime::Enabled>(event.v) ? ::platform::ui::ImeEvent::Kind::Enabled
                                                           : ::platform::ui::ImeEvent::Kind::Disabled;
  }
  input::host_events::ime(core, ime_allowance, *ime_bridge, e);
}

void Kit::paste(std::string text) {
  clipboard::ClipboardContent c;
  c.text = dudo_veru::Wiped(text);
  core.paste_content(std::move(c));
}

void Kit::focus_lost() {
  queue(Action{act::WindowFocus{false}});
  queue(Action{act::ImeCommit{}});
  core.physical_input(::veda::input::PhysicalInput{::veda::input::physical_input::FocusLost{}});
}

void Kit::window_focus(bool gained) {
  auto driver = app_driver();
  core.window_focus(*driver, gained);
}

void Kit::pump() { ::platform::main_queue::drain(); }

const Node* Kit::node(std::string_view key) const {
  // Removed nodes still playing their exit sit at the tail; they are no longer the key's.
  for (const Node& n : core.tree.nodes) {
    if (!n.key || *n.key != key) continue;
    const auto phase = core.scene.phase(n.id);
    if (phase && phase->kind == dovu_diradi::scene::Phase::Kind::Leaving) continue;
    return &n;
  }
  return nullptr;
}

std::optional<std::array<float, 4>> Kit::rect(std::string_view key) const {
  const Node* n = node(key);
  if (n == nullptr) return std::nullopt;
  return std::array<float, 4>{n->rect[0], n->rect[1], n->rect[2] - n->rect[0], n->rect[3] - n->rect[1]};
}

std::optional<std::string> Kit::text_of(std::string_view key) const {
  const Node* n = node(key);
  if (n == nullptr) return std::nullopt;
  if (n->text) return n->text->text;
  if (n->input && n->input->edit) return std::string(n->input->edit->text.view());
  return std::nullopt;
}

std::optional<std::string> Kit::focused() const {
  const auto& f = core.keyboard.focus.focus;
  if (!f.focused) return std::nullopt;
  return f.path;
}

std::optional<std::string> Kit::hovered() const { return core.pointer.hovered; }

std::optional<std::pair<std::size_t, std::size_t>> Kit::selection() const {
  auto path = focused();
  if (!path) return std::nullopt;
  auto i = core.tree.index_of_path(*path);
  if (!i) return std::nullopt;
  const Node& n = core.tree.nodes[*i];
  if (!n.input) return std::nullopt;
  return std::pair<std::size_t, std::size_t>{n.input->selection_start, n.input->selection_end};
}

std::string Kit::tree_dump() const {
  std::string out;
  for (const Node& n : core.tree.nodes) {
    out += n.path.empty() ? std::string("/") : n.path;
    out += ' ';
    out += n.role;
    out += ' ';
    out += fmt64(n.rect[0]) + "," + fmt64(n.rect[1]) + " " + fmt64(n.rect[2] - n.rect[0]) + "x" +
           fmt64(n.rect[3] - n.rect[1]);
    std::string flags;
    if (n.key) flags += 'k';
    if (n.handlers && n.handlers->on_press) flags += 'p';
    if (n.input) flags += 'i';
    if (n.text) flags += 't';
    out += " [" + flags + "]";
    out += " opacity " + fmt64(n.visual.opacity);
    out += '\n';
  }
  return out;
}

std::string Kit::scene_dump() const {
  std::string out;
  for (const Node& n : core.tree.nodes) {
    auto p = core.scene.presented(n.id);
    if (!p) continue;
    out += std::to_string(p->id) + " parent " + (p->parent ? std::to_string(*p->parent) : std::string("-")) + " " +
           fmt64(p->rect.x) + "," + fmt64(p->rect.y) + " " + fmt64(p->rect.width) + "x" + fmt64(p->rect.height) +
           " opacity " + fmt64(p->opacity) + " phase " + std::to_string(static_cast<int>(p->phase.kind)) + "\n";
  }
  return out;
}

}  // namespace veda::testkit
