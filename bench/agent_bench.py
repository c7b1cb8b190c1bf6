#!/usr/bin/env python3
"""Agent benchmark: what the transient agent copy costs while it waits, and whether anything
leaks per tick or per check.
  - idle: an agent whose checks are off ("ProbeSecondsInterval" -1) runs for IDLE_SECONDS
    (default 600); its CPU time, private memory and handle, GDI and USER object counts are read at
    the start and at the end (tools/wintest/ulvprocstat);
  - checks: an agent in test mode (registry of the prefix, a local folder) is asked for CHECKS
    (default 100) checks, one per tick (agent command 31), and measured the same way.
  - the idle copy's CPU read from the Linux side as well: a Wine process is a Linux process, so
    utime + stime of /proc/PID/stat give its real CPU time, where Wine answers GetProcessTimes for
    another process with zeros; the wineserver does part of every Wine process's work, so its CPU
    time over the same window is read too, against a baseline of the same prefix without the
    agent (its system processes alone).
Targets: idle CPU under 0.1% of one core; private memory under 8 MB; every count flat.
Usage: [IDLE_SECONDS=n] [CHECKS=n] bench/agent_bench.py [--seconds N] [--idle-only]
(after scripts/build.sh; --seconds overrides IDLE_SECONDS, e.g. 120 for a quick look;
ULV_BENCH_DISPLAY names an X display to use instead of a private one)"""
import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import functools
import time

print = functools.partial(print, flush=True)  # noqa: A001  (progress shows while it runs)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
# A prefix and display of its own: the bench writes the test-mode registry values, which would
# steer any other agent of a shared prefix.
os.environ.setdefault("ULV_WINEPREFIX", os.path.join(ROOT, "build", "bench-agent-prefix"))
os.environ.pop("DISPLAY", None)
if os.environ.get("ULV_BENCH_DISPLAY"):
    os.environ["DISPLAY"] = os.environ["ULV_BENCH_DISPLAY"]
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from ulvtest import BUILDER, STUB, WIN64, WINE_RUN, windows_path  # noqa: E402

TOOLS = os.path.join(WIN64, "tools", "wintest")
WORK = os.path.join(ROOT, "build", "bench-agent")
KEY = r"HKCU\Software\Dravocel\Ulvane\AutoUpdate"
CLASS = ".AutoUpdate.X_Agent"


def wine(*args, check=True):
    return subprocess.run([WINE_RUN, *args], capture_output=True, text=True, check=check).stdout


def stat(copy):
    out = wine(os.path.join(TOOLS, "ulvprocstat.exe"), windows_path(copy), check=False)
    return {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", out)}


def make_agent(folder, original):
    os.makedirs(folder, exist_ok=True)
    agent = os.path.join(folder, "Agent.exe")
    subprocess.run([BUILDER, "--stub", STUB, "--out", agent, "--agent", "--update-url", "http://127.0.0.1:1",
                    "--info-file", "Prog.info", "--agent-exe", "Agent.exe", "--update-token", "TOK", "--agent-log-file"],
                   check=True, capture_output=True)
    with open(os.path.join(folder, "Prog.original"), "w") as f:
        f.write(original)
    return agent


def start(agent):
    # Not through a pipe: the copy inherits the plain agent's output handles, and a pipe would
    # stay open for as long as the copy runs.
    subprocess.run([WINE_RUN, agent, "/DELAY=0"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    for _ in range(100):
        if subprocess.run([WINE_RUN, os.path.join(TOOLS, "ulvwinmsg.exe"), "find", CLASS, "0"],
                          capture_output=True).returncode == 0:
            return os.path.join(os.path.dirname(agent), "X_Agent.exe")
        time.sleep(0.2)
    raise RuntimeError("the agent's copy did not come up")


def stop():
    wine(os.path.join(TOOLS, "ulvwinmsg.exe"), "post", CLASS, "1123", "0", "0", check=False)
    wine(os.path.join(TOOLS, "ulvwinmsg.exe"), "gone", CLASS, "30000", check=False)


TICKS = os.sysconf("SC_CLK_TCK")


def prefix_processes():
    """{pid: (command, CPU seconds)} of the Linux processes of the bench's Wine prefix, the
    wineserver included: utime + stime of /proc/PID/stat, in clock ticks."""
    wanted = ("WINEPREFIX=" + os.environ["ULV_WINEPREFIX"]).encode()
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if wanted not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode("latin-1").strip()
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # gone meanwhile, or not ours to read
        found[int(pid)] = (command, (int(fields[11]) + int(fields[12])) / TICKS)  # utime, stime
    return found


def cpu_of(processes, test):
    return sum(cpu for command, cpu in processes.values() if test(command))


def is_wineserver(command):
    return os.path.basename(command.split(" ")[0]).startswith("wineserver")  # "wineserver64" too


def is_copy(command):
    return "X_Agent.exe" in command


def linux_cpu_window(seconds):
    """The copy's, the wineserver's and the prefix's other processes' CPU seconds over `seconds`."""
    first, t0 = prefix_processes(), time.monotonic()
    time.sleep(seconds)
    last, t1 = prefix_processes(), time.monotonic()
    # Only processes present at both ends count: one that came or went has no window of its own.
    both = {pid: last[pid] for pid in last if pid in first}
    base = {pid: first[pid] for pid in both}
    figures = {}
    for name, test in (("copy", is_copy), ("wineserver", is_wineserver),
                       ("others", lambda c: not is_copy(c) and not is_wineserver(c))):
        figures[name] = cpu_of(both, test) - cpu_of(base, test)
    return figures, t1 - t0


def report_linux(idle, baseline):
    figures, seconds = idle
    base, base_seconds = baseline
    share = figures["wineserver"] / seconds - base["wineserver"] / base_seconds  # per second
    others = figures["others"] / seconds - base["others"] / base_seconds
    copy = figures["copy"] / seconds
    print("idle copy, Linux side: %.0f s" % seconds)
    print("  copy's own process:   %.0f ms = %.4f%% of one core" % (1000 * figures["copy"], 100 * copy))
    print("  wineserver: %.0f ms over the window, %.0f ms in a %.0f s baseline without the copy"
          % (1000 * figures["wineserver"], 1000 * base["wineserver"], base_seconds))
    print("  wineserver's share for the copy: %.4f%% of one core" % (100 * max(share, 0.0)))
    print("  copy + its wineserver share: %.4f%% of one core (target < 0.1%%)" % (100 * (copy + max(share, 0.0))))
    print("  (the prefix's other processes: %.0f ms over the window, %.0f ms in the baseline: %+.4f%% of one core)"
          % (1000 * figures["others"], 1000 * base["others"], 100 * others))


def report(name, first, last, seconds):
    cpu = last["cpu_ms"] - first["cpu_ms"]
    print("%s: %.0f s, CPU %d ms = %.3f%% of one core (target < 0.1%%)" % (name, seconds, cpu, 100.0 * cpu / 1000 / seconds))
    print("  private memory %.1f MB at the end, peak %.1f MB (target < 8 MB)"
          % (last["private"] / 1048576, last["peak_private"] / 1048576))
    for key in ("handles", "gdi", "user"):
        print("  %-7s start %d, end %d%s" % (key, first[key], last[key], "" if first[key] == last[key] else "  (changed)"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=int, default=int(os.environ.get("IDLE_SECONDS", "600")),
                        help="how long the idle copy is measured (default 600)")
    parser.add_argument("--idle-only", action="store_true", help="leave out the checks in test mode")
    args = parser.parse_args()
    idle_seconds = args.seconds
    checks = int(os.environ.get("CHECKS", "100"))
    shutil.rmtree(WORK, ignore_errors=True)
    subprocess.run([WINE_RUN, "--prepare"], check=True)

    # Idle: checks off, the timer ticking once a second. First the prefix without the agent, its
    # system processes started and settled, as the baseline of the wineserver's own work. A Wine
    # prefix ends its system processes a few seconds after its last program: an idle listening
    # window (a message loop that waits) keeps it up through both windows alike.
    baseline_seconds = min(idle_seconds, 120)
    keeper = subprocess.Popen([WINE_RUN, os.path.join(TOOLS, "ulvwinmsg.exe"), "listen",
                               str(1000 * (baseline_seconds + idle_seconds + 120))],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(15)
    baseline = linux_cpu_window(baseline_seconds)
    agent = make_agent(os.path.join(WORK, "idle"), "[OriginalSetup]\nVersionOriginal=1\nProbeSecondsInterval=-1\n")
    copy = start(agent)
    time.sleep(10)  # past the start-up ticks
    first, t0 = stat(copy), time.monotonic()
    idle = linux_cpu_window(idle_seconds)
    last, t1 = stat(copy), time.monotonic()
    stop()
    report("idle copy", first, last, t1 - t0)
    report_linux(idle, baseline)
    keeper.kill()
    keeper.wait()
    if args.idle_only:
        return

    # Checks in test mode, against a folder that publishes nothing new.
    folder = os.path.join(WORK, "published")
    os.makedirs(folder)
    with open(os.path.join(folder, "Prog.info"), "w") as f:
        f.write("[NewSetup]\nVersionNew=1\nStamp=1\n")
    today = datetime.date.today().strftime("%d-%b-%Y").upper()
    for name, value in (("TestMode", "1"), ("TestModeDate", today), ("TestModeURL", windows_path(folder))):
        wine("reg", "add", KEY, "/v", name, "/t", "REG_SZ", "/d", value, "/f")
    try:
        agent = make_agent(os.path.join(WORK, "checks"), "[OriginalSetup]\nVersionOriginal=1\nProbeSecondsInterval=-1\n")
        copy = start(agent)
        time.sleep(10)
        wine(os.path.join(TOOLS, "ulvwinmsg.exe"), "post", CLASS, "1125", "31", "1")  # one check to warm up
        time.sleep(3)
        first, t0 = stat(copy), time.monotonic()
        for _ in range(checks):
            wine(os.path.join(TOOLS, "ulvwinmsg.exe"), "post", CLASS, "1125", "31", "1")
            time.sleep(1.1)
        time.sleep(3)
        last, t1 = stat(copy), time.monotonic()
        stop()
        with open(os.path.join(WORK, "checks", "X_Agent.log"), encoding="latin-1") as f:
            done = f.read().count("GetOkToPerformAU = ")
        report("%d checks in test mode (%d ran, warm-up included)" % (checks, done), first, last, t1 - t0)
    finally:
        wine("reg", "delete", KEY, "/f", check=False)


if __name__ == "__main__":
    main()
