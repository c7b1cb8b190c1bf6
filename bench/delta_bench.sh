#!/usr/bin/env bash
# Delta update benchmark (bench/delta_bench.py does the work): the agent under Wine updating a
# setup of about 100 MB from a local nginx by a patch and by the full download, side by side, and
# the patch rebuilding alone at 100 MB and 1 GB (speed, peak memory). ROUNDS rounds (default 3).
# Usage: [ROUNDS=n] bench/delta_bench.sh [--no-large] [--keep]   (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exec python3 "$root/bench/delta_bench.py" "$@"
