#include <veda_media/video/turn.hpp>

#include <cmath>

namespace veda_media::video::turn {

namespace {

using K = phases::Effect::Kind;

bool has_player(const Control& c) {
  return std::holds_alternative<phases::Starting>(c.phase) || std::holds_alternative<phases::Live>(c.phase);
}

void step(Control& c, Port& port, phases::Event e) { carry(c, port, phases::step(c, std::move(e))); }

// Events stepped while carrying bring no effects of their own.
void quiet(Control& c, phases::Event e) { (void)phases::step(c, std::move(e)); }

}  // namespace

void carry(Control& c, Port& port, phases::Effects effects) {
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) {
    switch (e->kind) {
      case K::Report: break;  // the pull draws the placeholder
      case K::RequestPoster: port.want_poster(e->generation, e->at); break;
      case K::ShowPoster:
        if (auto r = port.show_poster(c); !r) quiet(c, phases::event::Fail{std::move(r.error())});
        break;
      case K::MakePlayer:
        if (auto made = port.make_player())
          quiet(c, phases::event::PlayerMade{*made});
        else
          quiet(c, phases::event::Fail{std::move(made.error())});
        break;
      case K::DropPlayer: port.drop_player(); break;
      case K::Orient: port.orient(); break;
      case K::ReadFacts: quiet(c, phases::event::Opened{port.item_facts()}); break;
      case K::SetMuted: port.set_muted(e->flag); break;
      case K::SetVolume: port.set_volume(e->value); break;
      case K::Seek: port.seek(e->at); break;
      case K::SetRate: port.set_rate(e->value); break;
      case K::Restart: port.restart(e->value); break;
    }
  }
}

void follow(Control& c, Port& port, bool video, Instant now, double frame_time) {
  // The stream's end is read first: a stream cut short publishes its failure with its end,
  // so an item read after an end has the failure when there is one, even when the item
  // read earlier in this turn was still ready.
  const auto ended = port.ended();
  if (ended && *ended) {
    if (auto status = port.item(); status.status == phases::Item::Failed) {
      step(c, port, phases::event::Status{std::move(status), now});
      return;
    }
  }
  double current = port.time();
  if (!std::isfinite(current)) current = 0;
  const auto* live = std::get_if<phases::Live>(&c.phase);
  const bool stalled = live && live->rate > 0 && port.rate() == 0;
  step(c, port, phases::event::Follow{stalled, current, now, video, frame_time, ended});
}

std::uint8_t turn(Control& c, Port& port, Instant now) {
  if (auto poster = port.take_poster())
    step(c, port, phases::event::PosterReady{poster->generation, std::move(poster->result)});
  if (std::holds_alternative<phases::Failed>(c.run)) {
    step(c, port, phases::event::Release{});
    return 0;
  }
  if (!port.is_main()) return 0;
  const bool before = has_player(c);
  step(c, port, phases::event::Drive{});
  if (!has_player(c)) return 0;
  if (!before) port.unpark();
  step(c, port, phases::event::Status{port.item(), now});
  if (!has_player(c)) return 0;
  step(c, port, phases::event::Sync{now});
  if (c.sound_only) {
    if (!std::holds_alternative<phases::Live>(c.phase)) return 1;
    follow(c, port, false, now, 0.0);
    if (!has_player(c)) return 0;
  } else if (std::holds_alternative<phases::Live>(c.phase)) {
    auto framed = port.frame(c);
    if (!framed) {
      step(c, port, phases::event::Fail{std::move(framed.error())});
      step(c, port, phases::event::Release{});
      return 0;
    }
    if (framed->pushed) step(c, port, phases::event::FrameShown{*framed->pushed});
    follow(c, port, true, now, framed->target_time);
    if (!has_player(c)) return 0;
  }
  (void)phases::step(c, phases::event::TurnEnd{now});
  return 2;
}

}  // namespace veda_media::video::turn
