// Copying and absorbing view-building contexts.
#include <veda/runtime/cx.hpp>

#include <cstdio>
#include <cstdlib>

namespace veda::runtime::cx {
namespace {

[[noreturn]] void cx_stop(const char* what) {
  std::fprintf(stderr, "veda: %s\n", what);
  std::abort();
}

}  // namespace

CxCore::ReadsBorrow::ReadsBorrow(const CxCore& cx, bool write) : cx_(cx), write_(write) {
  if (cx_.writer_ || (write_ && cx_.readers_ != 0)) cx_stop("layout reads already borrowed");
  if (write_)
    cx_.writer_ = true;
  else
    ++cx_.readers_;
}

CxCore::ReadsBorrow::~ReadsBorrow() {
  if (write_)
    cx_.writer_ = false;
  else
    --cx_.readers_;
}

CxCore CxCore::clone() const {
  if (writer_) cx_stop("cloning a context while its layout reads are borrowed for writing");
  const ReadsBorrow reading(*this, false);
  CxCore out;
  out.width = width;
  out.height = height;
  out.scale = scale;
  out.dark = dark;
  out.reduce_motion = reduce_motion;
  out.time_scale = time_scale;
  out.content_zoom = content_zoom;
  out.sticky = sticky;
  out.layout_rects = layout_rects;
  out.layout_reads = layout_reads;
  out.carried = carried;
  out.focus_rect = focus_rect;
  out.snapshot = snapshot;
  out.request_a = request_a;
  out.request_b = request_b;
  return out;
}

void CxCore::absorb(CxCore other) {
  if (writer_ || readers_ != 0) cx_stop("absorbing into a context while its layout reads are borrowed");
  request_a = other.request_a;
  request_b = other.request_b;
  carried = std::move(other.carried);
  sticky = sticky || other.sticky;
  const ReadsBorrow writing(*this, true);
  for (auto& read : other.layout_reads)
    memo::reads::note_read_at(layout_reads, std::move(read.name), std::move(read.same), read.tag);
  // The rest of the other context goes with it.
}

}  // namespace veda::runtime::cx
