#include <velloran/app/backend.hpp>

#include "files.hpp"

#include <velloran/config/config.hpp>
#include <velloran/config/write_back.hpp>
#include <velloran/journal/writer.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/window_server.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/reconcile.hpp>
#include <velloran/state_file.hpp>
#include <velloran/window_memory/memory.hpp>
#include <velloran/workspace/state.hpp>
#include <velloran/workspace/state_text.hpp>

#include <platform/services.hpp>

#include <base/json.hpp>
#include <base/trace.hpp>

#include <fmt/chrono.h>

#include <algorithm>
#include <exception>

namespace velloran::app::backend {

namespace {

namespace cg = platform::cg;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr base::Duration SLOW_WRITE = milliseconds(500);

// The compact text of a record; the error is the serializer's message.
template <class Write>
std::expected<std::string, std::string> serialize(Write&& write) {
  try {
    return write();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// base::json::dump's text, written into a buffer sized from the last one: a large state
// would otherwise regrow its output from empty, copying and faulting in every size on the way.
std::string dump_sized(const base::json::Json& value, std::size_t& last_size) {
  std::string out;
  out.reserve(last_size + last_size / 8 + 256);
  nlohmann::detail::serializer<base::json::Json> serializer(nlohmann::detail::output_adapter<char>(out), ' ',
                                                            base::json::Json::error_handler_t::replace);
  serializer.dump(value, false, false, 0);
  last_size = out.size();
  return out;
}

macos::apply::CancelTest reads_flag(const CancelFlag& cancel) {
  // A command without a flag cannot be cancelled.
  if (!cancel) return [] { return false; };
  return macos::apply::cancel_flag(*cancel);
}

// One of a focus confirmation's waits: until the application `pid` is in front or a step
// passed, on a desktop that tells of the change; else the clock's step.
void focus_wait_step(platform::Services& services, base::Clock& clock, std::int32_t pid) {
  const auto step = std::chrono::duration_cast<std::chrono::milliseconds>(FOCUS_WAIT_STEP);
  if (!services.apps.await_front(pid, step)) clock.sleep_for(FOCUS_WAIT_STEP);
}

}  // namespace

bool focus_and_wait(platform::Services& services, base::Clock& clock, const model::PhysicalWindowId& window) {
  if (!macos::apply::focus_window_once(services, window)) return false;
  for (int wait = 1; wait <= FOCUS_WAITS; ++wait) {
    focus_wait_step(services, clock, window.app.pid);
    const auto front = macos::frontmost_application(services);
    if (front && front->pid == window.app.pid) break;
    if (wait % FOCUS_RESEND_EVERY == 0 && wait < FOCUS_WAITS) macos::apply::focus_window_once(services, window);
  }
  return true;
}

MacWorkspaceBackend::MacWorkspaceBackend(platform::Services& services, base::Clock& clock)
    : MacWorkspaceBackend(services, clock, config::Env::process()) {}

MacWorkspaceBackend::MacWorkspaceBackend(platform::Services& services, base::Clock& clock, const config::Env& env)
    : services_(services),
      clock_(clock),
      env_(std::make_unique<const config::Env>(env)),
      // The writer's thread outlives the backend, so it keeps the process clock rather
      // than one that may be gone by the time its last retry wakes up.
      state_writer_(state_writer::StateWriter::spawn()),
      state_text_(std::make_unique<workspace::StateTextCache>()) {}

MacWorkspaceBackend::~MacWorkspaceBackend() = default;

void MacWorkspaceBackend::flush_state() {
  if (!state_writer_.flush(FLUSH_LIMIT)) {
    log::info("state writes still pending after {}", std::chrono::duration_cast<std::chrono::seconds>(FLUSH_LIMIT));
  }
}

bool MacWorkspaceBackend::focus_window(const model::PhysicalWindowId& window) {
  if (!macos::apply::focus_window_once(services_, window)) return false;
  auto confirmed = [&] {
    auto front = services_.apps.frontmost_application();
    return front && front->pid == window.app.pid;
  };
  for (int waited = 0;; ++waited) {
    if (confirmed()) return true;
    if (waited == FOCUS_WAITS) return false;
    focus_wait_step(services_, clock_, window.app.pid);
    int done = waited + 1;
    if (done % FOCUS_RESEND_EVERY == 0 && done < FOCUS_WAITS) macos::apply::focus_window_once(services_, window);
  }
}

std::optional<macos::RecentInput> MacWorkspaceBackend::recent_input() {
  cg::InputState& input = services_.input;
  constexpr auto HID = cg::EventSourceState::HidSystem;
  macos::RecentInput recent;
  recent.key_seconds = input.seconds_since_last_event_type(HID, cg::EventType::KeyDown);
  recent.click_seconds = std::min(input.seconds_since_last_event_type(HID, cg::EventType::LeftMouseDown),
                                  input.seconds_since_last_event_type(HID, cg::EventType::RightMouseDown));
  recent.modifiers_seconds = input.seconds_since_last_event_type(HID, cg::EventType::FlagsChanged);
  recent.command_held = (input.flags_state(HID) & cg::FLAG_MASK_COMMAND) != 0;
  return recent;
}

std::expected<void, std::string> MacWorkspaceBackend::persist_parked(const ParkedFrames& parked) {
  auto path = config::application_support_path(files::PARKED_WINDOWS, *env_);
  if (!path) return std::unexpected(std::string(files::NO_DATA_FOLDER));
  base::Instant started = clock_.now();
  std::expected<void, std::string> result;
  thread_local std::size_t last_size = 0;
  auto bytes = serialize([&] { return dump_sized(pair_map::serialize(parked), last_size); });
  if (!bytes) {
    result = std::unexpected(fmt::format("failed to serialize {} state: {}", files::PARKED_LABEL, bytes.error()));
  } else if (auto written = state_file::write_atomic_as(*path, *bytes, false); !written) {
    result = std::unexpected(fmt::format("failed to write {} state: {}", files::PARKED_LABEL, written.error().message()));
  }
  if (result) base::trace::mark("parked-window state: written");
  auto took = clock_.now().saturating_since(started);
  if (took >= SLOW_WRITE) {
    log::info("slow {} state write: {}ms", files::PARKED_LABEL, duration_cast<milliseconds>(took).count());
  }
  return result;
}

std::optional<macos::MousePosition> MacWorkspaceBackend::pointer_location() {
  return macos::mouse_position(services_.input);
}

bool MacWorkspaceBackend::confirms_set_aside(const model::PhysicalWindowId& window) {
  auto app = macos::running_application(services_, window.app);
  if (!app) return false;
  if (app->hidden) return true;
  return macos::apply::cached_window_is_minimized(services_.ax, window);
}

std::optional<geometry::Rect> MacWorkspaceBackend::window_server_frame(const model::PhysicalWindowId& window) {
  auto windows = macos::ax::window_server_windows(services_.window_server, false);
  if (!windows) return std::nullopt;
  for (const auto& w : *windows) {
    if (w.pid == window.app.pid && w.window_id == window.window_id) return w.frame;
  }
  return std::nullopt;
}

bool MacWorkspaceBackend::any_mouse_button_down() {
  constexpr auto HID = cg::EventSourceState::HidSystem;
  for (auto button : {cg::MouseButton::Left, cg::MouseButton::Right, cg::MouseButton::Center}) {
    if (services_.input.button_state(HID, button)) return true;
  }
  return false;
}

std::optional<std::vector<std::uint32_t>> MacWorkspaceBackend::onscreen_window_order() {
  return macos::ax::onscreen_window_order(services_.window_server);
}

namespace {

template <class Record>
std::expected<void, std::string> enqueue_state(state_writer::StateWriter& writer, const config::Env& env,
                                               std::string_view file, std::string_view label, bool owner_only,
                                               const Record& record) {
  auto path = config::application_support_path(file, env);
  if (!path) return std::unexpected(std::string(files::NO_DATA_FOLDER));
  // One size per record kind; states are written from the worker thread.
  thread_local std::size_t last_size = 0;
  auto bytes = serialize([&] { return dump_sized(base::json::write(record), last_size); });
  if (!bytes) return std::unexpected(fmt::format("failed to serialize {} state: {}", label, bytes.error()));
  writer.enqueue(std::move(*path), std::move(*bytes), label, owner_only);
  return {};
}

}  // namespace

std::expected<void, std::string> MacWorkspaceBackend::persist_window_memory(const window_memory::WindowMemory& memory) {
  return enqueue_state(state_writer_, *env_, files::WINDOW_MEMORY, files::WINDOW_MEMORY_LABEL, true, memory);
}

std::expected<void, std::string> MacWorkspaceBackend::persist_workspace_state(const workspace::WorkspaceState& state) {
  auto path = config::application_support_path(files::WORKSPACE_STATE, *env_);
  if (!path) return std::unexpected(std::string(files::NO_DATA_FOLDER));
  auto bytes = serialize([&] { return state_text_->write(state); });
  if (!bytes) {
    return std::unexpected(fmt::format("failed to serialize {} state: {}", files::WORKSPACE_LABEL, bytes.error()));
  }
  state_writer_.enqueue(std::move(*path), std::move(*bytes), files::WORKSPACE_LABEL, false);
  return {};
}

std::expected<void, std::string> MacWorkspaceBackend::persist_workspace_monitor(
    workspace::WorkspaceId workspace, const workspace::DisplaySelector& monitor) {
  auto path = config::config_path(*env_);
  if (!path) return std::unexpected(std::string(files::NO_DATA_FOLDER));
  auto saved = config::write::save_workspace_monitor_at(*path, workspace, monitor, config::write::DEFAULT_LOCK_WAIT,
                                                        clock_);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return {};
}

void MacWorkspaceBackend::journal(const JournalEvent& event) {
  auto current = config::application_support_path(files::JOURNAL, *env_);
  auto rotated = config::application_support_path(files::JOURNAL_ROTATED, *env_);
  std::optional<journal::JournalPaths> paths;
  if (current && rotated) paths = journal::JournalPaths{std::move(*current), std::move(*rotated)};
  journal::append_logged(paths, journal::JournalLine{journal::unix_millis(clock_), event});
}

std::expected<observation::NativeObservation, std::string> MacWorkspaceBackend::snapshot(
    const std::optional<model::PhysicalWindowId>& /*target*/, const DisplayOutputs& outputs,
    const std::unordered_set<model::PhysicalWindowId>& held) {
  auto observed = macos::snapshot_in_output(services_, outputs.screen_union(), &held);
  if (!observed) return std::unexpected(std::string(macos::display_text(observed.error())));
  return std::move(observed->first);
}

std::vector<macos::apply::ApplyResult> MacWorkspaceBackend::apply_managed(
    std::span<const reconcile::Placement> placements, const ApplyContext& context, const CancelFlag& cancel) {
  return macos::apply::apply_managed(services_, placements, context, std::nullopt, reads_flag(cancel));
}

std::vector<macos::apply::ApplyResult> MacWorkspaceBackend::apply_managed_during_drag(
    std::span<const reconcile::Placement> placements, const model::PhysicalWindowId& dragged,
    const ApplyContext& context, const CancelFlag& cancel) {
  return macos::apply::apply_managed(services_, placements, context, dragged, reads_flag(cancel));
}

}  // namespace velloran::app::backend
