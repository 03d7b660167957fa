#include <veda/host/shortcuts/machine.hpp>

#include <base/overloaded.hpp>

namespace veda::shortcuts::machine {

using zevo_zovi::machine::Effects;

Effects<AttachEffect> step_attachment(Attachment& state, AttachEvent event) {
  Effects<AttachEffect> out;
  auto* attached = std::get_if<Attached>(&state);
  std::visit(base::Overloaded{
                 [&](AttachEvent::Attach& e) {
                   if (!attached) {
                     state = Attached{{}, e.thread, std::move(e.wake), e.generation};
                     return;
                   }
                   attached->generation = e.generation;
                   attached->wake = std::move(e.wake);
                   attached->thread = e.thread;
                   if (!attached->queue.empty()) out.push(AttachEffect{AttachEffect::WakeHost{attached->wake}});
                 },
                 [&](AttachEvent::Call& e) {
                   if (!attached)
                     out.push(AttachEffect{AttachEffect::Unavailable{}});
                   else if (attached->thread == e.thread)
                     out.push(AttachEffect{AttachEffect::RunHere{attached->wake}});
                   else
                     out.push(AttachEffect{AttachEffect::MustQueue{}});
                 },
                 [&](AttachEvent::Queue& e) {
                   if (!attached) return;  // the job is dropped with the event
                   attached->queue.push_back(std::move(e.job));
                   out.push(AttachEffect{AttachEffect::WakeHost{attached->wake}});
                 },
                 [&](AttachEvent::Drain& e) {
                   if (!attached || attached->generation != e.generation || attached->queue.empty()) return;
                   out.push(AttachEffect{AttachEffect::Run{std::exchange(attached->queue, {})}});
                 },
                 [&](AttachEvent::Detach&) {
                   if (attached) {
                     auto jobs = std::exchange(attached->queue, {});
                     state = Detached{};
                     out.push(AttachEffect{AttachEffect::Dropped{std::move(jobs)}});
                     return;
                   }
                   state = Detached{};
                 },
             },
             event.v);
  return out;
}

namespace {

bool holds_chord(const std::map<ShortcutId, parse::Shortcut>& bound, const parse::Shortcut& s) {
  for (const auto& [id, b] : bound)
    if (b == s) return true;
  return false;
}

}  // namespace

Effects<BindEffect> step_bindings(Bindings& state, BindEvent event) {
  Effects<BindEffect> out;
  auto* connected = std::get_if<Connected>(&state);
  const auto fail = [&](ShortcutError::Kind kind) { out.push(BindEffect{BindEffect::Fail{ShortcutError::of(kind)}}); };
  std::visit(
      base::Overloaded{
          [&](BindEvent::Register& e) {
            if (e.taken || (connected && holds_chord(connected->bound, e.shortcut)))
              fail(ShortcutError::Kind::AlreadyRegistered);
            else if (!connected)
              out.push(BindEffect{BindEffect::Connect{e.id, e.shortcut}});
            else
              out.push(BindEffect{BindEffect::Register{e.id, e.shortcut}});
          },
          [&](BindEvent::Connected& e) {
            state = Connected{std::move(e.backend), {}};
            out.push(BindEffect{BindEffect::Register{e.id, e.shortcut}});
          },
          [&](BindEvent::Registered& e) {
            if (!connected) return;
            connected->bound[e.id] = e.shortcut;
            out.push(BindEffect{BindEffect::Claim{e.id, e.shortcut}});
          },
          [&](BindEvent::Failed& e) {
            if (connected && connected->bound.empty()) {
              auto backend = std::move(connected->backend);
              state = Disconnected{};
              out.push(BindEffect{BindEffect::DropBackend{std::move(backend)}});
            }
            out.push(BindEffect{BindEffect::Fail{std::move(e.error)}});
          },
          [&](BindEvent::Unregister& e) {
            if (connected && connected->bound.contains(e.id))
              out.push(BindEffect{BindEffect::Unregister{e.id}});
            else
              fail(ShortcutError::Kind::UnknownRegistration);
          },
          [&](BindEvent::Unregistered& e) {
            if (!connected) return;
            connected->bound.erase(e.id);
            if (connected->bound.empty()) {
              auto backend = std::move(connected->backend);
              state = Disconnected{};
              out.push(BindEffect{BindEffect::DropBackend{std::move(backend)}});
            }
            out.push(BindEffect{BindEffect::Release{e.id}});
          },
          [&](BindEvent::Shutdown&) {
            if (!connected) return;
            auto backend = std::move(connected->backend);
            auto bound = std::move(connected->bound);
            state = Disconnected{};
            out.push(BindEffect{BindEffect::DropBackend{std::move(backend)}});
            out.push(BindEffect{BindEffect::ReleaseAll{std::move(bound)}});
          },
      },
      event.v);
  return out;
}

}  // namespace veda::shortcuts::machine
