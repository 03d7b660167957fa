#!/usr/bin/python3
"""The accessibility bench's client: run by atspi_bench inside a session bus of its own.

    atspi_bench_client.py PROGRAM DATA_FOLDER ROUNDS IDLE_SECONDS

Starts PROGRAM --simulate, opens the settings window and prints one line of figures:
nodes, the seconds of ROUNDS reads of every node (name, role, states, children), the
main thread's wakes and CPU ticks over IDLE_SECONDS with nobody asking, the seconds a
burst of 10,000 requests sent at once took to be answered, and the longest stretch the
agent's loop spent answering in one go during it (the accessibility log's figure: how late a
frame that fell due could start).
"""
import os
import signal
import socket
import subprocess
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

PROGRAM, DATA, ROUNDS, IDLE = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])


def eventually(pred, seconds=60.0):
    end = time.time() + seconds
    while time.time() < end:
        try:
            got = pred()
        except Exception:
            got = None
        if got:
            return got
        time.sleep(0.05)
    sys.exit("the agent did not come up")


def walk(node):
    out = [node]
    for child in node:
        if child is not None:
            out.extend(walk(child))
    return out


def main_thread(pid):
    with open(f"/proc/{pid}/task/{pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    wakes = int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        parts = f.read().rsplit(")", 1)[1].split()
    return wakes, int(parts[11]) + int(parts[12])


def longest_turns():
    """The accessibility log's longest answering turns so far, in microseconds (the agent's
    log holds its standard error)."""
    with open(os.path.join(DATA, "agent.log"), errors="replace") as f:
        return [int(line.rsplit(":", 1)[1].split()[0]) for line in f if "a11y longest answering turn:" in line]


env = dict(os.environ, VELLORAN_APPLICATION_SUPPORT=DATA, HOME=DATA, VEDA_A11Y_LOG="1")
agent = subprocess.Popen([PROGRAM, "--simulate"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    eventually(lambda: os.path.exists(os.path.join(DATA, "control.sock")))
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(os.path.join(DATA, "control.sock"))
        s.sendall(b"open-settings\n")
        s.shutdown(socket.SHUT_WR)
        s.recv(4096)
    app = eventually(lambda: next((a for a in pyatspi.Registry.getDesktop(0) if a and a.name == "Velloran"), None))
    window = eventually(lambda: next((w for w in app if w.name == "Velloran" and w.childCount), None))
    time.sleep(1)

    nodes = walk(window)
    started = time.perf_counter()
    for _ in range(ROUNDS):
        for n in walk(window):
            n.name, n.getRoleName(), n.getState(), n.childCount
    reads = time.perf_counter() - started

    # Nobody asks: the served windows should not wake.
    time.sleep(1)
    wakes, ticks = main_thread(agent.pid)
    time.sleep(IDLE)
    wakes2, ticks2 = main_thread(agent.pid)

    # 10,000 questions at once, straight on the accessibility bus, then every answer.
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    a11y_address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                     GLib.VariantType("(s)"), 0, 5000, None).unpack()[0]
    address = Gio.DBusConnection.new_for_address_sync(
        a11y_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    path = "/org/a11y/atspi/accessible/root"

    def name_of(bus_name, object_path):
        reply = address.call_sync(bus_name, object_path, "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")), None, 0, 5000, None)
        return reply.unpack()[0]

    children = address.call_sync("org.a11y.atspi.Registry", path, "org.a11y.atspi.Accessible", "GetChildren", None,
                                 None, 0, 5000, None).unpack()[0]
    bus = next(b for b, p in children if name_of(b, p) == "Velloran")
    pending = [10000]
    loop = GLib.MainLoop()

    def answered(conn, result):
        try:
            conn.call_finish(result)
        except GLib.Error:
            pass
        pending[0] -= 1
        if pending[0] == 0:
            loop.quit()

    before = longest_turns()
    started = time.perf_counter()
    for _ in range(10000):
        address.call(bus, path, "org.freedesktop.DBus.Properties", "Get",
                     GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")), None, 0, 60000, None, answered)
    loop.run()
    burst = time.perf_counter() - started
    # The log starts a new longest after the loop was quiet, as it was before the burst; the
    # last line logged during the burst is the burst's longest (without one, it was at most
    # the longest before).
    during = longest_turns()[len(before):]
    stall = during[-1] if during else max(before, default=0)
    print(f"figures nodes={len(nodes)} reads={reads:.6f} wakes={wakes2 - wakes} ticks={ticks2 - ticks} burst={burst:.6f}"
          f" stall={stall / 1e6:.6f}", flush=True)
finally:
    agent.send_signal(signal.SIGTERM)
    try:
        agent.wait(20)
    except subprocess.TimeoutExpired:
        agent.kill()
