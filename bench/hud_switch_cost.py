#!/usr/bin/env python3
"""The agent's CPU and memory per workspace switch over real windows, HUD on or off.

    bench/hud_switch_cost.py AGENT [--hud on|off] [--switches N] [--gap S] [--display N]
                                   [--rss-at N] [--perf FILE]

Starts an Xvfb on the display given (2560 x 1440), 10 `xterm -class WsOne` and 10 `xterm -class
WsTwo` (a rule routes WsTwo to workspace 2) and the agent with VELLORAN_TRACE set; presses
alt+2 / alt+1 through XTEST N times, each after the one before it completed and `gap` seconds
went by (the HUD shows for 1.15 s and fades over 0.17 s, so a gap of 2 s holds its whole
showing). Prints the agent's CPU per switch (utime + stime of every thread, from /proc), the
same less the agent's CPU at rest measured before over as long, each thread's share (from its
schedstat: the software rasterizer's threads and its queue, named after the thread that opened
the device, apart from the main thread and the worker), RSS after `rss-at` switches
and at the end, and the GPU libraries the process mapped. With --perf it records the switches
with `perf record -g` into FILE. With --memory it also prints where the resident pages at the
end lie: the heap and each thread's malloc arena, the other anonymous pages, shared segments,
and each mapped file.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
parser.add_argument("agent")
parser.add_argument("--hud", choices=("on", "off"), default="on")
parser.add_argument("--switches", type=int, default=20)
parser.add_argument("--gap", type=float, default=2.0, help="seconds after each switch completed")
parser.add_argument("--display", default="153")
parser.add_argument("--rss-at", type=int, default=40)
parser.add_argument("--perf")
parser.add_argument("--memory", action="store_true", help="resident pages at the end, by mapping")
args = parser.parse_args()
for tool in ("Xvfb", "xterm", "xdotool"):
    if shutil.which(tool) is None:
        sys.exit(f"{tool} is missing: tools/setup-deps installs it")
TICKS = os.sysconf("SC_CLK_TCK")
folder = tempfile.mkdtemp(prefix="velloran-hud-cost-")
trace = os.path.join(folder, "trace.txt")
children = []


def start(argv, env=None):
    p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    children.append(p)
    return p


def cpu_s(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def rss_mb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS"):
            return int(line.split()[1]) / 1024
    return float("nan")


def resident_by_mapping(pid):
    """KB resident at the end, summed by what is mapped: a file, the heap, a malloc arena (a
    thread's heap is one 64 MB-aligned reservation), other anonymous pages, shared segments."""
    out = {}
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if "-" in head[0] and len(head) >= 5 and ":" in head[3]:
                start = int(head[0].split("-")[0], 16)
                path = " ".join(head[5:]) if len(head) > 5 else ""
                if path.startswith("/SYSV"):
                    name = "shared segments"
                elif path == "[heap]":
                    name = "heap"
                elif not path:
                    name = "arena" if start % (64 << 20) == 0 else "anonymous"
                else:
                    name = path
            elif head[0] == "Rss:" and name is not None:
                out[name] = out.get(name, 0) + int(head[1])
    return out


def lines():
    try:
        with open(trace) as f:
            return f.read().splitlines()
    except OSError:
        return []


def wait_for(condition, bound):
    until = time.monotonic() + bound
    while time.monotonic() < until:
        if condition():
            return True
        time.sleep(0.005)
    return condition()


try:
    start(["Xvfb", ":" + args.display, "-screen", "0", "2560x1440x24", "-nolisten", "tcp"])
    env = dict(os.environ, DISPLAY=":" + args.display)
    if not wait_for(lambda: os.path.exists("/tmp/.X11-unix/X" + args.display), 10):
        sys.exit("Xvfb did not start")
    with open(os.path.join(folder, "config.toml"), "w") as f:
        f.write("version = 1\n\n[settings]\nhud = %s\n\n" % ("true" if args.hud == "on" else "false"))
        f.write('[[rules]]\nbundle_id = "WsTwo"\naction = "route"\nworkspace = 2\n')
    for klass in ("WsOne", "WsTwo"):
        for _ in range(10):
            start(["xterm", "-class", klass], env)
    time.sleep(1.5)  # the clients map their windows
    agent = start([args.agent], dict(env, VELLORAN_APPLICATION_SUPPORT=folder, VELLORAN_TRACE=trace,
                                     VELLORAN_DISABLE_UPDATES="1"))
    if not wait_for(lambda: os.path.exists(os.path.join(folder, "control.sock")), 30):
        sys.exit("the agent did not start")
    time.sleep(3.0)  # the first tiling settles
    pid = agent.pid
    print(f"RSS at start {rss_mb(pid):.1f} MB")
    for key in ("alt+2", "alt+1"):  # what the first showing builds is not counted
        subprocess.run(["xdotool", "key", key], env=env, check=False)
        time.sleep(args.gap)
    rest = max(args.gap * args.switches / 4, 5.0)
    c0, t0 = cpu_s(pid), time.monotonic()
    time.sleep(rest)
    rest_rate = (cpu_s(pid) - c0) / (time.monotonic() - t0)
    perf = None
    if args.perf:
        perf = subprocess.Popen(["perf", "record", "-g", "-F", "999", "-p", str(pid), "-o", args.perf],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
    def threads():
        out = {}
        for t in os.listdir(f"/proc/{pid}/task"):
            try:
                ran = int(open(f"/proc/{pid}/task/{t}/schedstat").read().split()[0])
                out[t] = (open(f"/proc/{pid}/task/{t}/comm").read().strip(), ran)
            except OSError:
                pass  # the thread ended
        return out

    threads_before = threads()
    c0, t0 = cpu_s(pid), time.monotonic()
    completed, rss_at = 0, None
    for n in range(args.switches):
        before = len(lines())
        subprocess.run(["xdotool", "key", "alt+%d" % (2 if n % 2 == 0 else 1)], env=env, check=False)
        if wait_for(lambda: any(" switch: complete" in l for l in lines()[before:]), 10):
            completed += 1
        time.sleep(args.gap)
        if n + 1 == args.rss_at:
            rss_at = rss_mb(pid)
    elapsed, used = time.monotonic() - t0, cpu_s(pid) - c0
    threads_after = threads()
    if perf:
        perf.send_signal(signal.SIGINT)
        perf.wait()
    with open(f"/proc/{pid}/maps") as f:
        gpu = sorted({l.split()[-1] for l in f if any(s in l for s in ("vulkan", "LLVM", "lvp"))})
    print(f"HUD {args.hud}: {completed} of {args.switches} switches completed, {args.gap} s apart")
    print(f"CPU per switch {used / args.switches * 1000:.1f} ms; at rest {rest_rate * 1000:.2f} ms/s; "
          f"per switch less the rest {(used - rest_rate * elapsed) / args.switches * 1000:.1f} ms")
    shares = sorted(((ns - threads_before.get(t, ("", 0))[1], comm, t) for t, (comm, ns) in threads_after.items()),
                    reverse=True)
    for ns, comm, t in shares:
        if ns / 1e6 / args.switches >= 0.05:
            print(f"  thread {comm:16s} {t:>8s} {ns / 1e6 / args.switches:7.2f} ms a switch")
    if rss_at is not None:
        print(f"RSS after {args.rss_at} switches {rss_at:.1f} MB")
    print(f"RSS at the end {rss_mb(pid):.1f} MB, {len(os.listdir(f'/proc/{pid}/task'))} threads")
    print("GPU libraries mapped:", ", ".join(os.path.basename(g) for g in gpu) or "none")
    if args.memory:
        for name, kb in sorted(resident_by_mapping(pid).items(), key=lambda x: -x[1]):
            if kb >= 512:
                print(f"  resident {kb / 1024:6.1f} MB  {name}")
finally:
    for p in reversed(children):
        p.send_signal(signal.SIGTERM)
    for p in children:
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
    shutil.rmtree(folder, ignore_errors=True)
