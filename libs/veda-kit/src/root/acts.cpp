#include <veda_kit/acts.hpp>


namespace veda_kit {

namespace {

void fill(veda::el::El& el) {
  el.style.set_width(flexgrid::Dim::percent(1));
  el.style.set_height(flexgrid::Dim::percent(1));
}

}  // namespace

veda::el::El Acts::apply(veda::el::El el, bool enabled) && {
  std::vector<Decorator> taken = std::move(list);
  list.clear();
  if (!enabled) return el;
  for (Decorator& d : taken) el = d(std::move(el));
  return el;
}

veda::el::El root(veda::el::El content, std::vector<veda::el::El> overlays) {
  veda::el::El r = veda::el::El().key("kit-root");
  fill(r);
  // The hover-motion-within pair animates descendants while the pointer is inside: on the
  // root it covers the overlays too.
  zevo_zovi::Rc<std::pair<dovu_diradi::curve::Anim, dovu_diradi::curve::Anim>> within;
  if (content.visual.cold.present() && content.visual.cold->hover_motion_within) {
    within = content.visual.cold->hover_motion_within;
    content.visual.cold.deref_mut().hover_motion_within.reset();
  }
  fill(content);
  r.push_child(std::move(content));
  for (veda::el::El& o : overlays) r.push_child(std::move(o));
  if (within) r = std::move(r).hover_motion_within(within->first, within->second);
  return r;
}

}  // namespace veda_kit
