#!/usr/bin/env python3
"""Rollout benchmark: a simulation (not a load test) of a large installed base of agents.
  - first checks: AGENTS agents start together (a fleet switched on at the same hour); each copy
    considers its first check at its fourth tick (one tick a second), plus, with a spread, a delay
    drawn once from 0 to "ProbeSpreadSeconds"; the check runs then if it is due, that is if
    "ProbeSecondsLast" + "ProbeSecondsInterval" has passed (--due-share of the fleet: machines
    switched off over night), else at the tick at which it falls due (the others' last checks
    spread over the interval before the start). The first checks are binned per second; the
    peak requests per second are printed without a spread and with --spread seconds.
  - rollout: the same fleet, each installation with a bucket 0-99 drawn at random and a daily
    check ("ProbeSecondsInterval" 86400) on the days its machine is on (--on-share); the
    publication is offered at an automatic check to the buckets below the day's percent (5, then
    25, then 100, one step a day). Printed: the share of the fleet that has the update after each
    day.
Usage: bench/rollout_bench.py [--agents N] [--spread S] [--interval S] [--due-share F]
       [--on-share F] [--plan 5,25,100] [--days D] [--seed N]   (seconds; no build needed)"""
import argparse
import random


def first_checks(rng, agents, spread, interval, due_share):
    """The second (after the common start) of every agent's first check."""
    times = []
    for _ in range(agents):
        considered = 4 + (rng.randint(0, spread) if spread > 0 else 0)  # tick 4 + the drawn delay
        if rng.random() < due_share:
            times.append(considered)
        else:
            # Last checked within the interval before the start: due at last + interval.
            due = rng.randint(1, interval)
            times.append(max(considered, due))
    return times


def peak_per_second(times):
    bins = {}
    for t in times:
        bins[t] = bins.get(t, 0) + 1
    second, count = max(bins.items(), key=lambda item: (item[1], -item[0]))
    return count, second


def rollout(rng, agents, plan, days, on_share):
    """The share of the fleet updated at the end of each day of `plan` (percent per day, the last
    one kept)."""
    buckets = [rng.randint(0, 99) for _ in range(agents)]
    updated = [False] * agents
    shares = []
    for day in range(days):
        percent = plan[min(day, len(plan) - 1)]
        for i in range(agents):
            # One automatic check a day on a day the machine is on.
            if not updated[i] and rng.random() < on_share and buckets[i] < percent:
                updated[i] = True
        shares.append((day + 1, percent, sum(updated) / agents))
    return shares


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--agents", type=int, default=100000)
    parser.add_argument("--spread", type=int, default=600, help='"ProbeSpreadSeconds" of the spread run')
    parser.add_argument("--interval", type=int, default=86400, help='"ProbeSecondsInterval"')
    parser.add_argument("--due-share", type=float, default=1.0,
                        help="share of the fleet whose check is due at the start (default 1: all)")
    parser.add_argument("--on-share", type=float, default=0.9,
                        help="chance that a machine is on (and checks) on a given day")
    parser.add_argument("--plan", default="5,25,100", help="the rollout percent of each day")
    parser.add_argument("--days", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)  # a fixed seed: the same figures at every run

    print("%d agents, common start, first check at tick 4, ProbeSecondsInterval %d, %.0f%% due at the start"
          % (args.agents, args.interval, 100 * args.due_share))
    for spread in (0, args.spread):
        times = first_checks(rng, args.agents, spread, args.interval, args.due_share)
        count, second = peak_per_second(times)
        window = sorted(times)[int(0.99 * (len(times) - 1))]
        print("  spread %4d s: peak %6d requests/s (at second %d); 99%% of first checks by second %d"
              % (spread, count, second, window))

    plan = [int(p) for p in args.plan.split(",")]
    print("rollout %s (one step a day), one automatic check a day, machines on %.0f%% of days"
          % ("/".join(map(str, plan)), 100 * args.on_share))
    for day, percent, share in rollout(rng, args.agents, plan, args.days, args.on_share):
        print("  after day %d (RolloutPercent %3d): %5.1f%% of the fleet updated" % (day, percent, 100 * share))


if __name__ == "__main__":
    main()
