#!/usr/bin/env python3
"""Rollout report benchmark: how fast `ulvbuild --rollout-report` reads an access log.
Writes a combined-format log of --lines lines (default 1,000,000) over a week: outcome reports of
a 5/25/100 rollout from --installations installations (offered, held back, installed, the
failures, now and then declined) mixed with the other requests an update server logs (the INFO
file, setups, a favicon, scanners' junk), about --report-share of them reports; then times the
builder over it (--rounds runs, the best and the median printed as lines per second), with --csv
and with --svg too.
The builder is built in build/bench-release (Release, no sanitizers; the native tree's sanitizers
would measure themselves) unless --builder names one.
Usage: bench/rollout_report_bench.py [--lines N] [--installations N] [--report-share F]
       [--rounds N] [--builder PATH] [--keep]"""
import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "bench-rollout-report")
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def build_builder():
    tree = os.path.join(ROOT, "build", "bench-release")
    subprocess.run(["cmake", "-S", ROOT, "-B", tree, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", tree, "-j2", "--target", "ulvbuild"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(tree, "tools", "builder", "ulvbuild")


def write_log(path, lines, installations, report_share, rng):
    product = hashlib.sha256(b"PRODUCT-TOKEN").hexdigest()
    fleet = [("10.%d.%d.%d" % (i >> 16 & 255, i >> 8 & 255, i & 255), rng.randint(0, 99)) for i in range(installations)]
    plan = [5, 5, 25, 25, 100, 100, 100]  # percent per day of the week
    foreign = ['"GET /product/Prog.info HTTP/1.1" 200 612', '"GET /product/Setup7.exe HTTP/1.1" 200 48211456',
               '"GET /favicon.ico HTTP/1.1" 404 153', '"HEAD /product/Setup7.exe HTTP/1.1" 200 0',
               '"GET /product/Prog.info.sig HTTP/1.1" 200 96', '"\\x16\\x03\\x01\\x00\\xA5" 400 157',
               '"GET /wp-login.php?redirect_to=%2Fadmin HTTP/1.1" 404 153']
    failures = [("downloadfailed", 12029), ("refused", 1), ("shutdownfailed", 5), ("installfailed", 1603)]
    with open(path, "w", newline="\n") as out:
        for n in range(lines):
            day = n * 7 // lines
            second = (n * 7 * 86400 // lines) % 86400
            stamp = "%02d/Dec/2026:%02d:%02d:%02d +0100" % (10 + day, second // 3600, second // 60 % 60, second % 60)
            address, bucket = fleet[rng.randrange(installations)]
            if rng.random() < report_share:
                if bucket >= plan[day]:
                    event, result = "heldback", 0
                else:
                    roll = rng.random()
                    if roll < 0.45:
                        event, result = "offered", 0
                    elif roll < 0.47:
                        event, result = "declined", 0
                    elif roll < 0.50:
                        event, result = rng.choice(failures)
                    else:
                        event, result = "installed", 0
                request = ('"GET /report?product=%s&installed=6&published=7&stamp=7001&bucket=%d&event=%s&result=%d '
                           'HTTP/1.1" 404 153' % (product, bucket, event, result))
            else:
                request = rng.choice(foreign)
            out.write('%s - - [%s] %s "-" "Mozilla/4.0 (compatible; MSIE 6.0)"\n' % (address, stamp, request))


def time_runs(command, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--lines", type=int, default=1000000)
    parser.add_argument("--installations", type=int, default=100000)
    parser.add_argument("--report-share", type=float, default=0.6)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--builder")
    parser.add_argument("--keep", action="store_true", help="keep the log and the chart in " + WORK)
    args = parser.parse_args()

    builder = args.builder or build_builder()
    os.makedirs(WORK, exist_ok=True)
    log = os.path.join(WORK, "access.log")
    write_log(log, args.lines, args.installations, args.report_share, random.Random(1))
    size_mb = os.path.getsize(log) / 1048576
    print("log: %d lines, %.1f MB, %d installations, %.0f%% reports" %
          (args.lines, size_mb, args.installations, 100 * args.report_share))
    summary = subprocess.run([builder, "--rollout-report", log], check=True, capture_output=True, text=True).stdout
    print(summary.splitlines()[0])
    svg = os.path.join(WORK, "rollout.svg")
    for label, extra in (("text", []), ("--csv", ["--csv"]), ("--svg", ["--svg", svg])):
        best, median = time_runs([builder, "--rollout-report", log] + extra, args.rounds)
        print("%-6s best %.2f s (%s lines/s, %.0f MB/s), median %.2f s" %
              (label, best, format(int(args.lines / best), ","), size_mb / best, median))
    if not args.keep:
        shutil.rmtree(WORK)
    return 0


if __name__ == "__main__":
    sys.exit(main())
