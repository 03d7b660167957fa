#include <veda/tooling/trace.hpp>

#include <veda/runtime/frame/present_time.hpp>
#include <veda/runtime/frame/surface_stats.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/elements.hpp>
#include <veda/tooling/args.hpp>

#include <base/panic.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/trace.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

namespace veda::tooling::trace {

namespace fs = std::filesystem;
using nlohmann::json;

std::int64_t round_half(double v) { return static_cast<std::int64_t>(std::round(v)); }

namespace {

constexpr std::size_t BUFFER = 8192;

double r3(double v) { return std::round(v * 1000.0) / 1000.0; }
double r2(double v) { return std::round(v * 100.0) / 100.0; }

bool clip_differs(const Box& rect, const Box& clip) {
  for (std::size_t i = 0; i < 4; ++i)
    if (std::fabs(rect[i] - clip[i]) > 0.5f) return true;
  return false;
}

std::uint32_t flag_word(const Entry& e, bool blank, bool committed, bool second) {
  const auto& m = e.markers;
  std::uint32_t own = e.flags;
  if (committed) own |= 51;
  if (second) own |= 3;
  own |= m[2] ? 34u : (static_cast<std::uint32_t>(m[1]) << 5);
  std::uint32_t f = own << 8;
  if (m[0] || m[2]) f |= 1u << 0;
  if (m[3]) f |= 1u << 2;
  if (clip_differs(e.rect, e.clip)) f |= 1u << 3;
  if (e.loop) f |= 1u << 5;
  if (blank) f |= 1u << 6;
  return f;
}

std::string shortest(double v) { return fmt::format("{}", v); }

}  // namespace

struct Trace::Recorder {
  frame::present_time::Presents presents;
};

Trace::Trace(std::FILE* file, std::string path, double hz)
    : file_(file),
      path_(std::move(path)),
      rate_(r2(hz)),
      channels_(std::make_unique<dovu_diradi::trace::TraceChannels>()) {}

Trace::Trace(Trace&& o) noexcept
    : trace_all(o.trace_all),
      file_(std::exchange(o.file_, nullptr)),
      path_(std::move(o.path_)),
      failed_(o.failed_),
      recorder_(std::move(o.recorder_)),
      stats_(std::move(o.stats_)),
      app_stats_(std::move(o.app_stats_)),
      rate_(o.rate_),
      ids_(std::move(o.ids_)),
      next_id_(o.next_id_),
      definitions_(std::move(o.definitions_)),
      records_(std::move(o.records_)),
      scrolls_(std::move(o.scrolls_)),
      channel_names_(std::move(o.channel_names_)),
      retargets_(std::move(o.retargets_)),
      channels_(std::move(o.channels_)),
      commits_seen_(o.commits_seen_) {}

Trace Trace::open_clock(const std::string& path, std::string_view clock, float width, float height, double hz,
                        float scale) {
  std::error_code ignored;
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ignored);
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) args::die(fmt::format("{}: {}", path, std::strerror(errno)));
  std::setvbuf(file, nullptr, _IOFBF, BUFFER);
  Trace trace(file, path, hz);
  json header = {{"clock", clock},  {"height", height}, {"hz", hz},      {"launch", "veda"},
                 {"platform", "veda"}, {"scale", scale}, {"type", "header"}, {"units", "pt"},
                 {"width", width}};
  if (clock == "wall") header["timestamp"] = "cpu-submit";
  trace.write(header.dump() + "\n");
  return trace;
}

void Trace::report(int error) {
  if (failed_) return;
  failed_ = true;
  std::fprintf(stderr, "veda: %s: %s\n", path_.c_str(), std::strerror(error != 0 ? error : EIO));
}

void Trace::write(std::string_view bytes) {
  if (failed_ || file_ == nullptr) return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::ferror(file_)) report(errno);
}

void Trace::flush() {
  if (failed_ || file_ == nullptr) return;
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) report(errno);
}

void Trace::record_surface(std::shared_ptr<frame::surface_stats::SharedStats> stats,
                           std::function<std::string()> app_stats) {
  stats_ = std::move(stats);
  app_stats_ = std::move(app_stats);
}

void Trace::record_presents(std::shared_ptr<frame::present_time::Source> log, base::Instant start) {
  recorder_ = std::make_unique<Recorder>(Recorder{frame::present_time::Presents(start, std::move(log))});
}

std::uint32_t Trace::id(std::string_view path) {
  if (const auto it = ids_.find(std::string(path)); it != ids_.end()) return it->second;
  if (next_id_ == std::numeric_limits<std::uint32_t>::max()) base::panic("trace element id overflow");
  const std::uint32_t id = next_id_++;
  ids_.emplace(std::string(path), id);
  return id;
}

void Trace::remove_channels(std::uint32_t id) {
  const auto it = channel_names_.find(id);
  if (it == channel_names_.end()) return;
  for (const auto& name : it->second) channels_->remove(name);
  channel_names_.erase(it);
}

void Trace::frame_timed(FrameInput in, const Timing& timing, double t_ms, double cpu_ms) {
  json line = json::object();
  json m = json::array(), e = json::array(), sc = json::array(), ai = json::array(), g = json::array();
  std::unordered_set<std::uint32_t> seen;
  const auto traceable = [&](const Entry& x) { return !x.hidden && (trace_all || x.key.has_value()); };

  for (const Entry& x : in.elements) {
    if (!traceable(x)) continue;
    const std::uint32_t id = this->id(x.path);
    seen.insert(id);
    const std::string& name = x.key ? *x.key : x.path;
    const std::string cls = x.cls ? x.cls->first : "veda";
    const std::string host = x.cls ? x.cls->second : "veda";

    auto def = definitions_.find(id);
    if (def == definitions_.end() || def->second.name != name || def->second.cls != cls || def->second.host != host) {
      definitions_[id] = Definition{name, cls, host};
      json d = {{"id", id}, {"cls", cls}, {"nm", name}, {"host", host}, {"role", x.role}};
      if (x.link && *x.link < in.elements.size() && traceable(in.elements[*x.link]))
        d["pv"] = this->id(in.elements[*x.link].path);
      m.push_back(std::move(d));
    }

    std::array<std::string, 2> names = {name + ".scale", name + ".blur"};
    channels_->sample(names[0], "position", x.scale);
    channels_->owner(names[0], id, "ratio");
    channels_->sample(names[1], "position", x.blur);
    channels_->owner(names[1], id, "pt");
    if (const auto old = channel_names_.find(id); old != channel_names_.end())
      for (const auto& was : old->second)
        if (was != names[0] && was != names[1]) channels_->remove(was);
    channel_names_[id] = std::move(names);

    const std::array<std::int64_t, 2> scroll = {round_half(x.scroll[0] * 100.0), round_half(x.scroll[1] * 100.0)};
    const auto stored = scrolls_.find(id);
    const std::array<std::int64_t, 2> before = stored == scrolls_.end() ? std::array<std::int64_t, 2>{0, 0} : stored->second;
    if (scroll != before) {
      sc.push_back({id, static_cast<double>(scroll[0]) / 100.0, static_cast<double>(scroll[1]) / 100.0});
      if (scroll[0] == 0 && scroll[1] == 0)
        scrolls_.erase(id);
      else
        scrolls_[id] = scroll;
    }

    Record r;
    r.v = {round_half(x.rect[0] * 100.0), round_half(x.rect[1] * 100.0), round_half(x.rect[2] * 100.0),
           round_half(x.rect[3] * 100.0), round_half(x.opacity * 1000.0), round_half(x.aux * 100.0)};
    r.flags = flag_word(x, in.blank_leaves.contains(x.path), in.committed, in.second);
    r.clip = {round_half(x.clip[0] * 100.0), round_half(x.clip[1] * 100.0), round_half(x.clip[2] * 100.0),
              round_half(x.clip[3] * 100.0)};
    const auto rec = records_.find(id);
    if (rec == records_.end() || !(rec->second == r)) {
      json entry = {id,
                    static_cast<double>(r.v[0]) / 100.0,
                    static_cast<double>(r.v[1]) / 100.0,
                    static_cast<double>(r.v[2]) / 100.0,
                    static_cast<double>(r.v[3]) / 100.0,
                    static_cast<double>(r.v[4]) / 1000.0,
                    static_cast<double>(r.v[5]) / 100.0,
                    r.flags};
      if (clip_differs(x.rect, x.clip))
        for (const auto c : r.clip) entry.push_back(static_cast<double>(c) / 100.0);
      e.push_back(std::move(entry));
      records_[id] = r;
    }
  }

  // Gone elements: a path that comes back later takes a new id.
  std::vector<std::uint32_t> gone;
  for (const auto& [id, r] : records_)
    if (!seen.contains(id)) gone.push_back(id);
  for (const std::uint32_t id : gone) {
    definitions_.erase(id);
    scrolls_.erase(id);
    remove_channels(id);
    const auto rec = records_.find(id);
    if (in.committed) {
      const auto& v = rec->second.v;
      ai.push_back({id, static_cast<double>(v[0]) / 100.0, static_cast<double>(v[1]) / 100.0,
                    static_cast<double>(v[2]) / 100.0, static_cast<double>(v[3]) / 100.0, 20, 0});
    }
    records_.erase(rec);
    g.push_back(id);
  }
  if (!gone.empty()) std::erase_if(ids_, [&](const auto& kv) { return !seen.contains(kv.second); });

  line["t"] = r3(t_ms);
  line["n"] = 1;

  json retarget = json::array();
  if (!ids_.empty()) {
    for (const NodeTargets& n : in.nodes) {
      const auto found = ids_.find(n.path);
      if (found == ids_.end()) continue;
      const std::uint32_t id = found->second;
      const auto q = [](float v) { return round_half(static_cast<double>(v) * 10000.0); };
      const std::array<std::int64_t, 7> now = {q(n.first[0]),  q(n.first[1]), q(n.second[0]), q(n.second[1]),
                                               q(n.scene[0]), q(n.scene[1]), q(n.scalar)};
      const auto was = retargets_.find(id);
      if (was != retargets_.end()) {
        const auto& p = was->second;
        int lead = 0;
        if (now[6] != p[6])
          lead = 15;
        else
          lead = ((now[0] != p[0] || now[4] != p[4]) ? 1 : 0) + ((now[1] != p[1] || now[5] != p[5]) ? 2 : 0);
        const int lanes = lead + (now[2] != p[2] ? 4 : 0) + (now[3] != p[3] ? 8 : 0);
        if (lanes != 0) retarget.push_back({id, std::min(lanes, 15), lead});
      }
      retargets_[id] = now;
    }
    std::erase_if(retargets_, [&](const auto& kv) { return !seen.contains(kv.first); });
  }
  if (!retarget.empty()) line["retarget"] = std::move(retarget);
  if (in.pressed) line["k"] = 1;

  json why = json::array();
  if (in.animating)
    for (std::size_t bit = 0; bit < REASONS.size(); ++bit)
      if ((in.reasons >> bit) & 1u) why.push_back(REASONS[bit]);
  line["quality"] = {{"animating", in.animating},
                     {"cpu_ms", cpu_ms},
                     {"position_error_px", in.position_error_px},
                     {"retarget_lanes", in.retarget_lanes},
                     {"scene_edges", in.scene_edges},
                     {"velocity_error_pt_s", in.velocity_error},
                     {"why", std::move(why)}};

  if (!in.tracks.empty()) {
    json tk = json::array();
    for (const Track& t : in.tracks) {
      const auto known = ids_.find(t.label);
      json label = known != ids_.end() ? json(known->second) : json(t.label);
      tk.push_back({std::move(label), t.kind, t.flag ? 1 : 0});
    }
    line["tk"] = std::move(tk);
  }
  if (!in.events.empty()) line["ev"] = std::move(in.events);
  if (!m.empty()) line["m"] = std::move(m);
  if (!e.empty()) line["e"] = std::move(e);
  if (!g.empty()) line["g"] = std::move(g);
  if (!sc.empty()) line["sc"] = std::move(sc);
  if (!ai.empty()) line["ai"] = std::move(ai);

  for (const MotionValue& v : in.values)
    if (v.kind == "level" || v.kind == "phase" || v.kind == "position") channels_->sample(v.name, v.kind, v.value);

  std::string text = line.dump();
  text.pop_back();
  channels_->write_json(text);
  if (timing.target_ms) text += ",\"target_ms\":" + shortest(*timing.target_ms);
  if (timing.hz && std::isfinite(*timing.hz) && *timing.hz > 0 && r2(*timing.hz) != rate_) {
    rate_ = r2(*timing.hz);
    text += ",\"hz\":" + shortest(rate_);
  }

  if (!recorder_) {
    text += "}\n";
    write(text);
    return;
  }
  recorder_->presents.push(std::move(text), timing.frame, timing.interval);
  recorder_->presents.poll();
  errno = 0;
  recorder_->presents.write_ready(failed_ ? nullptr : file_, false);
  if (!failed_ && std::ferror(file_)) report(errno);
}

void Trace::frame_timed_core(runtime::RuntimeCore& core, const Timing& timing, double t_ms, double cpu_ms) {
  // The runtime logs events only while a trace listens.
  if (!core.frame.trace_channels) core.frame.trace_channels.emplace();
  FrameInput in;
  const auto listing = core.elements();
  std::unordered_map<std::string_view, std::size_t> at_path;
  for (std::size_t i = 0; i < listing.size(); ++i) at_path.emplace(listing[i].path, i);
  in.elements.reserve(listing.size());
  for (const auto& x : listing) {
    Entry entry;
    entry.path = x.path;
    entry.key = x.key;
    if (x.trace_class) entry.cls = std::pair<std::string, std::string>(x.trace_class->first, x.trace_class->second);
    entry.role = std::string(x.role);
    if (x.parent && *x.parent < core.tree.nodes.size())
      if (const auto it = at_path.find(core.tree.nodes[*x.parent].path); it != at_path.end()) entry.link = it->second;
    entry.rect = x.box;
    entry.clip = x.visible;
    entry.opacity = x.opacity;
    entry.scale = x.scale;
    entry.blur = x.blur;
    entry.aux = x.highlight;
    entry.scroll = x.scroll;
    entry.flags = x.motion_bits;
    entry.loop = x.loop_present;
    entry.hidden = x.inert && !x.exiting;
    entry.markers = {x.focused, x.animating, x.exiting, x.revealing};
    in.elements.push_back(std::move(entry));
  }
  in.blank_leaves = core.tree.blank_leaves();
  in.committed = core.commit.commits != commits_seen_;
  commits_seen_ = core.commit.commits;
  in.second = core.frame_requested;
  in.animating = core.animating;
  in.pressed = core.pointer.press.held() != nullptr;
  in.reasons = core.motion.loop_reasons;
  in.nodes.reserve(core.tree.nodes.size());
  for (const auto& n : core.tree.nodes)
    in.nodes.push_back(NodeTargets{n.path,
                                   {n.rect[0], n.rect[1]},
                                   {n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]},
                                   {n.motion[0], n.motion[1]},
                                   n.zoom});
  for (auto& t : core.touched_tracks()) in.tracks.push_back(Track{std::move(t.path), std::move(t.property), t.flag});
  in.events = std::exchange(core.event_log, {});
  for (const auto& [name, value] : *core.frame.trace_channels)
    in.values.push_back(MotionValue{name, value.first, static_cast<float>(value.second)});
  const auto [edges, error] = core.scene.sampling_error();
  in.scene_edges = edges;
  in.position_error_px = error;
  frame_timed(std::move(in), timing, t_ms, cpu_ms);
}

void Trace::settle_presents(std::chrono::duration<double> timeout) {
  if (!recorder_) return;
  auto& p = recorder_->presents;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(timeout);
  for (;;) {
    p.poll();
    if (!p.waiting()) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  p.poll();
  errno = 0;
  p.write_ready(failed_ ? nullptr : file_, true);
  if (!failed_ && std::ferror(file_)) report(errno);
}

std::optional<std::string> summary_of(std::string_view text) {
  frame::present_time::Summary s;
  bool header = false, any = false;
  std::vector<double> intervals, lags;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(from, end - from);
    from = end + 1;
    const json j = json::parse(raw, nullptr, false);
    if (j.is_discarded()) continue;
    const auto rate_of = [](const json& o) -> std::optional<double> {
      const auto it = o.find("hz");
      if (it == o.end() || !it->is_number()) return std::nullopt;
      const double v = it->get<double>();
      return std::isfinite(v) && v > 0 ? std::optional(v) : std::nullopt;
    };
    if (!header) {
      header = true;
      s.rate = j.is_object() ? rate_of(j).value_or(60) : 60;
      continue;
    }
    if (!j.is_object() || !j.contains("t")) continue;
    ++s.frames;
    if (const auto r = rate_of(j)) s.rate = *r;
    const auto p = j.find("present_ms");
    if (p == j.end()) continue;
    any = true;
    if (p->is_null()) {
      ++s.skipped;
      continue;
    }
    if (!p->is_number()) continue;
    ++s.presented;
    if (const auto dt = j.find("present_dt_ms"); dt != j.end() && dt->is_number()) intervals.push_back(dt->get<double>());
    if (const auto target = j.find("target_ms"); target != j.end() && target->is_number())
      lags.push_back(p->get<double>() - target->get<double>());
  }
  if (!any) return std::nullopt;
  const double missed_over = 1500.0 / s.rate;
  for (const double v : intervals) {
    if (v < 2) ++s.bunched;
    if (v > missed_over) ++s.missed;
  }
  s.interval = frame::present_time::Spread::of(std::move(intervals));
  s.lag = frame::present_time::Spread::of(std::move(lags));
  return s.text();
}

Trace::~Trace() {
  if (file_ == nullptr) return;
  if (stats_) {
    const auto st = frame::surface_stats::read(*stats_, base::RealClock().now());
    using namespace frame::surface_stats;
    const auto& r = st.rates;
    const auto& t = st.totals;
    std::fprintf(stderr, "veda: frames %s\n",
                 fmt::format("{}: {} redraws/s ({} unpaced), {} presents/s, {} failed acquires/s (occluded {}, "
                             "timeout {}, outdated {}), {} skipped/s, {} loop turns/s ({} wakes); totals {} presents, "
                             "{} failed, {} skipped; pacing: {}",
                             st.label, r[REDRAWS], r[UNPACED], r[PRESENTS], r[OCCLUDED] + r[TIMEOUT] + r[OUTDATED],
                             r[OCCLUDED], r[TIMEOUT], r[OUTDATED], r[SKIPPED], r[LOOP_TURNS], r[WAKES], t[PRESENTS],
                             t[OCCLUDED] + t[TIMEOUT] + t[OUTDATED], t[SKIPPED], to_string(st.pacing))
                     .c_str());
    if (app_stats_) std::fprintf(stderr, "veda: app %s\n", app_stats_().c_str());
  }
  if (recorder_) {
    settle_presents(std::chrono::duration<double>(0.15));
    flush();
    std::ifstream in(path_, std::ios::binary);
    if (in) {
      std::ostringstream all;
      all << in.rdbuf();
      if (const auto summary = summary_of(all.str())) std::fprintf(stderr, "%s\n", summary->c_str());
    }
  }
  flush();
  std::fclose(file_);
}

}  // namespace veda::tooling::trace
