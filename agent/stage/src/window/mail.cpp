#include <velloran_stage/window/mail.hpp>

#include <velloran_stage/glyphs.hpp>
#include <velloran_stage/window.hpp>

#include "../build.hpp"

namespace velloran_stage::window::mail {
namespace {

using namespace build;

Color chrome_grey() { return oklch(0.225f, 0.003f, 265); }

struct Message {
  std::string_view key, from, time, subject, preview;
  bool selected, unread;
};

constexpr Message MESSAGES[] = {
    {"mail0", "Building Management", "2:11 PM", "Re: Apt 4B \u2014 the bass",
     "Hi Tamsel, the ceiling plaster in 3B is vibrating again. Please keep it down before 2:15.", true, false},
    {"mail1", "Mom", "1:47 PM", "Thanksgiving?",
     "Are you coming home this year? Dad bought a new folding table and wants you to see it.", false, true},
    {"mail2", "Residents\u2019 Board", "12:30 PM", "Vote result: 7\u20130",
     "The board has voted on the noise complaint from units 3B, 5B and the dentist downstairs.", false, true},
    {"mail3", "Velloran", "Yesterday", "Welcome to Velloran",
     "Your windows have a place now. Press Option and a number to switch workspaces.", false, false},
};

El toolbar(bool active) {
  const Color icon = active ? oklch(0.78f, 0.004f, 265) : oklch(0.5f, 0.004f, 265);
  El bar = fill(gap(pad_x(h(w_full(row_c(keyed("toolbar"))), 22), 8), 7), chrome_grey());
  bar = std::move(bar).border_sides(0, 0, 1, 0, black(0.5f));
  bar.push_child(lights(active));
  El mailbox = column(keyed("mailbox")).ml(2);
  mailbox.push_child(words("title", "Inbox", font(5.8f, 700, 7), white(0.92f)));
  mailbox.push_child(words("count", "47 messages, 3 unread", font(4.5f, 500, 5), white(0.42f)));
  bar.push_child(std::move(mailbox));
  bar.push_child(space("lead"));
  bar.push_child(glyphs::compose("compose", icon));
  bar.push_child(glyphs::archive("archive", icon));
  bar.push_child(glyphs::trash("trash", icon));
  bar.push_child(glyphs::reply("reply", icon));
  El field = fill(gap(pad_x(size(row_c(keyed("search")), 30, 10), 3), 2), white(0.07f)).radius(5);
  field.push_child(glyphs::search("glass", oklch(0.6f, 0.004f, 265)));
  field.push_child(words("hint", "Search", font(4.5f, 500, 5), white(0.38f)));
  bar.push_child(std::move(field));
  return bar;
}

El message_row(Color blue, bool active, const Message& m) {
  El row = gap(pad(w_full(keyed(m.key)), 3, 3, 4, 4), 2.5f).radius(4);
  if (m.selected) row.visual.background = with_alpha(blue, active ? 1 : 0.55f);

  // A read row keeps the dot's room and draws nothing in it.
  El slot = size(main_centred(row_c(keyed("unread-slot"))), 3.5f, 6.2f);
  El dot = size(keyed("unread"), 3.5f, 3.5f).radius(1.75f);
  if (m.unread) dot.visual.background = blue;
  slot.push_child(std::move(dot));
  row.push_child(std::move(slot));

  const auto tone = [&](float selected, float other) { return white(m.selected ? selected : other); };
  const auto small = font(4.4f, 450, 5.8f);
  El text = gap(grow(w(column(keyed("text")), 0), 1), 0.5f);
  El head = gap(w_full(row_c(keyed("head"))), 3);
  El from = grow(w(keyed("from-slot"), 0), 1);
  from.push_child(words("from", m.from, font(4.9f, 680, 6.2f), tone(0.98f, 0.9f)));
  head.push_child(std::move(from));
  head.push_child(words("time", m.time, small, tone(0.72f, 0.42f)));
  text.push_child(std::move(head));
  text.push_child(words("subject", m.subject, small, tone(0.9f, 0.76f)));
  // Two lines of preview at most, clipped rather than faded.
  El box = h(w_full(keyed("preview-box")), 11.6f).clip_rounded(0);
  box.push_child(w_full(veda::el::text(m.preview).key("preview").font(small).color(tone(0.72f, 0.42f)).wrap()));
  text.push_child(std::move(box));
  row.push_child(std::move(text));
  return row;
}

El separator(std::string_view key) { return fill(h(w_full(keyed(key)), 0.5f), white(0.08f)).ml(9); }

El reading() {
  El pane = gap(pad(h_full(grow(w(column(keyed("reading")), 0), 1)), 9, 9, 8, 0), 4);
  const auto line = font(4.4f, 450, 5.8f);

  El sender = gap(w_full(keyed("sender")), 4.5f);
  El monogram = fill(size(main_centred(row_c(keyed("monogram"))), 14, 14), oklch(0.55f, 0.01f, 265));
  monogram = std::move(monogram).radius(7).gradient(oklch(0.64f, 0.008f, 265), oklch(0.46f, 0.01f, 265));
  monogram.push_child(veda::el::text("BM").key("initials").font(font(5, 650, 6)).color(white(0.95f)));
  sender.push_child(std::move(monogram));
  El who = gap(grow(w(column(keyed("who")), 0), 1), 0.5f);
  El head = gap(w_full(keyed("head")), 3);
  El name = grow(w(keyed("name-slot"), 0), 1);
  name.push_child(words("name", "Building Management", font(4.9f, 680, 6.2f), white(0.94f)));
  head.push_child(std::move(name));
  head.push_child(words("time", "2:11 PM", line, white(0.42f)));
  who.push_child(std::move(head));
  who.push_child(words("subject", "Re: Apt 4B \u2014 the bass", line, white(0.82f)));
  who.push_child(words("to", "To: Tamsel", line, white(0.42f)));
  sender.push_child(std::move(who));
  pane.push_child(std::move(sender));

  pane.push_child(fill(h(w_full(keyed("rule")), 0.5f), white(0.1f)).my(2));
  const auto paragraph = [](std::string_view key, std::string_view text) {
    return w_full(veda::el::text(text).key(key).font(font(5.2f, 430, 7.6f)).color(white(0.8f)).wrap());
  };
  pane.push_child(paragraph("body0", "Hi Tamsel,"));
  pane.push_child(paragraph(
      "body1", "The ceiling plaster in 3B is vibrating again. Please keep the volume down, especially before 2:15."));
  pane.push_child(paragraph("body2", "Thanks,"));
  pane.push_child(veda::el::text("Building Management").key("sign").font(font(5.5f, 450, 7.5f)).color(white(0.8f)));
  return pane;
}

}  // namespace

El mail(bool active) {
  const Color blue = oklch(0.58f, 0.16f, 256);
  El inbox = fill(gap(pad(h_full(w(column(keyed("inbox")), 92)), 3, 3, 3, 3), 1), chrome_grey());
  inbox = std::move(inbox).border_sides(0, 1, 0, 0, black(0.5f));
  inbox.push_child(message_row(blue, active, MESSAGES[0]));
  inbox.push_child(message_row(blue, active, MESSAGES[1]));
  inbox.push_child(separator("rule1"));
  inbox.push_child(message_row(blue, active, MESSAGES[2]));
  inbox.push_child(separator("rule2"));
  inbox.push_child(message_row(blue, active, MESSAGES[3]));

  El panes = grow(w_full(keyed("panes")), 1);
  panes.push_child(std::move(inbox));
  panes.push_child(reading());

  El root = column(El());
  root.push_child(toolbar(active));
  root.push_child(std::move(panes));
  return root;
}

}  // namespace velloran_stage::window::mail
