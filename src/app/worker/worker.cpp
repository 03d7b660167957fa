#include <velloran/app/worker.hpp>

#include <velloran/app/backend.hpp>
#include <velloran/log.hpp>
#include <velloran/window_memory/memory.hpp>

#include <base/panic.hpp>
#include <base/trace.hpp>

#include <chrono>
#include <system_error>
#include <thread>

namespace velloran::app::worker {

namespace {

constexpr auto SLOW_COMMAND = std::chrono::seconds(2);

std::vector<model::PhysicalWindowId> parked_ids(const runtime::WorkspaceRuntime& rt) {
  std::vector<model::PhysicalWindowId> ids;
  for (const auto& [window, frame] : rt.parked.recovery_frames()) ids.push_back(window);
  return ids;
}

bool is_retile(const WorkerCommand& command) {
  const auto* run = command.get_if<WorkerCommand::Run>();
  return run != nullptr && run->action.get_if<WorkerAction::Retile>() != nullptr;
}

}  // namespace

void run_worker(WorkerStart start, const RuntimeFactory& factory, const config::Env& env, base::Clock& clock) {
  auto last_modified = config::modified(env);
  const bool restored_state = start.saved.has_value();
  auto rt = factory(start.scope, start.parked, std::move(start.config), std::move(start.saved));
  // Without a runtime there is nothing to run: ending closes both channels, which the main
  // thread reads as a stopped worker.
  if (!rt) return;
  rt->restore_window_memory(backend::load_window_memory(env));
  rt->journal_start(restored_state);
  if (!restored_state) {
    auto ids = parked_ids(*rt);
    const auto failed = rt->restore_windows(ids);
    if (!ids.empty()) rt->journal_restore("startup without saved workspaces", ids.size(), failed);
  }

  // The outcome of the last command answered: a retile that ends the same way tells the
  // main thread nothing, so its reply need not wake it unless it waits for one.
  std::optional<std::expected<CycleStatus, std::string>> last_outcome;
  while (true) {
    auto command = start.commands.recv();
    if (!command) break;
    start.cancel->store(false, std::memory_order_release);

    // A broken file is reported once, then left alone until it changes again.
    auto modified = config::modified(env);
    if (modified != last_modified) {
      last_modified = modified;
      if (auto next = config::Config::load(env)) {
        rt->replace_config(std::move(*next));
        log::info("reloaded config");
      } else {
        log::info("kept the previous config: {}", next.error());
      }
    }

    base::trace::mark("worker: command taken");
    const auto label = command->label();
    const auto began = clock.now();
    auto result = rt->execute(*command, start.cancel);
    base::trace::mark("worker: command done");
    if (!result) break;
    const auto elapsed = clock.now().saturating_since(began);
    if (elapsed >= SLOW_COMMAND) {
      log::info("slow worker command: {} took {}ms", label,
                std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
    bool unchanged = false;
    if (const auto* executed = result->get_if<WorkerResult::Executed>()) {
      unchanged = is_retile(*command) && executed->outcome && last_outcome == executed->outcome;
      last_outcome = executed->outcome;
    } else {
      // After a restore the main thread starts anew: its first retile's reply is news.
      last_outcome.reset();
    }
    const bool sent = unchanged ? start.results.send_quietly(std::move(*result)).has_value()
                                : start.results.send(std::move(*result)).has_value();
    if (!sent) break;
  }
}

void spawn_worker(WorkerStart start, platform::Services& services, base::Clock& clock, config::Env env) {
  RuntimeFactory factory = [&services, &clock, env](runtime::ManagedDisplays scope,
                                                    const pair_map::WindowFrames& parked, config::Config config,
                                                    std::optional<workspace::WorkspaceState> saved) {
    return runtime::WorkspaceRuntime::with_backend_config_state(
        services, clock, std::make_unique<backend::MacWorkspaceBackend>(services, clock, env), scope, parked,
        std::move(config), std::move(saved));
  };
  try {
    std::thread([start = std::move(start), factory = std::move(factory), env = std::move(env), &clock]() mutable {
      run_worker(std::move(start), factory, env, clock);
    }).detach();
  } catch (const std::system_error&) {
    base::panic("failed to spawn thread");
  }
}

}  // namespace velloran::app::worker
