#!/usr/bin/python3
"""Drives the settings window with the keyboard alone, as a Linux user without a pointer would.

    dbus-run-session -- /usr/bin/python3 keyboard_client.py PROGRAM DATA_FOLDER

Run inside a session bus, on a display (DISPLAY) with xdotool and xclip: starts PROGRAM on
that display's own desktop (so its clipboard is the display's) with its data in DATA_FOLDER
and opens its settings window. Keys go in through the
X server (xdotool, XTest); what has focus comes back over the accessibility bus (pyatspi). For
every pane: Tab goes round every control of the pane and back to the sidebar, Shift+Tab goes
round the same stops the other way; every control that acts is among them. Space flips a
switch and Return picks a pane; in a text field Ctrl+A, Ctrl+C and Ctrl+V reach the display's
clipboard, read and written by xclip. Prints one line per check ("ok: ..." or "FAIL: ...") and
the figures ("figure: ..."); exits 1 when a check failed.
"""
import os
import subprocess
import sys
import time

import pyatspi

import atspi_support as support
from atspi_support import actions, check, failures, pump, walk
from gi.repository import Atspi

# The agent answers between frames; a software-rasterized frame on a busy machine can take
# longer than the library's own reply deadline.
Atspi.set_timeout(20000, 30000)

PROGRAM, DATA = sys.argv[1], sys.argv[2]
PANES = ["General", "Layout", "Rules", "Workspaces", "Shortcuts", "Labs"]
# Roles of the controls a person acts on; a radio group is one stop, reached by any member.
CONTROLS = {"push button", "toggle button", "check box", "radio button", "slider", "entry", "spin button",
            "combo box", "link", "menu item"}
focus = []  # every object that said it took focus, in order


def eventually(pred, seconds=20.0):
    return support.eventually(pred, seconds, 0.02)


def command(words):
    return support.command(DATA, words)

def describe(node):
    try:
        return f"{node.getRoleName()} {node.name!r}"
    except Exception:
        return "gone"


def on_focus(event):
    if event.detail1 == 1 and event.source is not None:
        focus.append(event.source)


def key(*names):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *names], timeout=20)


def settle(quiet=0.12, most=3.0):
    """Takes in focus events until none has come for `quiet` seconds."""
    end = time.time() + most
    seen, since = len(focus), time.time()
    while time.time() < end:
        pump()
        if len(focus) != seen:
            seen, since = len(focus), time.time()
        elif time.time() - since >= quiet:
            return
        time.sleep(0.01)


def press(*names, moves=True):
    """Presses the keys; returns what has focus once the focus moved and settled."""
    before = len(focus)
    key(*names)
    if moves:
        eventually(lambda: len(focus) > before, 10)
    settle()
    if os.environ.get("KEYS_TRACE"):
        print(f"  {' '.join(names)} -> {describe(focus[-1]) if focus else None} ({len(focus) - before} events)", flush=True)
    return focus[-1] if focus else None


def same(a, b):
    try:
        return a is not None and b is not None and a == b
    except Exception:
        return False


def sidebar_item(node):
    """A pane's button inside the sidebar's list."""
    try:
        if node.getRoleName() not in ("list item", "push button") or node.name not in PANES:
            return False
        at = node.parent
        for _ in range(3):
            if at is None:
                return False
            if at.getRoleName() == "list":
                return True
            at = at.parent
    except Exception:
        pass
    return False


def ring(direction, start, limit=200):
    """The stops Tab (or Shift+Tab) visits from `start` (a sidebar item, its name unique) until
    focus comes back to it."""
    stops = []
    for _ in range(limit):
        at = press(direction)
        if at is None or same(at, start) or (sidebar_item(at) and describe(at) == describe(start)):
            return stops, at is not None
        stops.append(at)
    return stops, False


def controls_of(window):
    out = []
    for n in walk(window):
        try:
            role = n.getRoleName()
            st = n.getState()
        except Exception:
            continue
        if role in CONTROLS and st.contains(pyatspi.STATE_SHOWING) and not st.contains(pyatspi.STATE_DEFUNCT) and (
                actions(n) or role in ("slider", "entry")):
            out.append(n)
    return out


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=20).stdout.decode()


owners = []


def set_clipboard(text):
    # xclip in the foreground owns the selection until another program takes it, or the end.
    owner = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    owner.stdin.write(text.encode())
    owner.stdin.close()
    owners.append(owner)
    eventually(lambda: clipboard() == text, 10)


# One rule whose menu offers the title filter: the sheet that holds the settings' text field.
with open(os.path.join(DATA, "config.toml"), "w") as f:
    f.write('version = 1\n\n[[rules]]\nbundle_id = "com.apple.systempreferences"\naction = "float"\n')

env = dict(os.environ, VELLORAN_APPLICATION_SUPPORT=DATA, HOME=DATA)
# The display's own desktop, so the program's clipboard is the display's CLIPBOARD.
agent = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL,
                         stderr=open(os.path.join(DATA, "agent.stderr"), "w"))
try:
    if not eventually(lambda: os.path.exists(os.path.join(DATA, "control.sock")), 60):
        sys.exit("FAIL: the agent made no control socket")
    command("open-settings")
    app = eventually(lambda: next((a for a in pyatspi.Registry.getDesktop(0) if a and a.name == "Velloran"), None), 60)
    if not check(app is not None, 'the desktop lists the application "Velloran"'):
        sys.exit(1)
    window = eventually(lambda: next((w for w in app if w.getRoleName() == "frame" and w.name == "Velloran"), None))
    if not check(window is not None, "the settings window is a frame of the application"):
        sys.exit(1)
    eventually(lambda: window.childCount > 0)
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    subprocess.run(["xdotool", "search", "--name", "^Velloran$", "windowfocus", "--sync"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)

    # Into the window: the first Tab lands in the sidebar.
    first = None
    for _ in range(40):
        first = press("Tab")
        if sidebar_item(first):
            break
    check(sidebar_item(first), f"Tab reaches the sidebar: {describe(first)}")

    started = time.perf_counter()
    presses = 0
    for index, pane in enumerate(PANES):
        # The pane's sidebar item by the arrows, picked with Return.
        at = focus[-1]
        for _ in range(len(PANES) * 2):
            if not sidebar_item(at):
                break
            if at.name == pane:
                break
            at = press("Up" if PANES.index(at.name) > index else "Down")
        if not check(sidebar_item(at) and at.name == pane, f"the arrows reach the sidebar's {pane!r}"):
            continue
        press("Return", moves=False)
        heading = eventually(lambda: next((n for n in walk(window) if n.getRoleName() == "heading" and n.name == pane),
                                          None))
        check(heading is not None, f"Return on {pane!r} shows its pane")
        item = at

        forward, closed = ring("Tab", item)
        presses += len(forward) + 1
        names = [describe(n) for n in forward]
        check(closed and forward, f"{pane}: Tab goes round {len(forward)} stops and back to the sidebar: {names}")
        backward, closed_back = ring("ISO_Left_Tab", item)
        presses += len(backward) + 1
        check(closed_back and [describe(n) for n in backward] == names[::-1],
              f"{pane}: Shift+Tab visits the same stops the other way")

        # Every control that acts is a stop, or a member of a group that is one.
        def reached(control):
            # A stop, or a control nested in one of the same name (a single control may still
            # show as two nested objects), or a member of a radio group one of whose members is.
            try:
                for s in forward + [item]:
                    if same(control, s):
                        return True
                    if describe(s) == describe(control) and (same(control.parent, s) or same(s.parent, control)):
                        return True
                    if control.getRoleName() == "radio button" and same(control.parent, s.parent):
                        return True
            except Exception:
                return False
            return False

        # The sidebar's items are one stop, walked with the arrows above.
        missing = [describe(c) for c in controls_of(window) if not sidebar_item(c) and not reached(c)]
        check(not missing, f"{pane}: every control is a Tab stop {missing}")

        if pane == "General":
            # Space flips a switch and flips it back.
            switch = next((s for s in forward if s.getRoleName() == "toggle button"), None)
            if check(switch is not None, "the General pane has a switch among its stops"):
                while not same(focus[-1], switch):
                    press("Tab")
                was = switch.getState().contains(pyatspi.STATE_CHECKED)
                press("space", moves=False)
                check(eventually(lambda: switch.getState().contains(pyatspi.STATE_CHECKED) != was),
                      f"Space flips {describe(switch)}")
                press("space", moves=False)
                check(eventually(lambda: switch.getState().contains(pyatspi.STATE_CHECKED) == was),
                      "and Space again flips it back")
                while not same(focus[-1], item):
                    press("ISO_Left_Tab")

        if pane == "Rules":
            # The rule's menu by the menu key, its title filter by the arrows and Return.
            rule = next((s for s in forward if "showmenu" in actions(s)), None)
            if check(rule is not None, f"a rule is a stop and offers its menu: {describe(rule)}"):
                while not same(focus[-1], rule):
                    press("Tab")
                press("Menu", moves=False)
                entry = None
                if check(eventually(lambda: any(n.getRoleName() == "menu item" or n.name == "Title contains…"
                                                for n in walk(window)), 10), "the menu key opens the rule's menu"):
                    # The open menu holds the focus at its root; Tab goes into its items.
                    for _ in range(6):
                        at = press("Tab")
                        if at is not None and at.name == "Title contains…":
                            break
                    check(at is not None and at.name == "Title contains…", "Tab reaches the menu's \"Title contains…\"")
                    press("Return", moves=False)
                    entry = eventually(lambda: next((n for n in walk(window) if n.getRoleName() == "entry"), None))
                if check(entry is not None, "Return on \"Title contains…\" opens the sheet with its text field"):
                    if not entry.getState().contains(pyatspi.STATE_FOCUSED):
                        for _ in range(10):
                            if same(press("Tab"), entry):
                                break
                    check(entry.getState().contains(pyatspi.STATE_FOCUSED), "the text field takes focus")
                    key("type", "--delay", "20", "Terminal")
                    check(eventually(lambda: entry.queryText().getText(0, -1) == "Terminal"), "typed text goes in")
                    press("ctrl+a", "ctrl+c", moves=False)
                    check(eventually(lambda: clipboard() == "Terminal", 10),
                          f"Ctrl+A, Ctrl+C put it on the display's clipboard: {clipboard()!r}")
                    press("ctrl+x", moves=False)
                    check(eventually(lambda: entry.queryText().getText(0, -1) == ""), "Ctrl+X cuts it")
                    set_clipboard("Safari window")
                    press("ctrl+v", moves=False)
                    check(eventually(lambda: entry.queryText().getText(0, -1) == "Safari window", 10),
                          f"Ctrl+V pastes xclip's text: {entry.queryText().getText(0, -1)!r}")
                    press("super+a", "BackSpace", moves=False)
                    check(eventually(lambda: entry.queryText().getText(0, -1) == "Safari windo", 10),
                          "Super+A selects nothing (Backspace takes one letter)")
                    press("Escape", moves=False)
                    eventually(lambda: not any(n.getRoleName() == "entry" for n in walk(window)), 10)
                # Back to the sidebar for the next pane.
                for _ in range(60):
                    if sidebar_item(focus[-1]):
                        break
                    press("ISO_Left_Tab")
    took = time.perf_counter() - started
    print(f"figure: {presses} Tab presses over {len(PANES)} panes, {took / max(presses, 1) * 1000:.0f} ms a press",
          flush=True)
finally:
    for owner in owners:
        owner.terminate()
    agent.terminate()
    try:
        agent.wait(30)
    except subprocess.TimeoutExpired:
        agent.kill()

sys.exit(1 if failures else 0)
