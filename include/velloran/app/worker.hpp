#pragma once
// The worker thread: owns the workspace runtime and runs one command at a time.
#include <velloran/app/messages.hpp>
#include <velloran/app/runtime/runtime.hpp>
#include <velloran/config/config.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace velloran::app::worker {

// What the thread is given at start.
struct WorkerStart {
  Receiver<WorkerCommand> commands;
  Sender<WorkerResult> results;
  CancelFlag cancel;
  runtime::ManagedDisplays scope = runtime::ManagedDisplays::Both;
  pair_map::WindowFrames parked;
  config::Config config;
  std::optional<workspace::WorkspaceState> saved;
};

// Builds the runtime on the worker thread (tests hand in one with a recording backend).
using RuntimeFactory = std::function<std::unique_ptr<runtime::WorkspaceRuntime>(
    runtime::ManagedDisplays scope, const pair_map::WindowFrames& parked, config::Config config,
    std::optional<workspace::WorkspaceState> saved)>;

// The worker body: start-up work, then commands until Stop or a closed channel.
// `env` locates the configuration file whose changes are reloaded between commands.
void run_worker(WorkerStart start, const RuntimeFactory& factory, const config::Env& env, base::Clock& clock);

// Starts the detached worker thread over the real backend, its files found through `env`;
// the program stops with "failed to spawn thread" when no thread can be made.
void spawn_worker(WorkerStart start, platform::Services& services, base::Clock& clock, config::Env env);

}  // namespace velloran::app::worker
