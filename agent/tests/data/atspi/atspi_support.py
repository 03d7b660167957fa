"""What the accessibility-bus clients of the agent's tests share: checks that print and count,
waits for a condition while GLib's events are taken in, the agent's control socket, and walks
of the accessible tree."""
import os
import socket
import time

from gi.repository import GLib

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def eventually(pred, seconds=20.0, pause=0.05):
    end = time.time() + seconds
    while True:
        pump()
        try:
            got = pred()
        except Exception:  # an object gone between two questions: ask again
            got = None
        if got:
            return got
        if time.time() > end:
            return None
        time.sleep(pause)


def command(data, words):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(os.path.join(data, "control.sock"))
        s.sendall((words + "\n").encode())
        s.shutdown(socket.SHUT_WR)
        return b"".join(iter(lambda: s.recv(4096), b"")).decode()


def walk(node):
    out = [node]
    for child in node:
        if child is not None:
            out.extend(walk(child))
    return out


def actions(node):
    try:
        a = node.queryAction()
    except NotImplementedError:
        return []
    return [a.getName(i) for i in range(a.nActions)]
