#include <veda_media/video/phases.hpp>

#include <base/overloaded.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace veda_media::video::phases {

namespace {

using K = Effect::Kind;

Effect fx(K k) { return Effect{k}; }

template <class T>
bool is(const auto& v) {
  return std::holds_alternative<T>(v);
}

bool failed_run(const Control& c) { return is<Failed>(c.run); }
bool playing(const Control& c) { return is<Playing>(c.run); }
bool player_exists(const Control& c) { return is<Starting>(c.phase) || is<Live>(c.phase); }

double clamp_duration(const Control& c, double x) { return c.duration ? std::min(x, *c.duration) : x; }

void store_meta(Control& c, const Meta& m) {
  c.meta = m;
  c.size = m.size;
  c.duration = m.duration;
  c.position = std::min(c.position, m.duration);
  if (c.seek) c.seek = std::min(*c.seek, m.duration);
  ++c.revision;
}

// A poster request at `at` (Probing), the generation moving on unless it asks for the same place.
void request_poster(Control& c, double at, Effects& out) {
  if (!(c.poster_at && *c.poster_at == at)) {
    ++c.generation;
    c.poster_at = at;
  }
  c.phase = Probing{};
  out.push(Effect{K::RequestPoster, c.generation, at});
}

// A poster that arrives after a seek elsewhere shows the wrong place.
bool stale(const Control& c) {
  return c.seek && c.poster_at && clamp_duration(c, *c.seek) != clamp_duration(c, *c.poster_at);
}

// Fails the source, drops its player.
void fail_and_release(Control& c, std::string message, Effects& out) {
  failed(c, std::move(message));
  c.phase = Released{};
  out.push(fx(K::DropPlayer));
}

}  // namespace

void failed(Control& c, std::string message) {
  if (failed_run(c)) return;
  c.run = Failed{std::move(message), false};
  ++c.revision;
}

std::uint64_t frame_index(double x, double duration, double frame) {
  if (!(frame > 0)) return 0;
  const double last = std::max(std::round(duration / frame), 1.0) - 1;
  const double index = std::floor(x / frame + 1e-6);
  return static_cast<std::uint64_t>(std::clamp(std::isfinite(index) ? index : 0.0, 0.0, std::max(last, 0.0)));
}

Effects step(Control& c, Event event) {
  Effects out;
  std::visit(
      base::Overloaded{
          [&](event::Play) {
            if (failed_run(c)) return;
            if (is<Ended>(c.run)) {
              c.seek = 0.0;
              c.position = 0.0;
            }
            c.run = Playing{};
          },
          [&](event::Pause) {
            if (playing(c)) c.run = Paused{};
          },
          [&](event::Seek e) {
            double target = std::isfinite(e.x) ? std::max(e.x, 0.0) : 0.0;
            target = clamp_duration(c, target);
            c.seek = target;
            c.position = target;
            if (is<Ended>(c.run))
              c.run = Paused{};
            else if (auto* p = std::get_if<Playing>(&c.run))
              p->clock.reset();
          },
          [&](event::SetRate e) {
            c.rate = e.rate;
            if (auto* p = std::get_if<Playing>(&c.run)) p->clock.reset();
          },
          [&](event::Opened& e) {
            if (e.result)
              store_meta(c, *e.result);
            else
              failed(c, std::move(e.result.error()));
          },
          [&](event::Fail& e) { failed(c, std::move(e.message)); },
          [&](event::Clock e) {
            if (!c.meta) return;
            const double duration = c.duration.value_or(0);
            auto* p = std::get_if<Playing>(&c.run);
            if (c.seek) {
              c.position = std::min(*c.seek, duration);
              c.seek.reset();
              if (p) p->clock = std::pair{e.t, c.position};
            } else if (p) {
              if (!p->clock || p->clock->first > e.t)
                p->clock = std::pair{e.t, c.position};
              else
                c.position = p->clock->second + std::max(e.t - p->clock->first, 0.0) * double(c.rate);
            }
            if (!p) return;
            if (c.position < duration) return;
            // A live player's stream says where it ends and restarts it; this clock does not.
            if (const auto* live = std::get_if<Live>(&c.phase); live && live->stream) {
              c.position = live->shown ? std::min(*live->shown, duration) : duration;
              return;
            }
            if (duration > 0 && c.looping) {
              c.position = std::fmod(c.position, duration);
            } else {
              c.position = duration;
              c.run = Ended{};
              ++c.revision;
            }
          },
          [&](event::Pulled) {
            if (auto* f = std::get_if<Failed>(&c.run); f && !f->reported) {
              f->reported = true;
              out.push(fx(K::Report));
            }
          },
          [&](event::Poster) {
            if (c.sound_only || !is<Idle>(c.phase) || failed_run(c)) return;
            request_poster(c, c.position, out);
          },
          [&](event::Enable) {
            if (!is<Idle>(c.phase) || c.meta || failed_run(c)) return;
            if (!c.sound_only) return request_poster(c, 0.0, out);
            c.phase = Released{};
            out.push(Effect{K::RequestPoster, c.generation, 0.0});
          },
          [&](event::PosterReady& e) {
            if (failed_run(c)) return;
            const bool current = e.generation == c.generation && !stale(c);
            if (e.result) {
              if (!c.meta) store_meta(c, *e.result);
              if (current && is<Probing>(c.phase)) out.push(fx(K::ShowPoster));
            } else if (current && !(c.sound_only && c.meta)) {
              failed(c, std::move(e.result.error()));
            }
          },
          [&](event::Drive) {
            if (!(is<Idle>(c.phase) || is<Probing>(c.phase) || is<Released>(c.phase))) return;
            if (playing(c)) {
              if (!c.sound_only || c.meta) {
                out.push(fx(K::MakePlayer));
              } else if (is<Idle>(c.phase)) {
                c.phase = Released{};
                out.push(Effect{K::RequestPoster, c.generation, 0.0});
              }
              return;
            }
            if (c.sound_only) return;
            const auto taken = std::exchange(c.seek, std::nullopt);
            const double target = taken.value_or(c.position);
            if (is<Idle>(c.phase) || taken) request_poster(c, target, out);
          },
          [&](event::PlayerMade e) {
            if (c.position > 0 && !c.seek) c.seek = c.position;
            if (!c.sound_only) {
              ++c.generation;
              c.poster_at.reset();
            }
            c.phase = Starting{e.at, 1.0f, false};
          },
          [&](event::Status& e) {
            if (!player_exists(c)) return;
            switch (e.status.status) {
              case Item::Pending: {
                const auto* s = std::get_if<Starting>(&c.phase);
                const auto since = s ? s->since : std::get<Live>(c.phase).since;
                if (e.now - since > std::chrono::duration<double>(LOAD_TIMEOUT_S))
                  fail_and_release(c, fmt::format("timed out loading after {} s", LOAD_TIMEOUT_S), out);
                return;
              }
              case Item::Ready:
                if (const auto* s = std::get_if<Starting>(&c.phase)) {
                  c.phase = Live{std::nullopt, s->since, SeekClear{}, s->volume, 0.0f, s->muted};
                  out.push(fx(K::Orient));
                  if (!c.meta && !failed_run(c)) out.push(fx(K::ReadFacts));
                }
                return;
              case Item::Failed:
                fail_and_release(c, std::move(e.status.message), out);
                return;
            }
          },
          [&](event::Sync e) {
            if (!player_exists(c)) return;
            auto sync_common = [&](float& volume, bool& muted) {
              if (muted != c.muted) {
                muted = c.muted;
                out.push(Effect{K::SetMuted, 0, 0, c.muted});
              }
              if (volume != c.volume) {
                volume = c.volume;
                out.push(Effect{K::SetVolume, 0, 0, false, c.volume});
              }
            };
            if (auto* s = std::get_if<Starting>(&c.phase)) return sync_common(s->volume, s->muted);
            auto& live = std::get<Live>(c.phase);
            sync_common(live.volume, live.muted);
            if (auto target = std::exchange(c.seek, std::nullopt)) {
              out.push(Effect{K::Seek, 0, *target});
              bool same = false;
              if (!playing(c) && c.meta && live.shown)
                same = frame_index(*target, c.meta->duration, c.meta->frame) ==
                       frame_index(*live.shown, c.meta->duration, c.meta->frame);
              if (same)
                live.seek_wait = SeekSameFrame{*target};
              else
                live.seek_wait = SeekSince{*target, e.now};
            }
            const float wanted = playing(c) ? c.rate : 0.0f;
            if (wanted != live.rate) {
              live.rate = wanted;
              out.push(Effect{K::SetRate, 0, 0, false, wanted});
            }
          },
          [&](event::FrameShown e) {
            auto* live = std::get_if<Live>(&c.phase);
            if (!live) return;
            live->shown = e.at;
            if (is<SeekSince>(live->seek_wait)) live->seek_wait = SeekClear{};
          },
          [&](event::Follow e) {
            auto* live = std::get_if<Live>(&c.phase);
            if (!live) return;
            if (const auto* since = std::get_if<SeekSince>(&live->seek_wait)) {
              if (!e.video && std::abs(e.current - since->target) < 0.25) live->seek_wait = SeekClear{};
            } else if (const auto* same = std::get_if<SeekSameFrame>(&live->seek_wait)) {
              if (playing(c) || std::abs(e.current - same->target) < 0.001) live->seek_wait = SeekClear{};
            }
            // A player with a stream of its own ends by its word alone: a stream cut short
            // ends early with its failure, and one starved of time reports its end late while
            // its clock already stands at the declared duration. Meanwhile the position holds
            // at the last frame shown.
            if (e.ended) live->stream = true;
            bool at_end = false;
            if (is<SeekClear>(live->seek_wait)) {
              const bool clock_at_end = c.duration && e.current >= *c.duration - 0.001;
              if (e.ended ? *e.ended : clock_at_end) {
                at_end = true;
              } else if (clock_at_end) {
                if (e.video && live->shown) c.position = *live->shown;
              } else if (playing(c) && !e.stalled) {
                c.position = std::max(e.video ? e.frame_time : e.current, 0.0);
              } else {
                c.position = e.current;
              }
              if (!e.ended && playing(c) && e.stalled) at_end = true;
              if (c.duration) c.position = std::clamp(c.position, 0.0, *c.duration);
            }
            if (!playing(c)) {
              live->rate = 0;
              return;
            }
            if (!at_end) return;
            // A source of no length would restart on every turn: it ends instead.
            if (c.looping && c.duration.value_or(0) > 0.001) {
              live->rate = c.rate;
              live->seek_wait = SeekSince{0.0, e.now};
              c.position = 0;
              ++c.revision;
              out.push(Effect{K::Restart, 0, 0, false, c.rate});
            } else {
              if (c.duration) c.position = *c.duration;
              c.run = Ended{};
              ++c.revision;
              live->rate = 0;
            }
          },
          [&](event::TurnEnd e) {
            auto* live = std::get_if<Live>(&c.phase);
            if (!live) return;
            if (const auto* since = std::get_if<SeekSince>(&live->seek_wait);
                since && e.now - since->at > std::chrono::seconds(2))
              live->seek_wait = SeekClear{};
          },
          [&](event::Release) {
            if (!player_exists(c)) return;
            c.phase = Released{};
            out.push(fx(K::DropPlayer));
          },
          [&](event::Evict) {
            if (const auto* live = std::get_if<Live>(&c.phase); live && live->shown) {
              c.phase = Released{};
            } else if (player_exists(c)) {
              if (c.sound_only)
                c.phase = Released{};
              else
                c.phase = Idle{};
            }
          },
      },
      event);
  return out;
}

}  // namespace veda_media::video::phases
