#!/usr/bin/env python3
"""Delta update benchmark: what a patch saves the auto-update agent, in one run.

Setups: version 1 of a product of about 100 MB in 20 files (incompressible media beside text-like
libraries, bench/make_payload.py's mix, deflated by the builder as a publisher would), around the
test engine; version 2 replaces one 5 MB file and changes the engine (a new link time and 64 KB
more). The patch is the stock xdelta3's, made as the publishing manual says
("-e -S none -B <max(old size, 524288)>").

The agent: the real win64 stub under Wine, checking against a local nginx, ROUNDS rounds (default
3) of, in turn,
  - full:  the INFO file names no patch: the agent downloads the full setup of version 2;
  - delta: the INFO file names the patch for the base the agent kept (version 1): the agent
           downloads the patch, rebuilds the setup beside itself and verifies it;
both installing the setup afterwards. The agent's log is read from the Linux side every 2 ms, and
each line's time is when it appeared: the update's time runs from its first "Download START" (the
patch's or the setup's) to "Shut Down Process() - START", the step that follows once the setup is
downloaded or rebuilt and checked (digest and update token). Also printed: the same from
"PerformAutoUpdate() - START" (the delta road's digest of the base comes before its download),
the parts of each road, and the copy's peak memory over the update, sampled from the Linux side
(Wine reports private bytes only as a current value, and no peak of them).

The rebuilding alone: bench/vcdiff_bench.cpp (ApplyVcdiff, the agent's decoder) built as the
shipping 32-bit stub is (i686, -Os) and as the win64 test build, under Wine, on the setups above
and on a generated 1 GB pair (a 5 MB stretch and the first 64 KB changed); MB/s of target written,
the peak working set as the probe reads it, and the peak private bytes sampled from the Linux side.
The 1 GB files are deleted afterwards.

Targets (printed beside the figures, not asserted): patch at most 10% of the setup; the delta
road at most a quarter of the full download's time; rebuilding at least 100 MB/s under Wine with
a peak under 32 MB, at 100 MB and at 1 GB.
Usage: [ROUNDS=n] bench/delta_bench.py [--no-large] [--keep]   (after scripts/build.sh; Wine uses
DISPLAY when set, else a display of the prefix's own)"""
import argparse
import functools
import hashlib
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import threading
import time

print = functools.partial(print, flush=True)  # noqa: A001  (progress shows while it runs)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
WORK = os.path.join(ROOT, "build", "bench-delta")
# The e2e fixtures' folders (their servers, the agents' folders) go below the bench's own.
os.environ["ULV_E2E_DIR"] = os.path.join(WORK, "e2e")
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import make_payload  # noqa: E402
from agentfixture import servers  # noqa: E402
from updatefixture import UpdateTestCase  # noqa: E402
from ulvtest import BUILDER, ENGINE, STUB, WINE_RUN, windows_path  # noqa: E402

MB = 1048576
# Version 1's payload besides the engine and its settings: (name, MB, compressible). The 5 MB
# media file is the one version 2 replaces.
FILES = [("media%02d.bin" % i, size, False) for i, size in enumerate((12, 10, 9, 8, 8, 7, 6, 5, 5, 4, 4, 3))] + \
        [("lib%02d.dll" % i, size, True) for i, size in enumerate((12, 9, 7, 6, 5, 3))]
CHANGED = "media07.bin"


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(MB), b""):
            digest.update(block)
    return digest.hexdigest()


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def ms(seconds):
    return "%.0f ms" % (1000 * seconds)


def spread(values, fmt="%.0f"):
    if len(values) == 1:
        return fmt % values[0]
    return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(values), min(values), max(values))


# --- the setups and the patch ------------------------------------------------------------------

def write_data(path, size, compressible):
    with open(path, "wb") as f:
        left = size
        while left > 0:
            piece = min(left, 4 * MB)
            f.write(make_payload.chunk(piece) if compressible else os.urandom(piece))
            left -= piece


def changed_engine(source, target):
    """The engine of version 2: another link time in its file header, and 64 KB more at its end
    (an overlay, which the loader ignores)."""
    data = bytearray(open(source, "rb").read())
    header = struct.unpack_from("<I", data, 0x3C)[0]
    struct.pack_into("<I", data, header + 8, struct.unpack_from("<I", data, header + 8)[0] ^ 0x5A5A5A)
    with open(target, "wb") as f:
        f.write(data + os.urandom(65536))


def make_patch(old, new, patch):
    window = max(os.path.getsize(old), 524288)
    start = time.monotonic()
    subprocess.run(["xdelta3", "-e", "-f", "-S", "none", "-B", str(window), "-s", old, new, patch], check=True)
    return time.monotonic() - start


# --- the agent's runs --------------------------------------------------------------------------

class LogWatch(threading.Thread):
    """Tails the agent's log every 2 ms; `lines` holds (monotonic time of appearance, line)."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path, self.lines, self.done, self._rest, self._offset = path, [], False, b"", 0

    def run(self):
        while not self.done:
            self.poll()
            time.sleep(0.002)
        self.poll()

    def poll(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self._offset)
                data = f.read()
        except FileNotFoundError:
            return
        if not data:
            return
        now = time.monotonic()
        self._offset += len(data)
        parts = (self._rest + data).split(b"\n")
        self._rest = parts.pop()
        self.lines += [(now, part.decode("latin-1").rstrip("\r")) for part in parts]

    def stop(self):
        self.done = True
        self.join()

    def first(self, text, after=0.0, end=None):
        """Time of the first line containing `text` (ending with `end` when given) at or after `after`."""
        for moment, line in self.lines:
            if moment >= after and text in line and (end is None or line.endswith(end)):
                return moment
        raise RuntimeError("no log line with %r%s:\n%s" % (text, "" if end is None else " ... " + end,
                                                             "\n".join(line for _, line in self.lines)))


class MemoryWatch(threading.Thread):
    """Samples every 10 ms the Linux side of the Wine process whose command line holds `image`:
    the most of its anonymous resident memory (RssAnon, what Wine reports as private bytes, and
    only as a current value) and its peak resident set (VmHWM, Wine's peak working set)."""

    def __init__(self, image):
        super().__init__(daemon=True)
        self.image, self.done, self.pid = image.encode(), False, None
        self.peak_anon = self.peak_rss = 0

    def find(self):
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if self.image in f.read().split(b"\0")[0]:
                        return pid
            except OSError:
                continue
        return None

    def run(self):
        while not self.done:
            self.pid = self.pid or self.find()
            if self.pid:
                try:
                    with open("/proc/%s/status" % self.pid) as f:
                        values = dict(line.split(":", 1) for line in f if ":" in line)
                    self.peak_anon = max(self.peak_anon, int(values["RssAnon"].split()[0]) * 1024)
                    self.peak_rss = max(self.peak_rss, int(values["VmHWM"].split()[0]) * 1024)
                except (OSError, KeyError, ValueError):
                    self.pid = None  # gone: a later process of the same image is another one
            time.sleep(0.01)

    def stop(self):
        self.done = True
        self.join()
        return self.peak_anon / MB, self.peak_rss / MB


class AgentBench(UpdateTestCase):
    """The e2e fixtures' agent, product and engine, driven by hand: one instance for all runs."""

    def runTest(self):  # unittest wants one; the bench calls the steps itself
        pass

    def setups(self):
        """Version 1 and 2 in the bench's folder; returns their paths and the payload's size."""
        ini = ("[Engine]\r\nRecord=%s\r\nExitCode=0\r\nDeleteAtom=1\r\n" % windows_path(self.record_path)).encode()
        v1, v2 = os.path.join(WORK, "files_v1"), os.path.join(WORK, "files_v2")
        for folder in (v1, v2):
            os.makedirs(folder)
            with open(os.path.join(folder, "TestEngine.ini"), "wb") as f:
                f.write(ini)
        shutil.copy(ENGINE, os.path.join(v1, "Engine.exe"))
        changed_engine(ENGINE, os.path.join(v2, "Engine.exe"))
        for name, size, compressible in FILES:
            write_data(os.path.join(v1, name), size * MB, compressible)
            if name == CHANGED:
                write_data(os.path.join(v2, name), size * MB, compressible)
            else:
                os.link(os.path.join(v1, name), os.path.join(v2, name))
        payload = sum(os.path.getsize(os.path.join(v1, name)) for name in os.listdir(v1))
        setups = []
        for version, folder in (("v1", v1), ("v2", v2)):
            out = os.path.join(WORK, "Upd_%s.exe" % version)
            subprocess.run([BUILDER, "--stub", STUB, "--out", out, "--files", folder, "--main", "Engine.exe",
                            "--update-token", "TOK"], check=True, capture_output=True)
            setups.append(out)
        shutil.rmtree(v1)
        shutil.rmtree(v2)
        return setups[0], setups[1], payload, len(FILES) + 2

    def publish_version2(self, new, patch=None, old=None):
        values = {"VersionNew": 2, "Stamp": 5, "ProgramName": "Sample",
                  "DownloadURL_UPDATE": servers.nginx.http_url + self.name, "NameOfUpdateFile": "Upd.exe",
                  "SizeOfUpdateFile": os.path.getsize(new), "SHA256OfUpdateFile": self.new_digest,
                  "RunningProcess": "<InstallDir>\\Product.exe", "ShutDownMethod": "Using WM_CLOSE"}
        if patch:
            values.update({"DeltaFile1": "Upd.vcdiff", "SizeOfDeltaFile1": os.path.getsize(patch),
                           "SHA256OfDeltaFile1": sha256(patch), "SHA256OfDeltaBase1": self.old_digest})
        self.publish(**values)

    def end_processes(self):
        for image in ("%s.exe" % self.name, "X_%s.exe" % self.name, "Product.exe", "Engine.exe"):
            subprocess.run([WINE_RUN, "taskkill", "/f", "/im", image], capture_output=True, timeout=120)

    def update(self, road, base, new, patch, round_no):
        """One update of the agent along `road` ("full" or "delta"); returns its figures."""
        self.publish_version2(new, patch if road == "delta" else None)
        folder = "%s%d" % (road, round_no)
        agent = self.update_agent(folder=folder)
        # The same base on disk for both roads: only the publication differs.
        shutil.copy(base, os.path.join(self.folder, self.name + ".exe.base"))
        self.start_product()
        if self.start_agent(agent, env=self.env) != 0 or self.copy_window() is None:
            raise RuntimeError("the agent did not start:\n" + self.log())
        watch = LogWatch(os.path.join(self.folder, "X_%s.log" % self.name))
        memory = MemoryWatch("X_%s.exe" % self.name)
        watch.start()
        memory.start()
        try:
            self.check_now()
            if not self.wait_update_end(timeout=900):
                raise RuntimeError("the update failed:\n" + self.log())
        finally:
            watch.stop()
            anon, rss = memory.stop()
        self.stop_copy(check=False)
        self.end_processes()

        log = self.log()
        performed = watch.first("PerformAutoUpdate() - START")
        ready = watch.first("Shut Down Process() - START", performed)
        figures = {"peak_private": anon, "peak_rss": rss}
        setup_downloads = [line for moment, line in watch.lines
                           if moment >= performed and "Download START: " in line and line.endswith("Upd.exe")]
        if road == "delta":
            if "Delta: applied, result verified" not in log or setup_downloads:
                raise RuntimeError("the delta road was not taken:\n" + log)
            found = watch.first("Delta: base found", performed)
            first = watch.first("Download START: ", found, end="Upd.vcdiff")
            arrived = watch.first("Download END: ", first, end="Upd.vcdiff")
            applied = watch.first("Delta: applied, result verified", arrived)
            figures.update(base_digest=found - performed, download=arrived - first, rebuild=applied - arrived,
                           checks=ready - applied)
        else:
            if "Delta: applied" in log or len(setup_downloads) != 1:
                raise RuntimeError("the full road was not taken:\n" + log)
            first = watch.first("Download START: ", performed, end="Upd.exe")
            arrived = watch.first("Download END: ", first, end="Upd.exe")
            figures.update(download=arrived - first, checks=ready - arrived)
        figures.update(update=ready - first, from_perform=ready - performed)
        if self.original_value("VersionOriginal") != "2":
            raise RuntimeError("version 2 was not installed:\n" + log)
        shutil.rmtree(self.folder, ignore_errors=True)
        return figures


def agent_runs(rounds):
    """The setups, the patch and ROUNDS rounds of both roads; returns the figures to sum up."""
    summary = {}
    servers.start()
    case = AgentBench()
    case.setUp()
    try:
        case.end_processes()
        print("== setups (load %s)" % load())
        old, new, payload, count = case.setups()
        case.old_digest, case.new_digest = sha256(old), sha256(new)
        setup_size, patch = os.path.getsize(new), os.path.join(case.server_folder, "Upd.vcdiff")
        shutil.copy(new, os.path.join(case.server_folder, "Upd.exe"))
        seconds = make_patch(old, new, patch)
        patch_size = os.path.getsize(patch)
        print("version 1: %d bytes, version 2: %d bytes (%d files, %.1f MB before deflating)"
              % (os.path.getsize(old), setup_size, count, payload / MB))
        print("patch: %d bytes = %.1f%% of the full setup (target at most 10%%; xdelta3 took %.1f s)"
              % (patch_size, 100.0 * patch_size / setup_size, seconds))
        summary["sizes"] = (setup_size, patch_size)
        results = {"full": [], "delta": []}
        for round_no in range(1, rounds + 1):
            print("== agent, round %d of %d (load %s)" % (round_no, rounds, load()))
            for road in ("full", "delta"):
                f = case.update(road, old, new, patch, round_no)
                results[road].append(f)
                if road == "full":
                    print("full:  %s from the setup's Download START to the setup checked (download %s = %.1f MB/s,"
                          " checks %s); %s from PerformAutoUpdate START; the copy's peak private %.1f MB, working set %.1f MB"
                          % (ms(f["update"]), ms(f["download"]), setup_size / MB / f["download"], ms(f["checks"]),
                             ms(f["from_perform"]), f["peak_private"], f["peak_rss"]))
                else:
                    print("delta: %s from the patch's Download START to the setup checked (patch download %s,"
                          " rebuild + digest %s = %.1f MB/s of setup, token check %s); %s from PerformAutoUpdate"
                          " START (the base's digest %s); the copy's peak private %.1f MB, working set %.1f MB"
                          % (ms(f["update"]), ms(f["download"]), ms(f["rebuild"]), setup_size / MB / f["rebuild"],
                             ms(f["checks"]), ms(f["from_perform"]), ms(f["base_digest"]), f["peak_private"],
                             f["peak_rss"]))
            full, delta = results["full"][-1], results["delta"][-1]
            print("ratio delta / full: %.2f from Download START, %.2f from PerformAutoUpdate START (target at most 0.25)"
                  % (delta["update"] / full["update"], delta["from_perform"] / full["from_perform"]))
        summary["agent"] = results
        return summary, old, new, patch
    finally:
        case.end_processes()
        case.tearDown()
        servers.stop()


# --- the rebuilding alone ----------------------------------------------------------------------

def build_probes():
    sources = [os.path.join(ROOT, "bench", "vcdiff_bench.cpp"), os.path.join(ROOT, "src", "pack", "Vcdiff.cpp")]
    probes = {}
    for name, compiler in (("win32", "i686-w64-mingw32-g++-posix"), ("win64", "x86_64-w64-mingw32-g++-posix")):
        if not shutil.which(compiler):
            print("%s: %s is missing, left out" % (name, compiler))
            continue
        out = os.path.join(WORK, "vcdiff_bench_%s.exe" % name)
        subprocess.run([compiler, "-std=c++20", "-Os", "-DNDEBUG", "-I" + os.path.join(ROOT, "src"), *sources,
                        "-static", "-lz", "-lpsapi", "-o", out], check=True)
        probes[name] = out
    return probes


def rebuild(probe, base, patch, target, expected):
    """MB/s, peak working set as the probe reads it, sampled peak private bytes (RssAnon)."""
    out = os.path.join(WORK, "rebuilt")
    memory = MemoryWatch(os.path.basename(probe))
    memory.start()
    try:
        text = subprocess.run([WINE_RUN, probe, windows_path(base), windows_path(patch), windows_path(out)],
                              capture_output=True, text=True, timeout=1800).stdout.replace("\r", "")
    finally:
        anon, _ = memory.stop()
    values = dict(re.findall(r"(\w+)=([\w.\"]+)", text))
    if values.get("verdict") != "ok" or sha256(out) != expected:
        raise RuntimeError("%s: wrong target:\n%s" % (probe, text))
    os.remove(out)
    return float(values["mbps"]), float(values["peak_mb"]), anon


def make_large(base, target, size):
    """A generated pair of `size` bytes: the mix of the setups in 1 MB blocks, the target with its
    first 64 KB and a 5 MB stretch at 60% replaced."""
    with open(base, "wb") as f:
        for block in range(size // MB):
            f.write(make_payload.chunk(MB) if block % 3 == 0 else os.urandom(MB))
    stretch = (size * 6 // 10) // MB
    with open(base, "rb") as src, open(target, "wb") as dst:
        for block in range(size // MB):
            data = src.read(MB)
            if block == 0:
                data = os.urandom(65536) + data[65536:]
            elif stretch <= block < stretch + 5:
                data = os.urandom(MB)
            dst.write(data)


def rebuild_runs(pairs, rounds):
    print("== the rebuilding alone under Wine (load %s)" % load())
    probes = build_probes()
    figures = {}
    for label, base, patch, target in pairs:
        expected = sha256(target)
        for name, probe in probes.items():
            runs = [rebuild(probe, base, patch, target, expected) for _ in range(rounds)]
            figures[(label, name)] = runs
            print("%s, %s: %s MB/s, peak working set %s MB, peak private %s MB"
                  % (label, name, spread([r[0] for r in runs], "%.1f"), spread([r[1] for r in runs], "%.1f"),
                     spread([r[2] for r in runs], "%.1f")))
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--no-large", action="store_true", help="leave out the 1 GB rebuilding")
    parser.add_argument("--keep", action="store_true", help="keep build/bench-delta afterwards")
    args = parser.parse_args()
    rounds = int(os.environ.get("ROUNDS", "3"))
    for path in (BUILDER, STUB, ENGINE):
        if not os.path.isfile(path):
            sys.exit("delta_bench: %s is not built (scripts/build.sh)" % path)
    if not shutil.which("xdelta3"):
        sys.exit("delta_bench: xdelta3 is missing (scripts/install-deps.sh)")
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    print("== %s, %d cores, load %s; %d rounds" % (time.strftime("%Y-%m-%d %H:%M"), os.cpu_count(), load(), rounds))
    subprocess.run([WINE_RUN, "--prepare"], check=True)
    try:
        summary, old, new, patch = agent_runs(rounds)
        pairs = [("100 MB setup", old, patch, new)]
        if not args.no_large:
            large_base, large_target = os.path.join(WORK, "large_v1"), os.path.join(WORK, "large_v2")
            large_patch = os.path.join(WORK, "large.vcdiff")
            print("== a generated 1 GB pair")
            make_large(large_base, large_target, 1024 * MB)
            seconds = make_patch(large_base, large_target, large_patch)
            print("patch: %d bytes for %d bytes (xdelta3 took %.1f s)"
                  % (os.path.getsize(large_patch), os.path.getsize(large_target), seconds))
            pairs.append(("1 GB generated", large_base, large_patch, large_target))
        rebuilt = rebuild_runs(pairs, rounds)
        for _, base, patch, target in pairs[1:]:  # the 1 GB pair goes even with --keep
            for path in (base, patch, target):
                os.remove(path)

        setup_size, patch_size = summary["sizes"]
        full, delta = summary["agent"]["full"], summary["agent"]["delta"]
        ratio = [d["update"] / f["update"] for f, d in zip(full, delta)]
        ratio_all = [d["from_perform"] / f["from_perform"] for f, d in zip(full, delta)]
        print("== summary (medians (min-max) of %d rounds; load %s)" % (rounds, load()))
        print("| figure | value | target |")
        print("|---|---|---|")
        print("| patch / full setup | %d / %d bytes = %.1f%% | at most 10%% |"
              % (patch_size, setup_size, 100.0 * patch_size / setup_size))
        print("| full road: setup's Download START to setup checked | %s ms | |"
              % spread([1000 * f["update"] for f in full]))
        print("| delta road: patch's Download START to setup checked | %s ms | |"
              % spread([1000 * d["update"] for d in delta]))
        print("| ratio delta / full (from Download START) | %s | at most 0.25 |" % spread(ratio, "%.2f"))
        print("| ratio delta / full (from PerformAutoUpdate START, the base's digest included) | %s | |"
              % spread(ratio_all, "%.2f"))
        print("| agent copy's peak private, full / delta | %s / %s MB | |"
              % (spread([f["peak_private"] for f in full], "%.1f"), spread([d["peak_private"] for d in delta], "%.1f")))
        for (label, name), runs in rebuilt.items():
            print("| rebuilding, %s, %s build: MB/s | %s | at least 100 |"
                  % (label, name, spread([r[0] for r in runs], "%.1f")))
            print("| rebuilding, %s, %s build: peak working set / private | %s / %s MB | under 32 MB |"
                  % (label, name, spread([r[1] for r in runs], "%.1f"), spread([r[2] for r in runs], "%.1f")))
    finally:
        if not args.keep:
            shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    main()
