#include "scenario.hpp"

namespace edit_test {

namespace {

std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '~') out.push_back(' ');
    else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 't') {
      out.push_back('\t');
      ++i;
    } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'r') {
      out.push_back('\r');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

Key named(std::string_view n) {
  if (n == "Enter") return Key{Key::Enter{}};
  if (n == "Backspace") return Key{Key::Backspace{}};
  if (n == "Delete") return Key{Key::Delete{}};
  if (n == "Left") return Key{Key::Left{}};
  if (n == "Right") return Key{Key::Right{}};
  if (n == "Up") return Key{Key::Up{}};
  if (n == "Down") return Key{Key::Down{}};
  if (n == "Home") return Key{Key::Home{}};
  if (n == "End") return Key{Key::End{}};
  if (n == "Tab") return Key{Key::Tab{}};
  if (n == "Escape") return Key{Key::Escape{}};
  if (n == "Insert") return Key{Key::Insert{}};
  ADD_FAILURE() << "unknown key " << n;
  return Key{Key::Escape{}};
}

}  // namespace

std::vector<Step> steps(std::string_view tokens) {
  std::vector<Step> out;
  std::size_t i = 0;
  while (i < tokens.size()) {
    while (i < tokens.size() && tokens[i] == ' ') ++i;
    const std::size_t s = i;
    while (i < tokens.size() && tokens[i] != ' ') ++i;
    std::string_view tok = tokens.substr(s, i - s);
    if (tok.empty()) continue;
    Step step;
    if (tok.substr(0, 4) == "pre:") {
      dudo_veru::ime::Ime::Preedit p;
      p.text = dudo_veru::Wiped(unescape(tok.substr(4)));
      step.ime = dudo_veru::ime::Ime{std::move(p)};
      out.push_back(std::move(step));
      continue;
    }
    if (tok.substr(0, 4) == "com:") {
      step.ime = dudo_veru::ime::Ime{dudo_veru::ime::Ime::Commit{dudo_veru::Wiped(unescape(tok.substr(4)))}};
      out.push_back(std::move(step));
      continue;
    }
    if (tok.substr(0, 4) == "sel:") {
      const std::string r(tok.substr(4));
      const std::size_t dash = r.find('-');
      step.ime = dudo_veru::ime::Ime{dudo_veru::ime::Ime::Select{{std::stoul(r.substr(0, dash)), std::stoul(r.substr(dash + 1))}}};
      out.push_back(std::move(step));
      continue;
    }
    KeyEvent e;
    while (tok.size() > 2 && tok[1] == '-' && std::string_view("SACM").find(tok[0]) != std::string_view::npos) {
      if (tok[0] == 'S') e.mods.shift = true;
      if (tok[0] == 'A') e.mods.alt = true;
      if (tok[0] == 'C') e.mods.ctrl = true;
      if (tok[0] == 'M') e.mods.cmd = e.mods.logo = true;
      tok.remove_prefix(2);
    }
    if (tok[0] == ':') {
      e.key = Key{Key::Text{dudo_veru::Wiped(unescape(tok.substr(1)))}};
    } else if (tok.size() == 1) {
      if (e.mods.cmd) e.key = Key{Key::Command{static_cast<char32_t>(tok[0])}};
      else e.key = Key{Key::Text{dudo_veru::Wiped(tok)}};
    } else {
      e.key = named(tok);
    }
    step.key = std::move(e);
    out.push_back(std::move(step));
  }
  return out;
}

const rivi_rodu::paragraphs::TextFlow* Layouts::flow_of(const dudo_veru::TextEdit& e) {
  const dudo_veru::display::Display d = e.display();
  shown.assign(d.text.view());
  rivi_rodu::paragraphs::LayoutInput in;
  in.style.size = 10;
  in.text = shown;
  in.allow_paragraphs = true;
  in.direction = 2;
  layout = ts.layout_text(in, true, false, 0, nullptr, 1, 1000);
  flow = layout->flow();
  return &*flow;
}

dudo_veru::EditOutcome run(dudo_veru::TextEdit& e, const std::vector<Step>& s, Layouts* layouts,
                           dudo_veru::keys::Bindings bindings) {
  dudo_veru::EditOutcome last;
  for (const Step& step : s) {
    if (step.ime) {
      last = e.ime(*step.ime);
      continue;
    }
    const rivi_rodu::paragraphs::TextFlow* flow = layouts ? layouts->flow_of(e) : nullptr;
    last = e.key_in(*step.key, flow, bindings);
  }
  return last;
}

}  // namespace edit_test
