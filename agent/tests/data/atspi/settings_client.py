#!/usr/bin/python3
"""Drives the agent's windows over the desktop's accessibility bus as a screen reader would.

    dbus-run-session -- /usr/bin/python3 settings_client.py PROGRAM DATA_FOLDER [FIXTURE]

Run inside a session bus, on a display (DISPLAY): starts PROGRAM --simulate with its data in
DATA_FOLDER, then reads and drives the settings window, the HUD and the setup tour through
pyatspi; with FIXTURE, then also the links, laid-out lines and announcements of that served
window (what the settings window does not hold). Prints one line per check ("ok: ..." or "FAIL: ...") and the figures ("figure: ...");
exits 1 when a check failed.
"""
import os
import signal
import subprocess
import sys
import time

import pyatspi

import atspi_support as support
from atspi_support import actions, check, eventually, failures, walk
from gi.repository import Atspi

# The agent answers between frames, and on a busy machine a software-rasterized frame can
# take longer than the library's 0.8 s reply deadline: wait as long as the checks do.
Atspi.set_timeout(20000, 30000)

PROGRAM, DATA = sys.argv[1], sys.argv[2]
FIXTURE = sys.argv[3] if len(sys.argv) > 3 else None
events = []


def command(words):
    return support.command(DATA, words)


def states(node):
    return node.getState()


def named(root, role, name):
    for n in walk(root):
        if n.getRoleName() == role and n.name == name:
            return n
    return None


def press(node):
    return node.queryAction().doAction(actions(node).index("click"))


def unnamed_actors(root):
    return [f"{n.getRoleName()} {actions(n)}" for n in walk(root) if actions(n) and not n.name.strip()]


def restores():
    """The journal's window restores: pausing automatic tiling puts every window back."""
    try:
        with open(os.path.join(DATA, "journal.jsonl")) as f:
            return sum('"kind":"restore"' in line for line in f)
    except OSError:
        return 0


def main_thread_switches(pid):
    with open(f"/proc/{pid}/task/{pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    return int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])


def cpu_ticks(pid):
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        parts = f.read().rsplit(")", 1)[1].split()
    return int(parts[11]) + int(parts[12])


# One rule for the Rules pane's title filter: the sheet that holds its text field.
with open(os.path.join(DATA, "config.toml"), "w") as f:
    f.write('version = 1\n\n[[rules]]\nbundle_id = "com.apple.systempreferences"\naction = "float"\n')

env = dict(os.environ, VELLORAN_APPLICATION_SUPPORT=DATA, HOME=DATA)
agent = subprocess.Popen([PROGRAM, "--simulate"], env=env, stdout=subprocess.DEVNULL,
                         stderr=open(os.path.join(DATA, "agent.stderr"), "w"))
try:
    if not eventually(lambda: os.path.exists(os.path.join(DATA, "control.sock")), 60):
        sys.exit("FAIL: the agent made no control socket")
    command("open-settings")

    app = eventually(lambda: next((a for a in pyatspi.Registry.getDesktop(0) if a and a.name == "Velloran"), None), 60)
    if not check(app is not None, 'the desktop lists the application "Velloran"'):
        sys.exit(1)
    window = eventually(lambda: next((w for w in app if w.getRoleName() == "frame" and w.name == "Velloran"), None))
    check(window is not None, "the application holds the settings window as a frame")
    eventually(lambda: window.childCount > 0)

    # Every node read once: name, role, states, children.
    started = time.perf_counter()
    nodes = walk(window)
    for n in nodes:
        n.name, n.getRoleName(), n.getState(), n.childCount
    per_node = (time.perf_counter() - started) / max(len(nodes), 1)
    print(f"figure: settings window read node by node: {len(nodes)} nodes, {per_node * 1e6:.0f} us a node", flush=True)

    sidebar = next((n for n in nodes if n.getRoleName() == "list"), None)
    items = [c.name for c in sidebar] if sidebar else []
    check(items == ["General", "Layout", "Rules", "Workspaces", "Shortcuts", "Labs"], f"the sidebar's items: {items}")
    # One accessible per item: a list item that says which pane shows, nothing nested in it.
    kinds = [(c.getRoleName(), c.childCount) for c in sidebar] if sidebar else []
    check(kinds == [("list item", 0)] * 6, f"each sidebar item is one list item: {kinds}")
    chosen = []
    if sidebar:
        selection = sidebar.querySelection()
        chosen = [selection.getSelectedChild(i).name for i in range(selection.nSelectedChildren)]
    check(chosen == ["General"], f"the sidebar's selected child is the pane shown: {chosen}")

    tiling = named(window, "toggle button", "Automatic tiling")
    check(tiling is not None, '"Automatic tiling" is a toggle button')
    toggles = [n for n in nodes if n.getRoleName() == "toggle button"]
    check(len(toggles) >= 3 and all(states(t).contains(pyatspi.STATE_CHECKABLE) for t in toggles),
          f"the General pane's {len(toggles)} switches are checkable toggle buttons")
    was_on = states(tiling).contains(pyatspi.STATE_CHECKED)
    groups = [n for n in nodes if n.getRoleName() == "grouping" and any(c.getRoleName() == "radio button" for c in n)]
    check(len(groups) >= 2, f"{len(groups)} segmented controls are groupings of radio buttons")
    check(all(g.name.strip() for g in groups), f"every radio group is named: {[g.name for g in groups]}")
    for g in groups:
        radios = [c for c in g if c.getRoleName() == "radio button"]
        on = [r.name for r in radios if states(r).contains(pyatspi.STATE_CHECKED)]
        check(len(on) == 1, f"radio group {g.name!r}: exactly one of {[r.name for r in radios]} checked ({on})")
        check(dict(g.getAttributes() and [a.split(":", 1) for a in g.getAttributes()]).get("xml-roles") == "radiogroup",
              f"radio group {g.name!r} says it is a radio group")

    # The HUD's capsule, readable while it shows.
    subprocess.run(["xdotool", "mousemove", "864", "1358"], timeout=10)
    command("switch 2")
    hud = eventually(lambda: next((w for w in app if w.name.startswith("Velloran HUD") and w.childCount), None))
    print("windows:", [(w.name, w.childCount) for w in app], flush=True)
    if check(hud is not None, "the HUD shows as a window of the application"):
        words = eventually(lambda: [n.name for n in walk(hud) if n.name.strip()], 5)
        check(bool(words), f"its capsule reads {words}")
    subprocess.run(["xdotool", "mousemove", "5", "5"], timeout=10)

    # Focus moves announce themselves to a registered listener.
    pyatspi.Registry.registerEventListener(lambda e: events.append((e.type, e.source.name if e.source else "")),
                                           "focus:", "object:state-changed:focused")
    subprocess.run(["xdotool", "search", "--name", "^Velloran$", "windowfocus", "--sync"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
    icons = named(window, "radio button", "Icons")
    eventually(lambda: icons.queryComponent().grabFocus() and False, 0.5)
    got = eventually(lambda: any(name == "Icons" for _, name in events), 10)
    check(got, f"moving the focus to \"Icons\" announced it: {events[-3:]}")

    # The switch flips as a click would, and the document on disk with it.
    before = restores()
    check(tiling.queryAction().doAction(0), 'doAction on "Automatic tiling" is taken')
    flipped = eventually(lambda: states(tiling).contains(pyatspi.STATE_CHECKED) != was_on)
    check(flipped, f'"Automatic tiling" went from {"on" if was_on else "off"} to {"off" if was_on else "on"}')
    check(eventually(lambda: restores() > before), "the journal on disk records the pause's restore, as a click would")

    # Faults: an action past the end, offsets out of range, an element that is gone. The bus
    # answers an action before it runs: one past the end does nothing.
    tiling.queryAction().doAction(99)
    time.sleep(0.3)
    check(tiling.queryAction().nActions == 1 and states(tiling).contains(pyatspi.STATE_CHECKED) != was_on,
          "an action index past the end does nothing")
    heading = next(n for n in nodes if n.getRoleName() == "heading")
    text = heading.queryText()
    check(text.getText(1000, 2000) == "" and text.getCharacterAtOffset(-5) == 0 and not text.setCaretOffset(9999),
          "out-of-range text offsets answer nothing")

    # Layout: the slider's value read and set.
    press(named(window, "list item", "Layout"))
    slider = eventually(lambda: named(window, "slider", "Window gaps"))
    if check(slider is not None, 'the Layout pane\'s "Window gaps" slider'):
        value = slider.queryValue()
        now = value.currentValue
        check(value.maximumValue > value.minimumValue, f"its value {now} in [{value.minimumValue}, {value.maximumValue}]")
        target = now + 2 if now + 2 <= value.maximumValue else now - 2
        value.currentValue = target
        check(eventually(lambda: slider.queryValue().currentValue == target), f"its value set to {target}")
    check(eventually(lambda: states(tiling).contains(pyatspi.STATE_DEFUNCT) or tiling.name == ""),
          "the General pane's switch, gone with its pane, answers defunct")
    try:
        stale = tiling.queryAction().doAction(0)
    except Exception:
        stale = False
    check(not stale, "an action on a gone element is refused")

    def radio_groups():
        return [n for n in walk(window) if n.getRoleName() == "grouping" and any(c.getRoleName() == "radio button" for c in n)]

    names = eventually(lambda: [g.name for g in radio_groups()] or None, 10) or []
    check(names and all(n.strip() for n in names), f"the Layout pane's radio groups are named: {names}")
    press(named(window, "list item", "Workspaces"))
    names = eventually(lambda: [g.name for g in radio_groups() if g.name.startswith("Workspace ")] or None, 20) or []
    check(bool(names) and all(n.strip() for n in [g.name for g in radio_groups()]),
          f"the Workspaces pane's display groups are named by their rows: {names}")

    # Rules: names everywhere, then the title filter's text field read and set.
    press(named(window, "list item", "Rules"))
    rule = eventually(lambda: next((n for n in walk(window) if "showmenu" in actions(n)), None))
    check(eventually(lambda: named(window, "heading", "Rules")), "the Rules pane shows")
    bare = unnamed_actors(window)
    check(not bare, f"every control of the Rules pane has a name {bare}")
    if check(rule is not None, f"a rule offers its menu: {rule.name if rule else None!r}"):
        rule.queryAction().doAction(actions(rule).index("showmenu"))
        item = eventually(lambda: named(window, "menu item", "Title contains…") or named(window, "push button", "Title contains…"))
        if check(item is not None, 'its menu holds "Title contains…"'):
            press(item)
            field = eventually(lambda: next((n for n in walk(window) if n.getRoleName() == "entry"), None))
            if check(field is not None, f"the title filter's text field: {field.name if field else None!r}"):
                check(field.queryText().getText(0, -1) == "", "its text reads empty")
                pyatspi.Registry.registerEventListener(
                    lambda e: events.append((e.type, e.any_data if isinstance(e.any_data, str) else "")),
                    "object:text-changed")
                field.queryEditableText().setTextContents("Terminal")
                check(eventually(lambda: field.queryText().getText(0, -1) == "Terminal"), "its text set to \"Terminal\"")
                check(eventually(lambda: any(t.startswith("object:text-changed:insert") and d == "Terminal"
                                             for t, d in events), 5), "and the change announced as an insert")
                check(field.queryText().characterCount == 8, "and counts 8 characters")
                line = Atspi.Text.get_string_at_offset(field, 3, Atspi.TextGranularity.LINE)
                check((line.content, line.start_offset, line.end_offset) == ("Terminal", 0, 8),
                      f"its one line is its text: {line.content!r} {line.start_offset}..{line.end_offset}")
                cancel = named(window, "push button", "Cancel")
                if cancel:
                    press(cancel)
                eventually(lambda: not any(n.getRoleName() == "entry" for n in walk(window)), 5)

    # The tour: each step's controls named, walked with its buttons.
    press(named(window, "list item", "General"))
    run = eventually(lambda: named(window, "push button", "Run"))
    if check(run is not None, 'the General pane\'s "Run" starts the tour'):
        press(run)
        dialog = eventually(lambda: next((n for n in walk(window) if n.getRoleName() == "dialog"), None))
        check(dialog is not None, f"the tour shows as a dialog: {dialog.name if dialog else None!r}")
        steps = 0
        while dialog is not None and steps < 12:
            bare = unnamed_actors(dialog)
            check(not bare, f"tour step {steps + 1}: every control has a name {bare}")
            forward = next((n for n in walk(dialog) if n.getRoleName() == "push button"
                            and n.name in ("Get started", "Continue", "Next", "Done", "Finish")), None)
            if forward is None:
                break
            steps += 1
            name = forward.name
            press(forward)
            eventually(lambda: forward.name != name or states(forward).contains(pyatspi.STATE_DEFUNCT), 3)
            dialog = next((n for n in walk(window) if n.getRoleName() == "dialog"), None)
        check(steps >= 2, f"the tour walked {steps} steps forward")

    # Idle: a served window nobody asks about does nothing.
    time.sleep(1)
    switches, ticks = main_thread_switches(agent.pid), cpu_ticks(agent.pid)
    time.sleep(2)
    switches, ticks = main_thread_switches(agent.pid) - switches, cpu_ticks(agent.pid) - ticks
    print(f"figure: idle served windows over 2 s: {switches} main-thread wakes, {ticks} CPU ticks", flush=True)
finally:
    agent.send_signal(signal.SIGTERM)
    try:
        agent.wait(20)
    except subprocess.TimeoutExpired:
        agent.kill()


def fixture_checks(served):
    """Links, lines and the announcement of the fixture's window."""
    app = eventually(lambda: next((a for a in pyatspi.Registry.getDesktop(0) if a and a.name == "Velloran fixture"), None))
    if not check(app is not None, "the fixture's window is served"):
        return
    window = app[0]
    guide = eventually(lambda: next((n for n in walk(window) if n.getRoleName() == "label"), None))
    links = Atspi.Hypertext.get_n_links(guide)
    check(links == 1, f"the guide's text holds {links} link")
    link = Atspi.Hypertext.get_link(guide, 0)
    text = guide.queryText().getText(0, -1)
    words = text[link.get_start_index():link.get_end_index()]
    check(words == "the guide's notes", f"the link stands on {words!r} in {text!r}")
    check(link.get_uri(0) == "https://example.org/notes", f"and leads to {link.get_uri(0)!r}")
    target = link.get_object(0)
    check(target is not None and target.getRoleName() == "link" and target.name == "the guide's notes",
          f"its object is the link element {target.getRoleName() if target else None!r}")
    check(Atspi.Hypertext.get_link_index(guide, link.get_start_index() + 1) == 0
          and Atspi.Hypertext.get_link_index(guide, 0) == -1, "an offset names the link it falls in, or none")
    check(Atspi.Hypertext.get_link(guide, 5) is None, "a link index past the end answers nothing")

    poem = next(n for n in walk(window) if n.getRoleName() == "entry")
    for offset, want in ((3, ("first line of words ", 0, 20)), (25, ("second line", 20, 31)), (31, ("second line", 20, 31))):
        got = Atspi.Text.get_string_at_offset(poem, offset, Atspi.TextGranularity.LINE)
        check((got.content, got.start_offset, got.end_offset) == want,
              f"the line at {offset} as laid out: {got.content!r} {got.start_offset}..{got.end_offset}")

    note = next(n for n in walk(window) if n.getRoleName() == "notification")
    attributes = dict(a.split(":", 1) for a in note.getAttributes())
    check(attributes.get("live") == "polite", f"the announcement is a polite live region: {attributes}")
    heard = []
    pyatspi.Registry.registerEventListener(lambda e: heard.append(e.any_data), "object:announcement")

    def announce(words):
        served.stdin.write(f"announce {words}\n")
        served.stdin.flush()

    # The window learns of the listener a moment later: announce until one is heard.
    check(eventually(lambda: announce("Ready") or "Ready" in heard, 10), f"a listener hears an announcement: {heard}")
    heard.clear()
    # Two equal messages differ only by the mark the tree adds; neither reads it out.
    for words in ("Saved", "Saved\u200b"):
        announce(words)
    check(eventually(lambda: heard.count("Saved") == 2, 10), f"and each one of two equal ones: {heard}")


if FIXTURE and not failures:
    served = subprocess.Popen([FIXTURE], stdin=subprocess.PIPE, text=True,
                              stderr=open(os.path.join(DATA, "fixture.stderr"), "w"))
    try:
        fixture_checks(served)
    finally:
        try:
            served.stdin.write("quit\n")
            served.stdin.flush()
            served.wait(20)
        except (OSError, subprocess.TimeoutExpired):
            served.kill()

sys.exit(1 if failures else 0)
