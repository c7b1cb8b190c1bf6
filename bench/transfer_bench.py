#!/usr/bin/env python3
"""Transfer benchmark: the HTTP transfer as users meet it, with its window up, beside a plain loop.

Against a stock nginx on 127.0.0.1 (tests/e2e/httpserve.py) serving a setup of about 256 MB
(the stub and a stored container around the test engine and a file of random data), in ROUNDS
interleaved rounds (default 5), medians (min-max):
  - web installer: a web installer made by the builder for that setup is started under Wine; the
    time from its start until the setup engine writes its record, minus the same for the setup
    started from disk in the same round, is the download (both unpack the same container and
    start the same engine); the body alone is timed too (from its temporary file's appearance to
    the complete file). Meanwhile ulvwinmsg sends the installer's window WM_NULL every 5 ms from
    another process and times the answers, during the body and from the window's appearance on;
  - the agent's update download: an installed agent (the builder's, with the same stub) is told
    to check (command 31) while its INFO file publishes the same setup as an update with a notice
    before the download ("RequestConfirmationBeforeDownload"), so that its window with the progress
    bars is up while the update arrives, as in an automatic update; the body is timed from its
    temporary file's appearance beside the agent to the complete file, and the agent's window is
    pinged meanwhile;
  - ulvhttp get --window --latency: the same transfer routine (HTTP_DownloadFile_Incremental)
    on its own with a visible window (which has no progress bar) that a second thread pings
    every 5 ms; its elapsed_ms covers the transfer only;
  - ulvhttp plain: a plain 8 KiB InternetReadFile loop, same toolchain, same Wine: the yardstick;
  - native curl (wall time, its start-up included).
The speeds come from rounds in which nothing else runs; the windows' answers from rounds of their
own (up to 3): the web installer's window, pinged from another process every 5 ms, beside an idle
window of another program under the same Wine (the trace viewer, which does nothing meanwhile)
pinged the same way at the same time, so that a pause both show is Wine's own (its server, the
machine), not the transfer's; the agent's window; ulvhttp's window.
Then, once each, from the fault server (tests/e2e/httpserve.py, kind "ranged"):
  - the window's answers while the server stalls for 3 s half-way through the body;
  - peak memory of ulvhttp get for the big file and for a 32 MB one (flat);
  - a 200 MB download cut off at 190 MB: it must finish by fetching only the rest.
Usage: [ROUNDS=n] bench/transfer_bench.py [--size-mb N] [--resume-mb N]"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from download_bench import MB, check_copy, make_file, report, spread, ulvhttp  # noqa: E402
from httpserve import CertificateAuthority, FaultServer, Nginx  # noqa: E402
from ulvtest import BUILDER, STUB, TOOLS, TRACEVIEW, WINE_RUN, WINMSG, wine_temp_dir, windows_path  # noqa: E402

WORK = os.path.join(ROOT, "build", "bench-transfer")
ENGINE = os.path.join(TOOLS, "ulvtestengine.exe")
BOXDRIVE = os.path.join(TOOLS, "ulvboxdrive.exe")
WM_AGENTMSG = 1125
ULVHTTP = os.path.join(TOOLS, "ulvhttp.exe")
SETUP_NAME = "RealSetup.exe"


def build(*args):
    subprocess.run([BUILDER, "--stub", STUB, *args], check=True, capture_output=True)


def make_agent(web_root, web_url, setup):
    """An installed agent whose server folder holds `setup` as its update; returns the agent."""
    folder = os.path.join(WORK, "agent")
    os.makedirs(folder)
    agent = os.path.join(folder, "BenchAgent.exe")
    build("--out", agent, "--agent", "--update-url", web_url + "/agent", "--info-file", "Prog.info",
          "--agent-exe", "BenchAgent.exe", "--update-token", "BENCH-U", "--agent-log-file")
    os.makedirs(os.path.join(web_root, "agent"))
    os.link(setup, os.path.join(web_root, "agent", "Upd.exe"))
    return agent


def agent_round(agent, web_root, web_url, record, size, stamp, ping=False):
    """One update download of the agent with its window up; returns the body's seconds and the
    pinger's figures."""
    folder = os.path.dirname(agent)
    with open(os.path.join(folder, "Prog.original"), "w", newline="\r\n") as f:
        f.write("[OriginalSetup]\nVersionOriginal=1\nProbeSecondsInterval=-1\n[AutoUpdate]\ns11=Update\n")
    with open(os.path.join(web_root, "agent", "Prog.info"), "w", newline="\r\n") as f:
        f.write("[NewSetup]\nVersionNew=2\nStamp=%d\nDownloadURL_UPDATE=%s/agent\nNameOfUpdateFile=Upd.exe\n"
                "SizeOfUpdateFile=%d\nRequestConfirmationBeforeDownload=1\n"
                "RequestConfirmationBeforeDownloadForce=1\nShutDownMethod=Don't Shut Down\n" % (stamp, web_url, size))
    remove(record)
    # No pipes: the copy the agent starts would hold them open.
    subprocess.run([WINE_RUN, agent], cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600)
    copy_class = ".AutoUpdate.X_BenchAgent"
    subprocess.run([WINE_RUN, WINMSG, "find", copy_class, "60000"], capture_output=True, timeout=600, check=True)
    # Check now (command 31); the notice before the download follows: one button, as an automatic
    # update shows it. A command that reached the copy before its first tick is asked again.
    for _ in range(5):
        subprocess.run([WINE_RUN, WINMSG, "send", copy_class, str(WM_AGENTMSG), "31", "1"], capture_output=True,
                       timeout=600, check=True)
        if subprocess.run([WINE_RUN, BOXDRIVE, "info", "20000"], capture_output=True, timeout=600).returncode == 0:
            break
    else:
        raise RuntimeError("the agent showed no notice before its update")
    stop, begun = os.path.join(WORK, "agent.stop"), os.path.join(WORK, "agent.from")
    remove(stop)
    remove(begun)
    pinger = subprocess.Popen([WINE_RUN, WINMSG, "ping", copy_class, "600000", windows_path(stop),
                               windows_path(begun)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL) if ping else None
    subprocess.run([WINE_RUN, BOXDRIVE, "click", "0"], capture_output=True, timeout=600, check=True)
    start = time.monotonic()
    started = complete = None
    target = os.path.join(folder, "Upd.exe")
    while time.monotonic() - start < 1800 and complete is None:
        if started is None and any(n.startswith("Upd.exe.") for n in os.listdir(folder)):
            open(begun, "w").close()
            started = time.monotonic()
        if started is not None and os.path.exists(target) and os.path.getsize(target) >= size:
            complete = time.monotonic()
        time.sleep(0.01)
    open(stop, "w").close()
    figures = report(pinger.communicate(timeout=120)[0].decode("latin-1")) if pinger else {}
    if complete is None:
        raise RuntimeError("the agent did not download its update")
    # The update runs (the engine writes its record); then the agent goes, its restart included.
    deadline = time.monotonic() + 600
    while not os.path.exists(record) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(2)
    for image in ("BenchAgent.exe", "X_BenchAgent.exe", "Engine.exe"):
        subprocess.run([WINE_RUN, "taskkill", "/f", "/im", image], capture_output=True, timeout=120)
    remove(target)
    return complete - started, figures


def make_setups(web_root, web_url, record, size):
    """The real setup (published in `web_root`, at `web_url`) and its web installer; returns their
    paths."""
    payload = os.path.join(WORK, "payload")
    os.makedirs(payload)
    shutil.copy(ENGINE, os.path.join(payload, "Engine.exe"))
    with open(os.path.join(payload, "TestEngine.ini"), "w", newline="\r\n") as f:
        f.write("[Engine]\nRecord=%s\nExitCode=0\nDeleteAtom=1\n" % windows_path(record))
    make_file(os.path.join(payload, "data.bin"), size)
    setup = os.path.join(web_root, SETUP_NAME)
    # Stored, not deflated: unpacking, the same on both paths, stays cheap beside the download.
    build("--out", setup, "--store", "--files", payload, "--main", "Engine.exe",
          "--download-url", "http://unused", "--download-token", "BENCH-1", "--update-token", "BENCH-U")
    shutil.rmtree(payload)
    web = os.path.join(WORK, "web", "WebSetup.exe")
    os.makedirs(os.path.dirname(web))
    build("--out", web, "--internet-setup", "--download-url", web_url, "--download-setup", setup)
    return setup, web


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def until_engine_starts(exe, record, downloaded=None, size=0, ping=False):
    """Starts `exe` under Wine; returns the seconds until `record` appears and, when `downloaded`
    names the file the web installer downloads (of `size` bytes; it appears when complete), the
    seconds until its body began and until it was complete, and the pinger's figures (its
    "from_" ones cover the transfer, from the first byte on disk to the complete file)."""
    remove(record)
    stop, begun = os.path.join(WORK, "ping.stop"), os.path.join(WORK, "ping.from")
    remove(stop)
    remove(begun)
    folder, name = os.path.split(downloaded or "")
    pinger = None
    start = time.monotonic()
    proc = subprocess.Popen([WINE_RUN, exe], cwd=os.path.dirname(exe), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    idle = None
    if downloaded and ping:
        # The launcher's window class is its own path.
        pinger = subprocess.Popen([WINE_RUN, WINMSG, "ping", windows_path(exe), "600000", windows_path(stop),
                                   windows_path(begun)],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        idle = subprocess.Popen([WINE_RUN, WINMSG, "ping", ".UDebug.", "600000", windows_path(stop),
                                 windows_path(begun)],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    elapsed = complete = started = None
    while time.monotonic() - start < 1800:
        # The body goes into a temporary file beside the target ("NAME.*"), renamed when complete.
        if downloaded and started is None and any(n.startswith(name + ".") for n in os.listdir(folder)):
            open(begun, "w").close()
            started = time.monotonic() - start
        if downloaded and not os.path.exists(stop) and os.path.exists(downloaded) \
                and os.path.getsize(downloaded) >= size:
            open(stop, "w").close()
            complete = time.monotonic() - start
        if os.path.exists(record):
            elapsed = time.monotonic() - start
            break
        if proc.poll() is not None:
            break
        time.sleep(0.01)
    open(stop, "w").close()
    rc = proc.wait(timeout=600)
    ping = None
    if pinger:
        text = pinger.communicate(timeout=120)[0].decode("latin-1")
        ping = report(text)
        ping["slow"] = [line.split("=", 1)[1] for line in text.replace("\r", "").split("\n")
                        if line.startswith("slow=")]
        idle_values = report(idle.communicate(timeout=120)[0].decode("latin-1"))
        ping["idle_max"] = float(idle_values.get("from_latency_max_ms", "nan"))
    if elapsed is None:
        raise RuntimeError("%s ended (exit %d) without starting the engine" % (exe, rc))
    if pinger and "latency_max_ms" not in ping:
        raise RuntimeError("the pinger found no window of class %s" % windows_path(exe))
    return elapsed, (started, complete), ping


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--size-mb", type=int, default=256, help="size of the setup's data file")
    parser.add_argument("--small-mb", type=int, default=32, help="file size of the extra memory run")
    parser.add_argument("--resume-mb", type=int, default=200, help="size of the cut-off download (cut 10 MB "
                        "before its end)")
    parser.add_argument("--stall-seconds", type=float, default=3.0)
    args = parser.parse_args()
    rounds = int(os.environ.get("ROUNDS", "5"))
    if rounds < 1:
        parser.error("ROUNDS must be at least 1")
    for path in (ULVHTTP, WINMSG, ENGINE, STUB, BUILDER):
        if not os.path.isfile(path):
            sys.exit("transfer_bench: %s is not built (scripts/build.sh)" % path)
    if not shutil.which("curl"):
        sys.exit("transfer_bench: curl is missing (scripts/install-deps.sh)")

    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    subprocess.run([WINE_RUN, "--prepare"], check=True)
    viewer = subprocess.Popen([WINE_RUN, TRACEVIEW], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    time.sleep(2)
    record = os.path.join(WORK, "record.txt")
    downloaded = os.path.join(wine_temp_dir(), SETUP_NAME)
    target = os.path.join(WORK, "download.bin")
    fault = FaultServer().start()
    try:
        # Only the plain HTTP port is used: the HTTPS ones need not be trusted.
        with Nginx(os.path.join(WORK, "nginx"), authority=CertificateAuthority(os.path.join(WORK, "ca"))) as web:
            setup, installer = make_setups(web.root, web.http_url.rstrip("/"), record, args.size_mb * MB)
            size = os.path.getsize(setup)
            url = web.http_url + SETUP_NAME
            agent = make_agent(web.root, web.http_url.rstrip("/"), setup)
            print("== %s: %d bytes (%.0f MB), %d rounds" % (url, size, size / MB, rounds), flush=True)

            clients = ("web", "agent", "get", "plain", "curl")
            speed = {c: [] for c in clients}
            disk_s, web_s, complete_s, transfer_speed = [], [], [], []
            web_lat_all = []
            web_lat, get_lat, get_median, idle_lat, agent_lat = [], [], [], [], []
            get_peak = 0
            # The clients take turns in every round, so that a slow spell of the machine falls on
            # all of them alike.
            # Speed: nothing else runs, as for a user (a pinger every 5 ms costs a Wine client a
            # round trip through the Wine server each, which two cores feel).
            for round_no in range(1, rounds + 1):
                remove(downloaded)
                on_disk, _, _ = until_engine_starts(setup, record)
                total, (started, complete), _ = until_engine_starts(installer, record, downloaded, size)
                complete_s.append(complete)
                transfer_speed.append(size / MB / max(0.001, complete - started))
                disk_s.append(on_disk)
                web_s.append(total)
                speed["web"].append(size / MB / max(0.001, total - on_disk))
                line = ["web installer %.1f MB/s (%.1f s - %.1f s from disk; body %.2f-%.2f s, %.1f MB/s)"
                        % (speed["web"][-1], total, on_disk, started, complete, transfer_speed[-1])]
                seconds, _ = agent_round(agent, web.root, web.http_url.rstrip("/"), record, size, 100 + round_no)
                speed["agent"].append(size / MB / max(0.001, seconds))
                line.append("agent %.1f MB/s" % speed["agent"][-1])
                for client in ("get", "plain"):
                    remove(target)
                    values = ulvhttp(client, url, target, *(["--window"] if client == "get" else []))
                    check_copy(setup, target, full=round_no == 1)
                    speed[client].append(size / MB / (max(1.0, float(values["elapsed_ms"])) / 1000))
                    if client == "get":
                        get_peak = max(get_peak, int(values["peak_private_bytes"]))
                    line.append("%s %.1f MB/s" % (client, speed[client][-1]))
                remove(target)
                start = time.monotonic()
                subprocess.run(["curl", "-sSf", "-o", target, url], check=True)
                speed["curl"].append(size / MB / (time.monotonic() - start))
                check_copy(setup, target, full=False)
                line.append("curl %.1f MB/s" % speed["curl"][-1])
                print("round %d: %s" % (round_no, ", ".join(line)), flush=True)
            # The window's answers, in rounds of their own.
            for round_no in range(1, min(rounds, 3) + 1):
                remove(downloaded)
                _, _, ping = until_engine_starts(installer, record, downloaded, size, ping=True)
                web_lat.append(float(ping["from_latency_max_ms"]))
                web_lat_all.append(float(ping["latency_max_ms"]))
                idle_lat.append(ping["idle_max"])
                line = ["web installer: during the body max %.1f ms, median %.2f ms of %s pings (from the window's "
                        "appearance max %.1f ms), answers over 50 ms at ms:ms %s; an idle window meanwhile max %.1f ms"
                        % (web_lat[-1], float(ping["from_latency_median_ms"]), ping["from_latency_samples"],
                           web_lat_all[-1], " ".join(ping["slow"]) or "none", idle_lat[-1])]
                _, agent_ping = agent_round(agent, web.root, web.http_url.rstrip("/"), record, size,
                                            200 + round_no, ping=True)
                agent_lat.append(float(agent_ping.get("from_latency_max_ms", "nan")))
                line.append("agent: max %.1f ms, median %s ms" % (agent_lat[-1],
                                                                  agent_ping.get("from_latency_median_ms")))
                remove(target)
                values = ulvhttp("get", url, target, "--window", "--latency")
                get_lat.append(float(values["latency_max_ms"]))
                get_median.append(float(values["latency_median_ms"]))
                line.append("get: max %.1f ms" % get_lat[-1])
                print("window round %d: %s" % (round_no, "; ".join(line)), flush=True)
            remove(target)

            small = os.path.join(web.root, "small.bin")
            make_file(small, args.small_mb * MB)
            values = ulvhttp("get", web.http_url + "small.bin", target, "--window", "--latency")
            check_copy(small, target, full=True)
            small_peak = int(values["peak_private_bytes"])
            remove(target)

            # The stall: the server holds the body half-way for a while; the window must not notice.
            with open(setup, "rb") as f:
                fault.files["stall.bin"] = f.read()
            fault.reset_ranged()
            fault.stall_at = size // 2
            fault.stall_seconds = args.stall_seconds
            stall = ulvhttp("get", fault.url + "ranged/stall.bin", target, "--window", "--latency")
            check_copy(setup, target, full=True)
            del fault.files["stall.bin"]
            remove(target)

            # The break: the first answer ends 10 MB before the end of the file.
            resume_size = args.resume_mb * MB
            cut_at = resume_size - 10 * MB
            resume_source = os.path.join(WORK, "resume.bin")
            make_file(resume_source, resume_size)
            with open(resume_source, "rb") as f:
                fault.files["resume.bin"] = f.read()
            fault.reset_ranged()
            fault.cut_at, fault.cuts = cut_at, 1
            resumed = ulvhttp("get", fault.url + "ranged/resume.bin", target)
            check_copy(resume_source, target, full=True)
            sent = fault.bytes_sent
            del fault.files["resume.bin"]
            remove(target)
            remove(resume_source)
    finally:
        viewer.kill()
        subprocess.run([WINE_RUN, "taskkill", "/f", "/im", "ulvtraceview.exe"], capture_output=True, timeout=120)
        fault.stop()
        for path in (downloaded, target):
            remove(path)
        shutil.rmtree(WORK, ignore_errors=True)

    plain = statistics.median(speed["plain"])
    print()
    print("MB/s, median (min-max) over %d rounds, %.0f MB:" % (rounds, size / MB))
    names = {"web": "web installer (window up)", "agent": "agent's update (window up)", "get": "ulvhttp get --window", "plain": "plain 8 KiB loop",
             "curl": "curl"}
    for client in clients:
        ratio = "" if client in ("plain", "curl") else \
            "  ratio to the plain loop %.2f (target >= 0.9)" % (statistics.median(speed[client]) / plain)
        print("  %-26s %s%s" % (names[client], spread(speed[client]), ratio))
    print("  web installer: launch to engine %s s, from disk %s s; launch to the complete file %s s;"
          % (spread(web_s, "%.2f"), spread(disk_s, "%.2f"), spread(complete_s, "%.2f")))
    print("    its body alone (first byte on disk to the complete file): %s MB/s" % spread(transfer_speed))
    print("window's worst answer during the transfer (target <= 50 ms), per round (%d rounds of their own):"
          % len(web_lat))
    print("  web installer, WM_NULL from another process every 5 ms: %s ms during the body; "
          "%s ms from the window's appearance on" % (spread(web_lat), spread(web_lat_all)))
    print("  agent's update download, WM_NULL from another process every 5 ms: %s ms" % spread(agent_lat))
    print("  an idle window of another program under the same Wine, pinged alike meanwhile: %s ms"
          % spread(idle_lat))
    print("  ulvhttp get, a message from a second thread every 5 ms: %s ms (median per round %s ms)"
          % (spread(get_lat), spread(get_median, "%.2f")))
    print("  during a %.0f s stall of the server half-way: max %.1f ms, median %.2f ms, %s samples, %.1f s in all"
          % (args.stall_seconds, float(stall["latency_max_ms"]), float(stall["latency_median_ms"]),
             stall["latency_samples"], float(stall["elapsed_ms"]) / 1000))
    print("peak private memory of ulvhttp get: %.1f MB (%.0f MB file), %.1f MB (%d MB file)  (target: flat)"
          % (get_peak / MB, size / MB, small_peak / MB, args.small_mb))
    print("resume: %d MB file cut at %d MB: server sent %d bytes in all, %d after the break (the rest is %d); "
          "requests=%s resumed_from=%s  (target: only the rest)"
          % (args.resume_mb, cut_at // MB, sent, sent - cut_at, resume_size - cut_at, resumed["requests"],
             resumed["resumed_from"]))


if __name__ == "__main__":
    main()
