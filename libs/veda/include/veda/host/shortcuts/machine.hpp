#pragma once
// The two pure machines of the global-shortcut service: whether work for a window's engine
// runs now, waits for the host or cannot run (attachment), and what to ask of the hot-key
// backend (bindings). Each step returns the effects to carry out, in order.
#include <veda/host/shortcuts/backend.hpp>
#include <veda/tooling/shortcuts/parse.hpp>
#include <zevo_zovi/machine.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

namespace veda::shortcuts::service {
class Engine;
}

namespace veda::shortcuts::machine {

// A one-shot piece of work for the engine on the host thread.
using Job = std::function<void(service::Engine&)>;
using Wake = std::shared_ptr<const std::function<void()>>;

// --- attachment
struct Unattached {};
struct Attached {
  std::vector<Job> queue;
  std::thread::id thread;
  Wake wake;
  std::uint64_t generation = 0;
};
struct Detached {};
using Attachment = std::variant<Unattached, Attached, Detached>;

struct AttachEvent {
  struct Attach {
    std::uint64_t generation = 0;
    Wake wake;
    std::thread::id thread;
  };
  struct Call {
    std::thread::id thread;
  };
  struct Queue {
    Job job;
  };
  struct Drain {
    std::uint64_t generation = 0;
  };
  struct Detach {};
  std::variant<Attach, Call, Queue, Drain, Detach> v;
};

struct AttachEffect {
  struct WakeHost {
    Wake wake;
  };
  struct RunHere {
    Wake wake;
  };
  struct MustQueue {};
  struct Unavailable {};
  struct Run {
    std::vector<Job> jobs;
  };
  struct Dropped {
    std::vector<Job> jobs;
  };
  std::variant<WakeHost, RunHere, MustQueue, Unavailable, Run, Dropped> v;
};

zevo_zovi::machine::Effects<AttachEffect> step_attachment(Attachment& state, AttachEvent event);

// --- bindings
struct Disconnected {};
struct Connected {
  std::unique_ptr<Backend> backend;
  std::map<ShortcutId, parse::Shortcut> bound;
};
using Bindings = std::variant<Disconnected, Connected>;

struct BindEvent {
  struct Register {
    ShortcutId id = 0;
    parse::Shortcut shortcut;
    bool taken = false;  // another binding of the process holds the same chord
  };
  struct Connected {
    std::unique_ptr<Backend> backend;
    ShortcutId id = 0;
    parse::Shortcut shortcut;
  };
  struct Registered {
    ShortcutId id = 0;
    parse::Shortcut shortcut;
  };
  struct Failed {
    ShortcutError error;
  };
  struct Unregister {
    ShortcutId id = 0;
  };
  struct Unregistered {
    ShortcutId id = 0;
  };
  struct Shutdown {};
  std::variant<Register, Connected, Registered, Failed, Unregister, Unregistered, Shutdown> v;
};

struct BindEffect {
  struct Fail {
    ShortcutError error;
  };
  struct Connect {
    ShortcutId id = 0;
    parse::Shortcut shortcut;
  };
  struct Register {
    ShortcutId id = 0;
    parse::Shortcut shortcut;
  };
  struct Unregister {
    ShortcutId id = 0;
  };
  struct Claim {
    ShortcutId id = 0;
    parse::Shortcut shortcut;
  };
  struct Release {
    ShortcutId id = 0;
  };
  struct ReleaseAll {
    std::map<ShortcutId, parse::Shortcut> bound;
  };
  struct DropBackend {
    std::unique_ptr<Backend> backend;
  };
  std::variant<Fail, Connect, Register, Unregister, Claim, Release, ReleaseAll, DropBackend> v;
};

zevo_zovi::machine::Effects<BindEffect> step_bindings(Bindings& state, BindEvent event);

}  // namespace veda::shortcuts::machine
