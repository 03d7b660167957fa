#include <typeset/colr.hpp>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_COLOR_H
#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <vector>

namespace typeset::colr {

namespace {

struct ColrLibrary {
  FT_Library lib = nullptr;
  ColrLibrary() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~ColrLibrary() {
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
};

FT_Library colr_library() {
  thread_local ColrLibrary l;
  return l.lib;
}

float colr_fixed(FT_Fixed v) { return static_cast<float>(static_cast<double>(v) / 65536.0); }
float colr_f2dot14(FT_F2Dot14 v) { return static_cast<float>(v) / 16384.0f; }

FT_OpaquePaint colr_opaque(PaintRef r) {
  FT_OpaquePaint p{};
  p.p = reinterpret_cast<FT_Byte*>(r.at);
  p.insert_root_transform = r.root_transform;
  return p;
}

PaintRef colr_ref(const FT_OpaquePaint& p) { return {reinterpret_cast<std::uintptr_t>(p.p), p.insert_root_transform != 0}; }

}  // namespace

struct ColorGraph::Impl {
  Blob blob;  // keeps the bytes FreeType reads alive
  FT_Face face = nullptr;
  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
  }

  bool stops(FT_ColorLine line, Paint& out) const {
    out.extend = static_cast<Extend>(line.extend <= FT_COLR_PAINT_EXTEND_REFLECT ? line.extend : 0);
    FT_ColorStopIterator it = line.color_stop_iterator;
    FT_ColorStop stop{};
    while (it.current_color_stop < it.num_color_stops) {
      if (!FT_Get_Colorline_Stops(face, &stop, &it)) return false;
      out.stops.push_back({colr_f2dot14(static_cast<FT_F2Dot14>(stop.stop_offset)),
                           {stop.color.palette_index, colr_f2dot14(stop.color.alpha)}});
    }
    return true;
  }
};

ColorGraph::ColorGraph(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ColorGraph::ColorGraph(ColorGraph&&) noexcept = default;
ColorGraph& ColorGraph::operator=(ColorGraph&&) noexcept = default;
ColorGraph::~ColorGraph() = default;

std::optional<ColorGraph> ColorGraph::open(const Face& face, std::span<const std::int16_t> coords) {
  FT_Library lib = colr_library();
  if (lib == nullptr || !face.valid()) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->blob = face.blob();
  if (FT_New_Memory_Face(lib, impl->blob.data(), static_cast<FT_Long>(impl->blob.size()),
                         static_cast<FT_Long>(face.ref().index), &impl->face) != 0) {
    impl->face = nullptr;
    return std::nullopt;
  }
  FT_Face f = impl->face;
  if ((f->face_flags & FT_FACE_FLAG_SCALABLE) == 0 || f->units_per_EM == 0) return std::nullopt;
  if ((f->face_flags & FT_FACE_FLAG_MULTIPLE_MASTERS) != 0 && !coords.empty()) {
    std::vector<FT_Fixed> fixed(coords.size());
    for (std::size_t i = 0; i < coords.size(); ++i) fixed[i] = static_cast<FT_Fixed>(coords[i]) * 4;
    FT_Set_Var_Blend_Coordinates(f, static_cast<FT_UInt>(fixed.size()), fixed.data());
  }
  // One pixel per font unit, so that clip boxes come back in font units.
  if (FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(f->units_per_EM) * 64, 72, 72) != 0) return std::nullopt;
  return ColorGraph(std::move(impl));
}

std::optional<PaintRef> ColorGraph::root(std::uint32_t glyph) const {
  FT_OpaquePaint p{};
  if (!FT_Get_Color_Glyph_Paint(impl_->face, glyph, FT_COLOR_NO_ROOT_TRANSFORM, &p) || p.p == nullptr)
    return std::nullopt;
  return colr_ref(p);
}

std::optional<Paint> ColorGraph::paint(PaintRef ref) const {
  FT_COLR_Paint p{};
  if (ref.at == 0 || !FT_Get_Paint(impl_->face, colr_opaque(ref), &p)) return std::nullopt;
  Paint out;
  switch (p.format) {
    case FT_COLR_PAINTFORMAT_COLR_LAYERS: {
      out.kind = PaintKind::Layers;
      FT_LayerIterator it = p.u.colr_layers.layer_iterator;
      FT_OpaquePaint layer{};
      while (it.layer < it.num_layers) {
        if (!FT_Get_Paint_Layers(impl_->face, &it, &layer)) return std::nullopt;
        out.layers.push_back(colr_ref(layer));
      }
      break;
    }
    case FT_COLR_PAINTFORMAT_SOLID:
      out.kind = PaintKind::Solid;
      out.color = {p.u.solid.color.palette_index, colr_f2dot14(p.u.solid.color.alpha)};
      break;
    case FT_COLR_PAINTFORMAT_LINEAR_GRADIENT: {
      const auto& g = p.u.linear_gradient;
      out.kind = PaintKind::Linear;
      out.v = {colr_fixed(g.p0.x), colr_fixed(g.p0.y), colr_fixed(g.p1.x),
               colr_fixed(g.p1.y), colr_fixed(g.p2.x), colr_fixed(g.p2.y)};
      if (!impl_->stops(g.colorline, out)) return std::nullopt;
      break;
    }
    case FT_COLR_PAINTFORMAT_RADIAL_GRADIENT: {
      const auto& g = p.u.radial_gradient;
      out.kind = PaintKind::Radial;
      out.v = {colr_fixed(g.c0.x), colr_fixed(g.c0.y), colr_fixed(g.r0),
               colr_fixed(g.c1.x), colr_fixed(g.c1.y), colr_fixed(g.r1)};
      if (!impl_->stops(g.colorline, out)) return std::nullopt;
      break;
    }
    case FT_COLR_PAINTFORMAT_SWEEP_GRADIENT: {
      const auto& g = p.u.sweep_gradient;
      out.kind = PaintKind::Sweep;
      out.v = {colr_fixed(g.center.x), colr_fixed(g.center.y), colr_fixed(g.start_angle) * 180.0f,
               colr_fixed(g.end_angle) * 180.0f, 0, 0};
      if (!impl_->stops(g.colorline, out)) return std::nullopt;
      break;
    }
    case FT_COLR_PAINTFORMAT_GLYPH:
      out.kind = PaintKind::Glyph;
      out.child = colr_ref(p.u.glyph.paint);
      out.glyph = p.u.glyph.glyphID;
      break;
    case FT_COLR_PAINTFORMAT_COLR_GLYPH:
      out.kind = PaintKind::ColrGlyph;
      out.glyph = p.u.colr_glyph.glyphID;
      break;
    case FT_COLR_PAINTFORMAT_TRANSFORM: {
      const auto& a = p.u.transform.affine;
      out.kind = PaintKind::Transform;
      out.child = colr_ref(p.u.transform.paint);
      out.v = {colr_fixed(a.xx), colr_fixed(a.yx), colr_fixed(a.xy), colr_fixed(a.yy), colr_fixed(a.dx), colr_fixed(a.dy)};
      break;
    }
    case FT_COLR_PAINTFORMAT_TRANSLATE:
      out.kind = PaintKind::Translate;
      out.child = colr_ref(p.u.translate.paint);
      out.v = {colr_fixed(p.u.translate.dx), colr_fixed(p.u.translate.dy), 0, 0, 0, 0};
      break;
    case FT_COLR_PAINTFORMAT_SCALE: {
      const auto& s = p.u.scale;
      out.kind = PaintKind::Scale;
      out.child = colr_ref(s.paint);
      out.v = {colr_fixed(s.scale_x), colr_fixed(s.scale_y), colr_fixed(s.center_x), colr_fixed(s.center_y), 0, 0};
      break;
    }
    case FT_COLR_PAINTFORMAT_ROTATE: {
      const auto& r = p.u.rotate;
      out.kind = PaintKind::Rotate;
      out.child = colr_ref(r.paint);
      out.v = {colr_fixed(r.angle) * 180.0f, colr_fixed(r.center_x), colr_fixed(r.center_y), 0, 0, 0};
      break;
    }
    case FT_COLR_PAINTFORMAT_SKEW: {
      const auto& s = p.u.skew;
      out.kind = PaintKind::Skew;
      out.child = colr_ref(s.paint);
      out.v = {colr_fixed(s.x_skew_angle) * 180.0f, colr_fixed(s.y_skew_angle) * 180.0f, colr_fixed(s.center_x),
               colr_fixed(s.center_y), 0, 0};
      break;
    }
    case FT_COLR_PAINTFORMAT_COMPOSITE:
      out.kind = PaintKind::Composite;
      out.child = colr_ref(p.u.composite.source_paint);
      out.backdrop = colr_ref(p.u.composite.backdrop_paint);
      out.mode = static_cast<std::uint8_t>(p.u.composite.composite_mode);
      break;
    default: return std::nullopt;
  }
  return out;
}

std::optional<ClipBox> ColorGraph::clip_box(std::uint32_t glyph) const {
  FT_ClipBox box{};
  if (!FT_Get_Color_Glyph_ClipBox(impl_->face, glyph, &box)) return std::nullopt;
  const FT_Vector corners[4] = {box.bottom_left, box.top_left, box.top_right, box.bottom_right};
  ClipBox out{corners[0].x / 64.0f, corners[0].y / 64.0f, corners[0].x / 64.0f, corners[0].y / 64.0f};
  for (const FT_Vector& c : corners) {
    out.x_min = std::min(out.x_min, c.x / 64.0f);
    out.y_min = std::min(out.y_min, c.y / 64.0f);
    out.x_max = std::max(out.x_max, c.x / 64.0f);
    out.y_max = std::max(out.y_max, c.y / 64.0f);
  }
  return out;
}

std::optional<float> ColorGraph::advance(std::uint32_t glyph) const {
  FT_Fixed adv = 0;
  if (glyph >= static_cast<std::uint32_t>(impl_->face->num_glyphs) ||
      FT_Get_Advance(impl_->face, glyph, FT_LOAD_NO_SCALE, &adv) != 0)
    return std::nullopt;
  return static_cast<float>(adv);
}

}  // namespace typeset::colr
