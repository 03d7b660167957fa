#include <velloran_stage/window/notes.hpp>

#include <velloran_stage/glyphs.hpp>
#include <velloran_stage/window.hpp>

#include "../build.hpp"

#include <zevo_zovi/shape.hpp>

namespace velloran_stage::window::notes {
namespace {

using namespace build;

Color yellow() { return oklch(0.82f, 0.15f, 86); }

El folder_row(std::string_view key, std::string_view name, std::string_view count, bool selected) {
  El row = gap(pad_x(h(w_full(row_c(keyed(key))), 10.5f), 4), 3).radius(3.5f);
  if (selected) row.visual.background = white(0.1f);
  row.push_child(glyphs::folder("glyph", yellow()));
  El slot = grow(w(keyed("name"), 0), 1);
  slot.push_child(words("label", name, font(4.8f, 450, 6), white(0.86f)));
  row.push_child(std::move(slot));
  row.push_child(words("count", count, font(4.8f, 450, 6), white(0.38f)));
  return row;
}

El todo_row(std::string_view key, std::string_view task, bool done) {
  El row = gap(w_full(row_c(keyed(key))), 4);
  El box = size(keyed("box"), 5.6f, 5.6f).radius(2.8f);
  zevo_zovi::shape::Shape mark;
  if (done) {
    box.visual.background = yellow();
    box = std::move(box).border(yellow(), 0.6f);
    mark = std::move(mark).stroke_with({{1.5f, 2.9f}, {2.4f, 3.8f}, {4.1f, 1.8f}}, false, true,
                                       oklch(0.2f, 0.01f, 80), 0.7f);
  } else {
    box = std::move(box).border(white(0.34f), 0.6f);
  }
  row.push_child(std::move(box).shape(std::move(mark)));
  // Done tasks are dimmed, not struck through.
  El slot = grow(w(keyed("task"), 0), 1);
  slot.push_child(words("text", task, font(5.5f, 450, 7.5f), white(done ? 0.5f : 0.88f)));
  row.push_child(std::move(slot));
  return row;
}

}  // namespace

El notes(bool active) {
  const Color icon = active ? oklch(0.78f, 0.004f, 265) : oklch(0.5f, 0.004f, 265);

  El sidebar = fill(h_full(w(column(keyed("sidebar")), 64)), oklch(0.245f, 0.004f, 80));
  sidebar = std::move(sidebar).border_sides(0, 1, 0, 0, black(0.5f));
  El title = pad_x(h(w_full(row_c(keyed("title-bar"))), 22), 8);
  title.push_child(lights(active));
  sidebar.push_child(std::move(title));
  El folders = gap(pad(w_full(column(keyed("folders"))), 3, 3, 3, 3), 0.5f);
  folders.push_child(words("section", "iCloud", font(4, 650, 5), white(0.38f)).ml(4).mb(2));
  folders.push_child(folder_row("folder0", "All iCloud", "31", false));
  folders.push_child(folder_row("folder1", "Notes", "24", false));
  folders.push_child(folder_row("folder2", "Halvorn", "6", false));
  folders.push_child(folder_row("folder3", "Totally Fine", "1", true));
  sidebar.push_child(std::move(folders));

  El note = h_full(grow(w(column(keyed("note")), 0), 1));
  El toolbar = gap(pad_x(h(w_full(row_c(keyed("toolbar"))), 22), 8), 7);
  toolbar.push_child(glyphs::compose("compose", icon));
  toolbar.push_child(space("space"));
  toolbar.push_child(veda::el::text("Aa").key("format").font(font(5.6f, 560, 7)).color(icon));
  toolbar.push_child(glyphs::checklist("checklist", icon));
  toolbar.push_child(glyphs::table("table", icon));
  toolbar.push_child(glyphs::share("share", icon));
  note.push_child(std::move(toolbar));

  El page = gap(pad(grow(w_full(column(keyed("page"))), 1), 11, 11, 2, 0), 5);
  El dated = main_centred(w_full(row_c(keyed("dated"))));
  dated.push_child(words("date", "November 25, 2026 at 1:58 PM", font(4.5f, 500, 6), white(0.36f)));
  page.push_child(std::move(dated));
  page.push_child(words("heading", "Q4 Priorities", font(9, 720, 11, -0.15f), white(0.95f)).mt(2));
  page.push_child(todo_row("todo0", "Ship Velloran", true));
  page.push_child(todo_row("todo1", "Mount the speaker above my chair", true));
  page.push_child(todo_row("todo2", "Buy stronger wall anchors", false));
  page.push_child(todo_row("todo3", "Call Mom back", false));
  note.push_child(std::move(page));

  El panes = keyed("panes");
  panes.push_child(std::move(sidebar));
  panes.push_child(std::move(note));
  return panes;
}

}  // namespace velloran_stage::window::notes
