#include "gst.hpp"

#include <platform/media/av.hpp>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <fmt/format.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform::media::gst {

namespace {

std::atomic<std::int64_t> pipelines{0};
std::atomic<std::uint64_t> remote_limit{av::MAX_REMOTE_BYTES};

constexpr int MAX_SIDE = 16384;
constexpr const char* TOO_LARGE = "video size must be 1..16384";
// How long a probe waits for the first frame: a local file takes milliseconds (a damaged one
// can stall the demuxer without a word), a remote one as long as the player may load.
constexpr auto LOCAL_PREROLL_LIMIT = std::chrono::seconds(5);
constexpr auto REMOTE_PREROLL_LIMIT = std::chrono::seconds(30);
// Remote sources give up connecting after this long, as the fetch of foreign audio does.
constexpr guint NETWORK_TIMEOUT_S = 15;

// How much sooner than its declared duration a stream may end before it counts as cut short.
constexpr double CUT_SHORT_S = 0.5;
// How far a stream's position may leap ahead between two reads before the answer is checked
// against the duration, and how far past it the answer may then lie.
constexpr gint64 LEAP_NS = GST_SECOND;

void finalised(gpointer, GObject*) { pipelines.fetch_sub(1); }

bool too_large(const GstCaps* caps) {
  for (guint i = 0; caps && i < gst_caps_get_size(caps); ++i) {
    const GstStructure* s = gst_caps_get_structure(caps, i);
    int w = 0, h = 0;
    if ((gst_structure_get_int(s, "width", &w) && w > MAX_SIDE) ||
        (gst_structure_get_int(s, "height", &h) && h > MAX_SIDE))
      return true;
  }
  return false;
}

double seconds(gint64 t) { return double(t) / double(GST_SECOND); }

// A sink that plays sound when the machine has a device, else silence (said once).
GstElement* audio_sink() {
  static const bool device = [] {
    GstElement* probe = gst_element_factory_make("autoaudiosink", nullptr);
    const bool ok = probe && gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    if (probe) {
      gst_element_set_state(probe, GST_STATE_NULL);
      gst_object_unref(probe);
    }
    if (!ok) std::fputs("veda: no audio device; sounds play silently\n", stderr);
    return ok;
  }();
  if (device) return gst_element_factory_make("autoaudiosink", nullptr);
  GstElement* fake = gst_element_factory_make("fakesink", nullptr);
  g_object_set(fake, "sync", TRUE, nullptr);
  return fake;
}

}  // namespace

bool available() {
  static const bool ok = [] {
    GError* error = nullptr;
    const bool r = gst_init_check(nullptr, nullptr, &error);
    if (error) g_error_free(error);
    return r;
  }();
  return ok;
}

std::int64_t live_pipelines() { return pipelines.load(); }

void set_remote_limit(std::uint64_t bytes) { remote_limit.store(bytes); }

// One pipeline: uridecodebin with a video branch into an appsink and a sound branch, and
// the thread that watches its bus.
struct Pipe {
  GstElement* pipeline = nullptr;
  const char* format = nullptr;  // the appsink's pixel format; null: no pictures wanted
  bool play = false;             // sinks keep time and sound reaches a device
  bool local = true;             // a file
  std::uint64_t limit = 0;       // bytes a remote source may deliver
  std::atomic<std::uint64_t> reached{0};  // the furthest byte it delivered
  std::atomic<bool> over{false};
  GstElement* volume = nullptr;
  std::thread watcher;

  mutable std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t prerolls = 0;
  std::optional<std::string> error;
  bool eos = false;
  std::optional<double> cut_at;  // where a stream cut short ended, seconds
  bool video = false, audio = false;  // decoded streams seen
  GstSample* latest = nullptr;
  std::uint64_t serial = 0;
  double level = 1.0;  // volume, applied when the sound branch is made
  bool muted = false;
  std::optional<double> pending_rate;  // a rate asked for before the first preroll
  std::atomic<gint64> trusted{0};      // the last position answer that made sense

  Pipe(const char* fmt, bool playing) : format(fmt), play(playing) {}

  ~Pipe() {
    if (pipeline) {
      // The watcher goes first (a pipeline in NULL flushes its bus, so the word would be
      // lost); streaming threads stop in NULL, and the emptied bus holds nothing of it.
      GstBus* bus = gst_element_get_bus(pipeline);
      if (watcher.joinable()) {
        gst_bus_post(bus, gst_message_new_application(nullptr, gst_structure_new_empty("veda-stop")));
        watcher.join();
      }
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_bus_set_flushing(bus, TRUE);
      gst_object_unref(bus);
      gst_object_unref(pipeline);
    }
    if (latest) gst_sample_unref(latest);
  }

  void fail(const char* message) {
    GError* e = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT, message);
    gst_element_post_message(pipeline, gst_message_new_error(GST_OBJECT(pipeline), e, nullptr));
    g_error_free(e);
  }

  void watch(GstBus* bus) {
    pthread_setname_np(pthread_self(), "veda-media-bus");
    const auto types = GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_APPLICATION);
    for (bool stop = false; !stop;) {
      GstMessage* m = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, types);
      if (!m) continue;
      // A file cut short ends early with no complaint from the demuxer; the stream ending
      // well before its declared duration is that failure. (Queries go outside the lock,
      // which the streaming threads take.)
      std::optional<std::string> cut_short;
      std::optional<double> rate;
      gint64 at = -1, d = 0;
      if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS && play) {
        // With pictures, the last frame decoded says where the stream ended; the sinks'
        // position is the sound's, which a device may report late.
        {
          std::lock_guard l(mutex);
          if (latest) {
            const GstSegment* segment = gst_sample_get_segment(latest);
            const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(latest));
            if (segment && GST_CLOCK_TIME_IS_VALID(pts)) at = gint64(gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts));
          }
        }
        if (at < 0 && !gst_element_query_position(pipeline, GST_FORMAT_TIME, &at)) at = -1;
        if (at >= 0 && gst_element_query_duration(pipeline, GST_FORMAT_TIME, &d) && d > 0 && seconds(d) - seconds(at) > CUT_SHORT_S)
          cut_short = fmt::format("the media ends at {:.3f} s of its {:.3f} s (the file is cut short)", seconds(at), seconds(d));
      }
      {
        std::lock_guard l(mutex);
        switch (GST_MESSAGE_TYPE(m)) {
          case GST_MESSAGE_ERROR: {
            GError* e = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(m, &e, &debug);
            if (!error) error = e && e->message && *e->message ? std::string(e->message) : std::string("playback failed");
            g_clear_error(&e);
            g_free(debug);
            break;
          }
          case GST_MESSAGE_EOS:
            if (cut_short) cut_at = seconds(at);
            if (cut_short && !error) error = std::move(cut_short);
            eos = true;
            break;
          case GST_MESSAGE_ASYNC_DONE:
            if (prerolls++ == 0) rate = std::exchange(pending_rate, std::nullopt);
            break;
          default: stop = true; break;
        }
      }
      gst_message_unref(m);
      cv.notify_all();
      if (rate) apply_rate(*rate);
    }
    gst_object_unref(bus);
  }

  // Until a preroll after `after` or a failure; false on time-out.
  bool wait(std::uint64_t after) {
    std::unique_lock l(mutex);
    return cv.wait_for(l, local ? LOCAL_PREROLL_LIMIT : REMOTE_PREROLL_LIMIT, [&] { return error || prerolls > after; });
  }

  static GstFlowReturn on_sample(GstAppSink* sink, gpointer self, bool preroll) {
    GstSample* s = preroll ? gst_app_sink_pull_preroll(sink) : gst_app_sink_pull_sample(sink);
    if (!s) return GST_FLOW_OK;
    auto* p = static_cast<Pipe*>(self);
    std::lock_guard l(p->mutex);
    if (p->latest) gst_sample_unref(p->latest);
    p->latest = s;
    ++p->serial;
    return GST_FLOW_OK;
  }

  bool add_chain(GstPad* pad, std::initializer_list<GstElement*> chain) {
    for (auto* e : chain)
      if (!e) {
        for (auto* o : chain)
          if (o) gst_object_unref(o);
        fail("a GStreamer element is missing (install gstreamer1.0-plugins-base and -good)");
        return false;
      }
    GstElement* prev = nullptr;
    for (auto* e : chain) {
      gst_bin_add(GST_BIN(pipeline), e);
      if (prev) gst_element_link(prev, e);
      prev = e;
    }
    for (auto* e : chain) gst_element_sync_state_with_parent(e);
    GstPad* sinkpad = gst_element_get_static_pad(*chain.begin(), "sink");
    const bool ok = GST_PAD_LINK_SUCCESSFUL(gst_pad_link(pad, sinkpad));
    gst_object_unref(sinkpad);
    return ok;
  }

  // Counts what a remote source delivers; past the limit the stream fails with that word and
  // the source is told to stop.
  static GstPadProbeReturn delivered(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto* p = static_cast<Pipe*>(self);
    std::uint64_t size = 0, offset = GST_BUFFER_OFFSET_NONE;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
      GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
      size = gst_buffer_get_size(b);
      offset = GST_BUFFER_OFFSET(b);
    } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
      size = gst_buffer_list_calculate_size(list);
      if (gst_buffer_list_length(list)) offset = GST_BUFFER_OFFSET(gst_buffer_list_get(list, 0));
    }
    // By offset where the source gives one, so a seek back or a loop does not count twice.
    const std::uint64_t from = offset != GST_BUFFER_OFFSET_NONE ? offset : p->reached.load();
    const std::uint64_t end = std::max(p->reached.load(), from + size);
    p->reached.store(end);
    if (end <= p->limit) return GST_PAD_PROBE_OK;
    if (!p->over.exchange(true)) p->fail(fmt::format("the stream is larger than {} bytes", p->limit).c_str());
    gst_mini_object_unref(GST_MINI_OBJECT_CAST(GST_PAD_PROBE_INFO_DATA(info)));
    GST_PAD_PROBE_INFO_DATA(info) = nullptr;
    GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
    return GST_PAD_PROBE_HANDLED;
  }

  GstElement* fakesink() {
    GstElement* f = gst_element_factory_make("fakesink", nullptr);
    if (f) g_object_set(f, "sync", gboolean(play), nullptr);
    return f;
  }

  void pad_added(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    const std::string name = s ? gst_structure_get_name(s) : "";
    bool video_pad = false, audio_pad = false;
    {
      std::lock_guard l(mutex);
      video_pad = name == "video/x-raw" && format && !video;
      audio_pad = name == "audio/x-raw" && !audio;
      if (video_pad) video = true;
      if (audio_pad) audio = true;
    }
    if (video_pad && too_large(caps)) {
      fail(TOO_LARGE);
      video_pad = false;
    }
    if (video_pad) {
      GstElement* sink = gst_element_factory_make("appsink", nullptr);
      if (sink) {
        GstCaps* want = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, nullptr);
        g_object_set(sink, "caps", want, "sync", gboolean(play), "enable-last-sample", FALSE, "max-buffers", 1u, "drop",
                     gboolean(play), nullptr);
        gst_caps_unref(want);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_preroll = [](GstAppSink* a, gpointer self) { return on_sample(a, self, true); };
        callbacks.new_sample = [](GstAppSink* a, gpointer self) { return on_sample(a, self, false); };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
      }
      add_chain(pad, {gst_element_factory_make("videoconvert", nullptr), sink});
    } else if (audio_pad && play) {
      GstElement* v = gst_element_factory_make("volume", nullptr);
      if (v) {
        std::lock_guard l(mutex);
        volume = v;
        g_object_set(v, "volume", level, "mute", gboolean(muted), nullptr);
      }
      add_chain(pad, {gst_element_factory_make("audioconvert", nullptr), gst_element_factory_make("audioresample", nullptr),
                      v, audio_sink()});
    } else {
      // Streams nobody shows still flow, so the others can preroll.
      add_chain(pad, {fakesink()});
    }
    if (caps) gst_caps_unref(caps);
  }

  // Builds and starts prerolling; false with `error` set when it cannot start.
  bool start(const std::string& uri, const Headers* headers) {
    const auto scheme = uri.substr(0, uri.find(':'));
    if (scheme != "file" && scheme != "http" && scheme != "https") {
      error = fmt::format("unsupported URL scheme: {}", scheme);
      return false;
    }
    local = scheme == "file";
    limit = remote_limit.load();
    if (!available()) {
      error = "GStreamer is not available";
      return false;
    }
    pipeline = gst_pipeline_new(nullptr);
    pipelines.fetch_add(1);
    g_object_weak_ref(G_OBJECT(pipeline), finalised, nullptr);
    GstElement* decode = gst_element_factory_make("uridecodebin", nullptr);
    if (!decode) {
      error = "a GStreamer element is missing (install gstreamer1.0-plugins-base and -good)";
      return false;
    }
    g_object_set(decode, "uri", uri.c_str(), nullptr);
    gst_bin_add(GST_BIN(pipeline), decode);
    g_signal_connect(decode, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer self) {
                       static_cast<Pipe*>(self)->pad_added(pad);
                     }),
                     this);
    // A declared size beyond what a surface shows is refused before a decoder is plugged.
    g_signal_connect(decode, "autoplug-continue", G_CALLBACK(+[](GstElement*, GstPad*, GstCaps* caps, gpointer self) -> gboolean {
                       if (!too_large(caps)) return TRUE;
                       static_cast<Pipe*>(self)->fail(TOO_LARGE);
                       return FALSE;
                     }),
                     this);
    if (headers && !headers->empty()) {
      GstStructure* extra = gst_structure_new_empty("extra-headers");
      for (const auto& [k, v] : *headers) gst_structure_set(extra, k.c_str(), G_TYPE_STRING, v.c_str(), nullptr);
      g_object_set_data_full(G_OBJECT(decode), "veda-headers", extra, reinterpret_cast<GDestroyNotify>(gst_structure_free));
    }
    g_signal_connect(decode, "source-setup", G_CALLBACK(+[](GstElement* bin, GstElement* source, gpointer self) {
                       if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "timeout"))
                         g_object_set(source, "timeout", NETWORK_TIMEOUT_S, nullptr);
                       auto* extra = static_cast<GstStructure*>(g_object_get_data(G_OBJECT(bin), "veda-headers"));
                       if (extra && g_object_class_find_property(G_OBJECT_GET_CLASS(source), "extra-headers"))
                         g_object_set(source, "extra-headers", extra, nullptr);
                       auto* p = static_cast<Pipe*>(self);
                       if (p->local) return;
                       if (GstPad* pad = gst_element_get_static_pad(source, "src")) {
                         gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                                           delivered, p, nullptr);
                         gst_object_unref(pad);
                       } else {
                         p->fail("the remote source has no output to count");
                       }
                     }),
                     this);
    GstBus* bus = gst_element_get_bus(pipeline);
    watcher = std::thread([this, bus] { watch(bus); });
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
      std::unique_lock l(mutex);
      // The bus carries the reason; wait for it briefly.
      cv.wait_for(l, std::chrono::seconds(2), [&] { return error.has_value(); });
      if (!error) error = "playback failed";
      return false;
    }
    return true;
  }

  Facts facts() const {
    Facts f;
    gint64 d = 0;
    f.duration = gst_element_query_duration(pipeline, GST_FORMAT_TIME, &d) && d >= 0 ? seconds(d) : std::nan("");
    std::lock_guard l(mutex);
    f.video = video;
    f.audio = audio;
    if (latest) {
      if (const GstCaps* caps = gst_sample_get_caps(latest); caps && gst_caps_get_size(caps)) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        int w = 0, h = 0, n = 0, dn = 1;
        gst_structure_get_int(s, "width", &w);
        gst_structure_get_int(s, "height", &h);
        f.width = std::uint32_t(std::max(w, 0));
        f.height = std::uint32_t(std::max(h, 0));
        if (gst_structure_get_fraction(s, "framerate", &n, &dn) && n > 0 && dn > 0) f.frame = double(dn) / n;
      }
    }
    return f;
  }

  GstSample* newest() const {
    std::lock_guard l(mutex);
    return latest ? gst_sample_ref(latest) : nullptr;
  }

  // Runs on at `rate` from where the pipeline is. A remote stream takes the rate without a
  // seek where its demuxer can: the http source skips a seek once it has delivered the whole
  // body, and its demuxer then reads from the wrong place.
  bool apply_rate(double rate) {
    if (!local && gst_element_seek(pipeline, rate, GST_FORMAT_TIME, GST_SEEK_FLAG_INSTANT_RATE_CHANGE, GST_SEEK_TYPE_NONE,
                                   0, GST_SEEK_TYPE_NONE, 0))
      return true;
    gint64 t = 0;
    return seek_to(gst_element_query_position(pipeline, GST_FORMAT_TIME, &t) && t >= 0 ? seconds(t) : 0, rate);
  }
  // The same, once the pipeline has prerolled: before that there is nothing to seek.
  void set_rate(double rate) {
    {
      std::lock_guard l(mutex);
      if (prerolls == 0) {
        pending_rate = rate;
        return;
      }
    }
    apply_rate(rate);
  }

  bool seek_to(double t, double rate) {
    {
      std::lock_guard l(mutex);
      eos = false;
      cut_at.reset();
    }
    const auto at = gint64(std::max(t, 0.0) * double(GST_SECOND));
    trusted.store(at);
    return gst_element_seek(pipeline, rate, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            GST_SEEK_TYPE_SET, at, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
  }
};

// ---- Probe ----

struct Probe::Impl {
  Pipe pipe{"BGRA", false};
  Facts facts;
};

Probe::Probe(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Probe::~Probe() = default;
const Facts& Probe::facts() const { return impl_->facts; }

std::expected<std::unique_ptr<Probe>, std::string> Probe::open(const std::string& uri, const Headers& headers) {
  auto impl = std::make_unique<Impl>();
  if (!impl->pipe.start(uri, &headers)) return std::unexpected(*impl->pipe.error);
  if (!impl->pipe.wait(0)) return std::unexpected("timed out reading the media");
  {
    std::lock_guard l(impl->pipe.mutex);
    if (impl->pipe.error) return std::unexpected(*impl->pipe.error);
  }
  impl->facts = impl->pipe.facts();
  return std::unique_ptr<Probe>(new Probe(std::move(impl)));
}

std::expected<Still, std::string> Probe::still(double at, std::optional<double> limit) {
  auto& p = impl_->pipe;
  std::uint64_t before = 0;
  {
    std::lock_guard l(p.mutex);
    if (p.error) return std::unexpected(*p.error);
    before = p.prerolls;
  }
  if (!p.seek_to(at, 1.0)) return std::unexpected("seeking failed");
  if (!p.wait(before)) return std::unexpected("timed out reading the media");
  {
    std::lock_guard l(p.mutex);
    if (p.error) return std::unexpected(*p.error);
  }
  GstSample* sample = p.newest();
  if (!sample) return std::unexpected("decoded an empty frame");
  Still out;
  GstVideoInfo info;
  GstVideoFrame frame;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) || !buffer ||
      !gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
    gst_sample_unref(sample);
    return std::unexpected("decoded an empty frame");
  }
  const std::uint32_t w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
  const auto* src = static_cast<const std::byte*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const std::size_t stride = std::size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
  // Larger frames are sampled down to the limit, nearest pixel first.
  const double k = limit && (w > *limit || h > *limit) ? *limit / std::max(w, h) : 1.0;
  out.width = std::max<std::uint32_t>(1, std::uint32_t(std::lround(w * k)));
  out.height = std::max<std::uint32_t>(1, std::uint32_t(std::lround(h * k)));
  out.bgra.resize(std::size_t(out.width) * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const std::uint32_t sy = std::min(h - 1, std::uint32_t(y / k));
    if (k == 1.0) {
      std::memcpy(out.bgra.data() + std::size_t(y) * w * 4, src + sy * stride, std::size_t(w) * 4);
      continue;
    }
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const std::uint32_t sx = std::min(w - 1, std::uint32_t(x / k));
      std::memcpy(out.bgra.data() + (std::size_t(y) * out.width + x) * 4, src + sy * stride + std::size_t(sx) * 4, 4);
    }
  }
  gst_video_frame_unmap(&frame);
  gst_sample_unref(sample);
  return out;
}

// ---- Playback ----

struct Playback::Impl {
  std::string uri;
  Headers headers;
  const char* format = nullptr;
  bool playing = false;
  double rate = 1.0;  // the rate the pipeline runs at when playing
  Impl(const std::string& u, const Headers& h, bool video) : uri(u), headers(h), format(video ? "NV12" : nullptr) {}

  // The pipeline in use: a loop of a remote stream replaces it, while frames may be taken on
  // another thread.
  std::shared_ptr<Pipe> current() const {
    std::lock_guard l(swap);
    return pipe;
  }
  // A new pipeline from the start of the source, with the sound settings and the rate of the
  // old one.
  void open(const Pipe* old) {
    auto fresh = std::make_shared<Pipe>(format, true);
    if (old) {
      std::lock_guard l(old->mutex);
      fresh->level = old->level;
      fresh->muted = old->muted;
    }
    if (rate != 1.0) fresh->pending_rate = rate;
    if (!fresh->start(uri, &headers)) {
      std::lock_guard l(fresh->mutex);
      if (!fresh->error) fresh->error = "playback failed";
    }
    std::shared_ptr<Pipe> gone;
    {
      std::lock_guard l(swap);
      gone = std::exchange(pipe, std::move(fresh));
    }
  }

 private:
  mutable std::mutex swap;
  std::shared_ptr<Pipe> pipe;
};

Playback::Playback(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Playback::~Playback() = default;

std::unique_ptr<Playback> Playback::make(const std::string& uri, const Headers& headers, bool video) {
  auto impl = std::make_unique<Impl>(uri, headers, video);
  impl->open(nullptr);
  return std::unique_ptr<Playback>(new Playback(std::move(impl)));
}

State Playback::state(std::optional<std::string>* error) const {
  const auto held = impl_->current();
  auto& pipe = *held;
  std::lock_guard l(pipe.mutex);
  if (pipe.error) {
    if (error) *error = pipe.error;
    return State::Failed;
  }
  return pipe.prerolls > 0 ? State::Ready : State::Loading;
}

Facts Playback::facts() const {
  const auto held = impl_->current();
  return held->pipeline ? held->facts() : Facts{};
}

bool Playback::has_frame_after(std::uint64_t serial) const {
  const auto held = impl_->current();
  auto& pipe = *held;
  std::lock_guard l(pipe.mutex);
  return pipe.latest && pipe.serial != serial;
}

PixelBuffer* Playback::take_frame(std::uint64_t& serial, double* shown) {
  const auto held = impl_->current();
  auto& pipe = *held;
  GstSample* sample = nullptr;
  {
    std::lock_guard l(pipe.mutex);
    if (!pipe.latest || pipe.serial == serial) return nullptr;
    sample = gst_sample_ref(pipe.latest);
    serial = pipe.serial;
  }
  GstVideoInfo info;
  GstVideoFrame frame;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) || !buffer ||
      GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_NV12 || !gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
    gst_sample_unref(sample);
    return nullptr;
  }
  // NV12 needs even sides; an odd last row or column is left out.
  const std::uint32_t w = GST_VIDEO_INFO_WIDTH(&info) & ~1u, h = GST_VIDEO_INFO_HEIGHT(&info) & ~1u;
  Spec s;
  s.format = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255 ? FORMAT_420F : FORMAT_420V;
  s.width = w;
  s.height = h;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::uint32_t rows = i == 0 ? h : h / 2;
    const auto* src = static_cast<const std::byte*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i));
    const std::size_t stride = std::size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, i));
    Plane plane{i == 0 ? w : w / 2, rows, w, std::vector<std::byte>(std::size_t(w) * rows)};
    for (std::uint32_t y = 0; y < rows; ++y) std::memcpy(plane.bytes.data() + std::size_t(y) * w, src + y * stride, w);
    s.planes.push_back(std::move(plane));
  }
  switch (info.colorimetry.matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT709: s.attachments.push_back({std::string(YCBCR_MATRIX_KEY), std::string(MATRIX_709)}); break;
    case GST_VIDEO_COLOR_MATRIX_BT601: s.attachments.push_back({std::string(YCBCR_MATRIX_KEY), std::string(MATRIX_601)}); break;
    case GST_VIDEO_COLOR_MATRIX_BT2020: s.attachments.push_back({std::string(YCBCR_MATRIX_KEY), "ITU_R_2020"}); break;
    default: break;
  }
  switch (info.colorimetry.transfer) {
    case GST_VIDEO_TRANSFER_SRGB: s.attachments.push_back({std::string(TRANSFER_FUNCTION_KEY), std::string(TRANSFER_SRGB)}); break;
    case GST_VIDEO_TRANSFER_SMPTE2084:
      s.attachments.push_back({std::string(TRANSFER_FUNCTION_KEY), std::string(TRANSFER_PQ)});
      break;
    case GST_VIDEO_TRANSFER_ARIB_STD_B67: s.attachments.push_back({std::string(TRANSFER_FUNCTION_KEY), "ITU_R_2100_HLG"}); break;
    default: break;  // the SDR video transfers
  }
  if (shown) {
    const GstSegment* segment = gst_sample_get_segment(sample);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const guint64 t = segment && GST_CLOCK_TIME_IS_VALID(pts) ? gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts) : pts;
    *shown = GST_CLOCK_TIME_IS_VALID(t) ? seconds(gint64(t)) : 0;
  }
  gst_video_frame_unmap(&frame);
  gst_sample_unref(sample);
  return create(std::move(s));
}

double Playback::position() const {
  const auto held = impl_->current();
  auto& pipe = *held;
  auto& p = pipe;
  if (!p.pipeline) return 0;
  if (ended()) {
    // A stream cut short ends where its media did, not at the duration it declared.
    {
      std::lock_guard l(p.mutex);
      if (p.cut_at) return *p.cut_at;
    }
    gint64 d = 0;
    if (gst_element_query_duration(p.pipeline, GST_FORMAT_TIME, &d) && d >= 0) return seconds(d);
  }
  // Just as a fresh pipeline starts playing, its sinks can answer from a clock they have not
  // yet based, hours past the end; an answer is also missing now and then around its end.
  // Either way the last answer that made sense stands. Only a leap ahead costs the duration's
  // query: the position is read every frame.
  gint64 t = 0, d = 0;
  if (gst_element_query_position(p.pipeline, GST_FORMAT_TIME, &t) && t >= 0 &&
      (t - p.trusted.load() <= LEAP_NS || !gst_element_query_duration(p.pipeline, GST_FORMAT_TIME, &d) || d <= 0 ||
       t <= d + LEAP_NS))
    p.trusted.store(t);
  return seconds(p.trusted.load());
}

bool Playback::ended() const {
  const auto held = impl_->current();
  auto& pipe = *held;
  std::lock_guard l(pipe.mutex);
  return pipe.eos;
}

void Playback::play(float rate) {
  const auto held = impl_->current();
  auto& pipe = *held;
  auto& i = *impl_;
  if (!pipe.pipeline) return;
  if (double(rate) != i.rate && !ended()) {
    i.rate = rate;
    pipe.set_rate(i.rate);
  }
  i.rate = rate;
  i.playing = true;
  gst_element_set_state(pipe.pipeline, GST_STATE_PLAYING);
}

void Playback::pause() {
  const auto held = impl_->current();
  auto& pipe = *held;
  auto& i = *impl_;
  i.playing = false;
  if (pipe.pipeline) gst_element_set_state(pipe.pipeline, GST_STATE_PAUSED);
}

void Playback::seek(double t) {
  const auto held = impl_->current();
  auto& pipe = *held;
  if (!pipe.pipeline) return;
  // A remote stream at its end goes back to the start as a fresh read of the source, at the
  // rate it ran at: the http source skips a seek there, and its demuxer then reads from the
  // wrong place.
  bool reopen = false;
  {
    std::lock_guard l(pipe.mutex);
    reopen = !pipe.local && pipe.eos && !pipe.error && t <= 0;
  }
  if (!reopen) {
    pipe.seek_to(t, impl_->rate);
    return;
  }
  impl_->open(held.get());
  const auto fresh = impl_->current();
  if (impl_->playing && fresh->pipeline) gst_element_set_state(fresh->pipeline, GST_STATE_PLAYING);
}

void Playback::set_volume(double volume) {
  const auto held = impl_->current();
  auto& pipe = *held;
  auto& p = pipe;
  std::lock_guard l(p.mutex);
  p.level = std::clamp(std::isfinite(volume) ? volume : 1.0, 0.0, 10.0);
  if (p.volume) g_object_set(p.volume, "volume", p.level, nullptr);
}

void Playback::set_muted(bool muted) {
  const auto held = impl_->current();
  auto& pipe = *held;
  auto& p = pipe;
  std::lock_guard l(p.mutex);
  p.muted = muted;
  if (p.volume) g_object_set(p.volume, "mute", gboolean(muted), nullptr);
}

float Playback::rate() const { return impl_->playing && !ended() ? float(impl_->rate) : 0.0f; }

}  // namespace platform::media::gst
